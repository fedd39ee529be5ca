#pragma once
// The login page (route "login"): the account and password form with the stored
// credentials, the sign-in with the device-limit check, and the links to the username
// recovery, the forgotten-password reset and the sign-up.
//
// A password taken from storage or from the route is "restored": it can be used as it is
// or replaced as a whole, never edited in place or revealed. The first character typed in
// the field replaces it, and the first change of the text clears the field.
#include "app/account/screens/email_completion_state.h"
#include "app/account/screens/page_steps.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_table.h"
#include "app/shell/views/progress_dialog.h"
#include "app/shell/views/screen_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velmor::app {

class AnalyticsService;
class Preferences;
class SecureStore;
class UserModel;

class LoginPageState : public ScreenState {
    Q_OBJECT
    // The focus moves where focusTarget names when it changes: a language change leaves it.
    Q_CLASSINFO("textsFixed", "focusTarget")
    Q_PROPERTY(QUrl logo READ logo NOTIFY logoChanged)
    Q_PROPERTY(EmailCompletionState* account READ account CONSTANT)
    Q_PROPERTY(QString password READ password NOTIFY passwordChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool passwordShown READ passwordShown NOTIFY passwordChanged)
    Q_PROPERTY(bool passwordRestored READ passwordRestored NOTIFY passwordChanged)
    // "account", "password" or "login": where the focus goes after the form was filled.
    Q_PROPERTY(QString focusTarget READ focusTarget NOTIFY focusTargetChanged)
    // Region masking is on: no back control, and the back action is refused.
    Q_PROPERTY(bool backRefused READ backRefused NOTIFY backRefusedChanged)
    // The labels chosen from key lists: accountLabel, accountHint, recoveryLink.
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY textsChanged)

public:
    static constexpr const char* kNoticeCountKey = "homeNoticePopupCount";
    static constexpr const char* kUsernameKey = "username";
    static constexpr const char* kPasswordKey = "password";

    struct Dependencies {
        // Empty: the app's account model.
        UserModel* userModel = nullptr;
        std::shared_ptr<Preferences> preferences;
        std::shared_ptr<SecureStore> secureStore;
        std::function<std::shared_ptr<AnalyticsService>()> analytics;
        // Reloads the remote configuration (at most 60 s old).
        std::function<QCoro::Task<void>()> reloadConfig = reloadRecentConfig;
        // Starts a node list reload of the app's node catalogue.
        std::function<void()> reloadNodes = startNodeReload;
    };
    [[nodiscard]] static Dependencies fromServiceLocator();

    LoginPageState(NavigationContext context, LoginRouteArgs args, Dependencies dependencies,
                   QObject* parent = nullptr);
    ~LoginPageState() override;
    Q_DISABLE_COPY_MOVE(LoginPageState)

    [[nodiscard]] QUrl logo() const { return m_logo; }
    [[nodiscard]] EmailCompletionState* account() const { return m_account; }
    [[nodiscard]] QString password() const { return m_password; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool passwordShown() const { return m_shown; }
    [[nodiscard]] bool passwordRestored() const { return m_restored; }
    [[nodiscard]] QString focusTarget() const { return m_focusTarget; }
    [[nodiscard]] bool backRefused() const;
    [[nodiscard]] QVariantMap texts() const;
    [[nodiscard]] const QString& prev() const { return m_args.prev; }
    // Whether a progress dialog of a sign-in is up.
    [[nodiscard]] bool progressOpen() const;
    // Completes when the form was filled at opening (for tests and the view's first focus).
    [[nodiscard]] bool restored() const { return m_restoreDone; }

    // The password field's text as the user changed it.
    Q_INVOKABLE void editPassword(const QString& text);
    // A key typed in the password field: while the restored password is armed, a key that
    // types a character replaces it by that character. Control characters (Enter, Tab,
    // Backspace, Delete, Escape, ...) are never typed text: they leave it to the field, where
    // a deletion empties the restored password through editPassword. True when the key was
    // taken.
    Q_INVOKABLE bool passwordKey(const QString& character);
    // Whether the view selects the whole password when the field gains the focus.
    Q_INVOKABLE bool selectAllOnFocus() const { return m_restored; }
    Q_INVOKABLE void togglePasswordShown();

    // The login action (button, Enter).
    Q_INVOKABLE void submit();
    Q_INVOKABLE void openRecovery();
    Q_INVOKABLE void forgotPassword();
    Q_INVOKABLE void signUp();
    // The back action: closes the page, unless region masking refuses it; a refused back
    // while someone is signed in closes the page after all.
    Q_INVOKABLE void goBack();

    QCoro::Task<void> submitFlow();
    // The sign-in, with the device chosen on the devices page when given.
    QCoro::Task<void> signIn(std::optional<QString> tokenId);
    // Fills the form from the stored credentials; `username` and `password` take precedence.
    QCoro::Task<void> restoreCredentials(std::optional<QString> username = std::nullopt,
                                         std::optional<QString> password = std::nullopt);

signals:
    void logoChanged();
    void passwordChanged();
    void busyChanged();
    void focusTargetChanged();
    void backRefusedChanged();
    void textsChanged();

private:
    static QCoro::Task<void> reloadThenRecheckBack(AliveFlag alive, LoginPageState* self);
    // What the sign-in steps take from the page when they start; they go on when the page
    // is closed meanwhile.
    struct SignInRun {
        AliveFlag alive;
        QPointer<LoginPageState> page;
        QPointer<UserModel> model;
        Dependencies dependencies;
        QString username;
        QString password;
    };
    [[nodiscard]] SignInRun signInRun();
    static QCoro::Task<void> signInSteps(SignInRun run, std::optional<QString> tokenId);
    static QCoro::Task<void> afterSignIn(SignInRun run, QString token, QString name);
    QCoro::Task<void> showFailure(std::exception_ptr error);
    QCoro::Task<void> askForgottenPassword();
    [[nodiscard]] UserModel* userModel() const;
    void setBusy(bool busy);
    void setFocusTarget(const QString& target);
    void dismissProgress();
    void closeFlow();
    void openCode(const QString& type, const QString& name);

    NavigationContext m_context;
    LoginRouteArgs m_args;
    Dependencies m_dependencies;
    QUrl m_logo;
    EmailCompletionState* m_account;
    QString m_password;
    QString m_savedPassword;
    bool m_busy = false;
    bool m_shown = false;
    bool m_restored = false;
    bool m_watcherArmed = false;
    bool m_restoreDone = false;
    QString m_focusTarget;
    std::optional<ProgressDialog> m_progress;
};

// The route table's page for "login".
[[nodiscard]] RoutePage buildLoginPage(const NavigationContext& context, LoginRouteArgs args);

} // namespace velmor::app
