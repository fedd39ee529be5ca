#pragma once
// The in-app message pages: the list of the signed-in user's messages of the current
// language (route "inAppMessage") and one message's detail view, pushed as a page of its
// own. The list is a snapshot taken when the page opens; a message counts as read once the
// user has opened it and come back to the list.
#include "app/content/screens/messages/preview_text.h"
#include "app/foundation/text/json.h"
#include "app/shell/router/navigator.h"
#include "app/shell/views/screen_state.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <vector>

namespace velmor::app {

class UserModel;

// The preview of a title or body: htmlToPreviewText for HTML (containsHtml), else the
// white-space runs collapsed and trimmed.
[[nodiscard]] QString inAppMessagePreview(const QString& text);

class InAppMessagePageState : public ScreenState {
    Q_OBJECT
    // One map a message, in the model's order: {objectName, title, date, preview, unread}.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY cardsChanged)

public:
    struct Dependencies {
        // Empty: the app's account model.
        UserModel* userModel = nullptr;
    };

    InAppMessagePageState(NavigationContext context, Dependencies dependencies, QObject* parent = nullptr);
    ~InAppMessagePageState() override;
    Q_DISABLE_COPY_MOVE(InAppMessagePageState)

    // Takes the model's messages with their read flags, its read meta and the ids unread
    // now; run once when the state is made.
    void loadMessages();

    [[nodiscard]] QVariantList cards() const;
    [[nodiscard]] bool empty() const { return m_messages.empty(); }
    [[nodiscard]] const Json& messages() const { return m_messages; }
    [[nodiscard]] const Json& readMeta() const { return m_readMeta; }
    [[nodiscard]] bool unreadOnEntry(const Json& message) const;

    // A tap on card `index`: pushes its detail view; coming back marks it read once.
    Q_INVOKABLE void open(int index);

signals:
    void cardsChanged();

private:
    static QCoro::Task<void> openMessage(AliveFlag alive, InAppMessagePageState* self, Json message);
    [[nodiscard]] UserModel* userModel() const;

    NavigationContext m_context;
    Dependencies m_dependencies;
    Json m_messages = Json::array();
    Json m_readMeta = Json::object();
    // The raw ids of the messages that were unread when the page opened.
    std::vector<Json> m_unreadOnEntry;
};

// The detail view of one message: title and body as HTML or plain text, the date, and
// the "more" row that opens the message's route. A long title or body is cut (shownTextOf).
class InAppMessageDetailState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool titleIsHtml READ titleIsHtml CONSTANT)
    Q_PROPERTY(QString body READ body CONSTANT)
    Q_PROPERTY(bool bodyIsHtml READ bodyIsHtml CONSTANT)
    Q_PROPERTY(QString date READ date CONSTANT)
    Q_PROPERTY(bool hasRoute READ hasRoute CONSTANT)
    // The "body" styles of the two HTML views.
    Q_PROPERTY(QVariantMap titleStyle READ titleStyle CONSTANT)
    Q_PROPERTY(QVariantMap bodyStyle READ bodyStyle CONSTANT)

public:
    InAppMessageDetailState(NavigationContext context, Json message, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(InAppMessageDetailState)

    [[nodiscard]] QString title() const;
    [[nodiscard]] bool titleIsHtml() const;
    [[nodiscard]] QString body() const;
    [[nodiscard]] bool bodyIsHtml() const;
    [[nodiscard]] QString date() const;
    [[nodiscard]] bool hasRoute() const;
    [[nodiscard]] QVariantMap titleStyle() const;
    [[nodiscard]] QVariantMap bodyStyle() const;
    [[nodiscard]] const Json& message() const { return m_message; }

    // A tap on the content: opens the route (a route name or a link); nothing without one.
    Q_INVOKABLE void openMessageRoute();

private:
    NavigationContext m_context;
    Json m_message;
};

// The date of a message as the pages show it; the empty text without one.
[[nodiscard]] QString inAppMessageDateText(const Json& message);

// The route table's page for "inAppMessage", and the detail view's page.
[[nodiscard]] RoutePage buildInAppMessagePage(const NavigationContext& context);
[[nodiscard]] RoutePage buildInAppMessageDetailView(const NavigationContext& context, Json message);

// Sets the route table's builder; called by the content room's install function.
void installInAppMessagePages();

} // namespace velmor::app
