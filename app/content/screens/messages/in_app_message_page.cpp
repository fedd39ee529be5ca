/*
 * Turns the account's in-app messages into a list of cards and a detail page for a single message.
 * The list state copies messages, read meta and unread ids from the account model when it is made,
 * and its cards are computed from that copy. A tap runs a coroutine that pushes the detail page,
 * waits for it to close, then drops the id from the unread list and has the model mark the message
 * read. The detail state owns its own copy of the message and derives every property from it. Both
 * go through the same text and date helpers.
 */
#include "app/content/screens/messages/in_app_message_page.h"

#include "app/account/model/in_app_messages.h"
#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/models/formatters.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/route_table.h"
#include "app/shell/router/router.h"
#include "app/shell/views/shared_views.h"

#include <QUrl>

#include <algorithm>

namespace velmor::app {
namespace {

const QUrl kListView(QStringLiteral("qrc:/Velmor/ContentScreens/messages/InAppMessagePage.qml"));
const QUrl kDetailView(QStringLiteral("qrc:/Velmor/ContentScreens/messages/InAppMessageDetailView.qml"));

// A missing key and a value that is not a string both give the empty text, so callers need only
// test isEmpty().
QString messageText(const Json& message, const char* key)
{
    const auto it = message.find(key);
    return it != message.end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
}

} // namespace

QString inAppMessagePreview(const QString& text)
{
    // The HTML test looks at the whole text, while the preview is made from the cut one, so a cut
    // cannot change how a message is classed. title() with titleIsHtml(), and body() with
    // bodyIsHtml(), split the work the same way.
    const QString shown = shownTextOf(text);
    return shownAsHtml(text) ? htmlToPreviewText(shown) : collapsedWhiteSpace(shown);
}

QString inAppMessageDateText(const Json& message)
{
    // No message looks older than the account it was sent to.
    std::optional<DateTime> accountStart;
    if (const UserModel* model = appUserModel(); model && model->isLoggedIn())
        accountStart = model->session()->init;
    return formatDate(inAppMessageDate(message), accountStart);
}

// ---------------------------------------------------------------- the list

InAppMessagePageState::InAppMessagePageState(NavigationContext context, Dependencies dependencies, QObject* parent)
    : ScreenState(parent),
      m_context(std::move(context)),
      m_dependencies(dependencies)
{
    loadMessages();
}

InAppMessagePageState::~InAppMessagePageState()
{
    // Called here while this class's members still exist; they are already destroyed when the base
    // destructor runs.
    dispose();
}

UserModel* InAppMessagePageState::userModel() const
{
    return m_dependencies.userModel ? m_dependencies.userModel : appUserModel();
}

void InAppMessagePageState::loadMessages()
{
    // Without a model the state keeps its empty array and object, so empty() is true and no signal
    // is sent.
    const UserModel* model = userModel();
    if (!model)
        return;
    m_messages = inAppMessagesWithReadFlags(*model);
    m_readMeta = model->inAppMessageReadMeta();
    m_unreadOnEntry.clear();
    for (const Json& message : m_messages) {
        const auto id = message.find("id");
        // A message without a "read" flag counts as unread. One without an id, or with a null id,
        // is left out, because unreadOnEntry() and openMessage() match by id.
        if (message.value("read", false) != true && id != message.end() && !id->is_null())
            m_unreadOnEntry.push_back(*id);
    }
    emit cardsChanged();
}

bool InAppMessagePageState::unreadOnEntry(const Json& message) const
{
    const auto id = message.find("id");
    return id != message.end() && std::find(m_unreadOnEntry.begin(), m_unreadOnEntry.end(), *id) != m_unreadOnEntry.end();
}

QVariantList InAppMessagePageState::cards() const
{
    QVariantList cards;
    int index = 0;
    for (const Json& message : m_messages) {
        QVariantMap card;
        // The number in the name is the position in m_messages, the same index open() takes: the
        // first card is in_app_message_card_0.
        card.insert(QStringLiteral("objectName"), QStringLiteral("in_app_message_card_%1").arg(index++));
        card.insert(QStringLiteral("title"), inAppMessagePreview(messageText(message, "title")));
        card.insert(QStringLiteral("date"), inAppMessageDateText(message));
        card.insert(QStringLiteral("preview"), inAppMessagePreview(messageText(message, "message")));
        // Taken from the id list and not from the message's own "read" flag, which stays as it was
        // copied. Erasing the id in openMessage() is what changes the card.
        card.insert(QStringLiteral("unread"), unreadOnEntry(message));
        cards.append(card);
    }
    return cards;
}

void InAppMessagePageState::open(int index)
{
    // An index outside the list is ignored.
    if (index < 0 || static_cast<std::size_t>(index) >= m_messages.size())
        return;
    // The coroutine takes the message by value, so its copy stays valid if m_messages is replaced
    // or the page goes away while the detail view is open.
    spawn(openMessage(aliveFlag(), this, m_messages[static_cast<std::size_t>(index)]));
}

// Static, with the alive flag passed beside the raw pointer: after the wait for the detail page,
// self may be used only once the flag has been tested.
QCoro::Task<void> InAppMessagePageState::openMessage(AliveFlag alive, InAppMessagePageState* self, Json message)
{
    // With no router or an unmounted page the tap ends here, and the message stays unread.
    Router* router = self->m_context.router();
    if (!router || !self->m_context.mounted())
        co_return;
    // A message with neither a title nor a body has nothing to open; the tap reads it.
    const bool hasContent = !inAppMessagePreview(messageText(message, "title")).isEmpty()
                            || !inAppMessagePreview(messageText(message, "message")).isEmpty();
    if (hasContent) {
        Json shown = message;
        // Only the copy for the detail page loses the list's flag; the message handed to the model
        // later keeps it.
        shown.erase("read");
        auto closing = router->pushPage(self->m_context, [shown](const NavigationContext& context) {
            return buildInAppMessageDetailView(context, shown);
        });
        (void)co_await std::move(closing);
        // The list page can be destroyed while the detail page is open. Nothing is marked read in
        // that case.
        if (!alive)
            co_return;
    }
    const auto id = message.find("id");
    if (id == message.end())
        co_return;
    // The id is still listed only until the first return from the message, so opening it again
    // stops here and does not mark it twice.
    const auto at = std::find(self->m_unreadOnEntry.begin(), self->m_unreadOnEntry.end(), *id);
    if (at == self->m_unreadOnEntry.end())
        co_return;
    // Erased before the model is asked to mark the message, so the card changes at once and a
    // second run that gets here meanwhile finds no id.
    self->m_unreadOnEntry.erase(at);
    emit self->cardsChanged();
    UserModel* model = self->userModel();
    if (!model)
        co_return;
    auto marking = markInAppMessageRead(*model, self->m_readMeta, message);
    co_await std::move(marking);
}

// ---------------------------------------------------------------- one message

InAppMessageDetailState::InAppMessageDetailState(NavigationContext context, Json message, QObject* parent)
    : ScreenState(parent),
      m_context(std::move(context)),
      m_message(std::move(message))
{
}

QString InAppMessageDetailState::title() const
{
    return shownTextOf(messageText(m_message, "title"));
}

bool InAppMessageDetailState::titleIsHtml() const
{
    return shownAsHtml(messageText(m_message, "title"));
}

QString InAppMessageDetailState::body() const
{
    return shownTextOf(messageText(m_message, "message"));
}

bool InAppMessageDetailState::bodyIsHtml() const
{
    return shownAsHtml(messageText(m_message, "message"));
}

QString InAppMessageDetailState::date() const
{
    return inAppMessageDateText(m_message);
}

bool InAppMessageDetailState::hasRoute() const
{
    return !messageText(m_message, "route").isEmpty();
}

QVariantMap InAppMessageDetailState::titleStyle() const
{
    // A line height without a unit multiplies the font size: 20px by 1.56 gives lines of 31.2px.
    // In bodyStyle() 15px by 1.8 gives 27px.
    return {{QStringLiteral("body"), QStringLiteral("font-weight: bold; font-size: 20px; line-height: 1.56")}};
}

QVariantMap InAppMessageDetailState::bodyStyle() const
{
    return {{QStringLiteral("body"), QStringLiteral("font-size: 15px; line-height: 1.8")}};
}

void InAppMessageDetailState::openMessageRoute()
{
    // A route that is missing, empty or not a string ends here, by the same test the view reads as
    // hasRoute.
    if (!hasRoute())
        return;
    openRoute(messageText(m_message, "route"), m_context);
}

// ---------------------------------------------------------------- pages

RoutePage buildInAppMessagePage(const NavigationContext& context)
{
    RoutePage page;
    page.view = kListView;
    // The empty Dependencies make userModel() fall back to the app's account model.
    page.state = std::make_unique<InAppMessagePageState>(context, InAppMessagePageState::Dependencies{});
    return page;
}

RoutePage buildInAppMessageDetailView(const NavigationContext& context, Json message)
{
    RoutePage page;
    page.view = kDetailView;
    page.state = std::make_unique<InAppMessageDetailState>(context, std::move(message));
    return page;
}

void installInAppMessagePages()
{
    routePageBuilders().inAppMessage = [](const NavigationContext& context) { return buildInAppMessagePage(context); };
}

} // namespace velmor::app
