#pragma once
// The code request page (route "code"): the first step of a sign-up (mode "register") and
// of a forgotten password (mode "pass_set"). The user picks how the account is named
// (e-mail address, phone number or username, as the configuration offers), enters it and
// asks for a verification code; the page then opens the completion page (route
// "register") with what was entered.
//
// A contact whose code was sent and that was not edited since goes straight on without a
// new request; any edit of the contact makes the next press ask again.
#include "app/account/screens/email_completion_state.h"
#include "app/account/screens/page_steps.h"
#include "app/account/screens/phone_entry_state.h"
#include "app/foundation/text/json.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_table.h"
#include "app/shell/views/screen_state.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <optional>

namespace velmor::app {

class UserModel;

class CodeRequestPageState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QUrl logo READ logo NOTIFY logoChanged)
    Q_PROPERTY(EmailCompletionState* email READ email CONSTANT)
    Q_PROPERTY(PhoneEntryState* phone READ phone CONSTANT)
    Q_PROPERTY(QString username READ username NOTIFY changed)
    Q_PROPERTY(QString mode READ mode CONSTANT)
    // "email", "phone" or "username".
    Q_PROPERTY(QString method READ method NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The button whose animation runs while busy: "send", "username" or "".
    Q_PROPERTY(QString busyButton READ busyButton NOTIFY changed)
    Q_PROPERTY(QStringList suggestions READ suggestions NOTIFY changed)
    // The chosen suggestion; -1: an own username (the last choice).
    Q_PROPERTY(int selectedSuggestion READ selectedSuggestion NOTIFY changed)
    // The method buttons under the divider: maps of kind, key (element key) and label.
    // Empty: no divider.
    Q_PROPERTY(QVariantList methodButtons READ methodButtons NOTIFY changed)
    // title, label, hint (of the current entry), sendLabel, phoneHint, emailHint, usernameHint.
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)

public:

    struct Dependencies {
        // Empty: the app's account model.
        UserModel* userModel = nullptr;
        // Reloads the remote configuration (at most 60 s old).
        std::function<QCoro::Task<void>()> reloadConfig = reloadRecentConfig;
        // Puts a text on the clipboard with the "copied" notice.
        std::function<void(const NavigationContext&, const QString&)> copyText = copyWithNotice;
        // The username suggestions; empty: the account model's.
        std::function<QCoro::Task<void>(std::function<void(const QStringList&)> onSuccess,
                                        std::function<void(std::exception_ptr)> onError)>
            suggestions;
    };

    CodeRequestPageState(NavigationContext context, CodeRouteArgs args, Dependencies dependencies,
                         QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(CodeRequestPageState)

    [[nodiscard]] QUrl logo() const { return m_logo; }
    [[nodiscard]] EmailCompletionState* email() const { return m_email; }
    [[nodiscard]] PhoneEntryState* phone() const { return m_phone; }
    [[nodiscard]] const QString& username() const { return m_username; }
    [[nodiscard]] const QString& mode() const { return m_mode; }
    [[nodiscard]] const QString& method() const { return m_method; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] const QString& busyButton() const { return m_busyButton; }
    [[nodiscard]] const QStringList& suggestions() const { return m_suggestions; }
    [[nodiscard]] int selectedSuggestion() const { return m_selected; }
    [[nodiscard]] QVariantList methodButtons() const;
    [[nodiscard]] QVariantMap texts() const;

    // The offered methods, in order; empty until the configuration was reloaded.
    [[nodiscard]] const QStringList& methods() const { return m_methods; }
    [[nodiscard]] bool phoneChosen() const { return m_phoneChosen; }
    [[nodiscard]] bool edited() const { return m_edited; }
    // The account name a code is requested for.
    [[nodiscard]] QString currentContact() const;
    // Whether the configuration reload at opening has completed.
    [[nodiscard]] bool configApplied() const { return m_configApplied; }

    // The username field's text as typed; it is kept in lower case. Returns the kept text.
    Q_INVOKABLE QString editUsername(const QString& text);
    // A radio choice: a suggestion's index, or -1 (or any index past the list) for an own name.
    Q_INVOKABLE void chooseSuggestion(int index);
    Q_INVOKABLE void copyUsername();
    // A method button: loads the suggestions first for a username without any.
    Q_INVOKABLE void switchMethod(const QString& kind);
    // The send action (the button, Enter in an entry or on the focused button).
    Q_INVOKABLE void send();
    // The login link.
    Q_INVOKABLE void openLogin();

    QCoro::Task<void> sendFlow();
    QCoro::Task<void> switchMethodFlow(QString kind);

signals:
    void logoChanged();
    void changed();

private:
    static QCoro::Task<void> reloadAndApply(AliveFlag alive, CodeRequestPageState* self);
    QCoro::Task<void> showCodeSent(QString title, QString message);
    void applyMethodRules();
    void setMethod(const QString& kind);
    void setBusy(bool busy, const QString& button);
    void markEdited();
    void openCompletion();
    [[nodiscard]] UserModel* userModel() const;
    [[nodiscard]] QString chooseMethod() const;

    NavigationContext m_context;
    CodeRouteArgs m_args;
    Dependencies m_dependencies;
    QString m_mode;
    QUrl m_logo;
    QString m_username;
    EmailCompletionState* m_email;
    PhoneEntryState* m_phone;
    bool m_busy = false;
    QString m_busyButton;
    bool m_edited = false;
    QHash<QString, bool> m_sent;
    QStringList m_methods;
    QStringList m_suggestions;
    int m_selected = -1;
    bool m_phoneOffered = false;
    bool m_usernameOffered = false;
    bool m_suggestionsAllowed = false;
    bool m_phoneChosen = false;
    bool m_configApplied = false;
    QString m_method;
};

// The route table's page for "code".
[[nodiscard]] RoutePage buildCodeRequestPage(const NavigationContext& context, CodeRouteArgs args);

} // namespace velmor::app
