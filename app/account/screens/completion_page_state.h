#pragma once
// The completion page (route "register"): the second step after a sent code. The user
// enters the code and a password and either creates an account (mode "register", with an
// optional referral code and the newsletter choice) or sets a new password for a forgotten
// one (mode "pass_set"); both end signed in.
//
// The page shows one account field by its kind (e-mail, phone or username), corrected once
// by the configuration reload; username accounts see their code as a picture. A new code
// can be asked for once the countdown of the last one has run out (2 s for a username,
// 60 s otherwise).
#include "app/account/screens/email_completion_state.h"
#include "app/account/screens/page_steps.h"
#include "app/account/screens/phone_entry_state.h"
#include "app/account/model/user.h"
#include "app/foundation/text/json.h"
#include "app/foundation/time/clock.h"
#include "app/shell/desktop/install_params.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_table.h"
#include "app/shell/views/screen_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velmor::app {

class AnalyticsService;
class SecureStore;
class UserModel;

class CompletionPageState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QUrl logo READ logo NOTIFY logoChanged)
    Q_PROPERTY(QString mode READ mode CONSTANT)
    // "email", "phone" or "username".
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(EmailCompletionState* email READ email CONSTANT)
    Q_PROPERTY(PhoneEntryState* phone READ phone CONSTANT)
    Q_PROPERTY(QString username READ username NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(QString password READ password NOTIFY changed)
    Q_PROPERTY(bool passwordVisible READ passwordVisible NOTIFY changed)
    Q_PROPERTY(QString referral READ referral NOTIFY changed)
    Q_PROPERTY(bool newsletter READ newsletter NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(int countdown READ countdown NOTIFY changed)
    // The image code of a username account, or the placeholder picture.
    Q_PROPERTY(QUrl codeImage READ codeImage NOTIFY changed)
    // Whether the reload button beside the image code shows.
    Q_PROPERTY(bool reloadShown READ reloadShown NOTIFY changed)
    // title, accountLabel, accountHint, codeHint, resendLabel, referralLabel, referralHint,
    // submitLabel.
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)

public:
    static constexpr const char* kPlaceholderImage = "assets/images/code_placeholder.jpg";
    static constexpr std::chrono::seconds kUsernameCountdown{2};
    static constexpr std::chrono::seconds kCodeCountdown{60};

    struct Dependencies {
        // Empty: the app's account model.
        UserModel* userModel = nullptr;
        std::shared_ptr<SecureStore> secureStore;
        std::function<std::shared_ptr<AnalyticsService>()> analytics;
        // Reloads the remote configuration (at most 60 s old).
        std::function<QCoro::Task<void>()> reloadConfig = reloadRecentConfig;
        // Reads the install parameters from the clipboard again and gives them all.
        std::function<QCoro::Task<Json>()> readInstallParams = rereadInstallParams;
        // The install parameters known now.
        std::function<Json()> installParams = [] { return velmor::app::installParams(); };
        // Starts the public-IP and country lookup through the connection room's hook.
        std::function<void()> lookUpPublicIp = startPublicIpLookup;
        // Starts a node list reload of the app's node catalogue.
        std::function<void()> reloadNodes = startNodeReload;
        // Starts clearing the node selection of the app's node catalogue.
        std::function<void()> clearNodeSelection = startClearingNodeSelection;
        // Puts a text on the clipboard with the "copied" notice.
        std::function<void(const NavigationContext&, const QString&)> copyText = copyWithNotice;
    };
    [[nodiscard]] static Dependencies fromServiceLocator();

    CompletionPageState(NavigationContext context, CompletionRouteArgs args, Dependencies dependencies,
                        QObject* parent = nullptr);
    ~CompletionPageState() override;
    Q_DISABLE_COPY_MOVE(CompletionPageState)

    [[nodiscard]] QUrl logo() const { return m_logo; }
    [[nodiscard]] const QString& mode() const { return m_mode; }
    [[nodiscard]] const QString& kind() const { return m_kind; }
    [[nodiscard]] EmailCompletionState* email() const { return m_email; }
    [[nodiscard]] PhoneEntryState* phone() const { return m_phone; }
    [[nodiscard]] const QString& username() const { return m_username; }
    [[nodiscard]] const QString& code() const { return m_code; }
    [[nodiscard]] const QString& password() const { return m_password; }
    [[nodiscard]] bool passwordVisible() const { return m_passwordVisible; }
    [[nodiscard]] const QString& referral() const { return m_referral; }
    [[nodiscard]] bool newsletter() const { return m_newsletter; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool sending() const { return m_sending; }
    [[nodiscard]] int countdown() const { return m_countdown; }
    [[nodiscard]] QUrl codeImage() const;
    [[nodiscard]] bool reloadShown() const;
    [[nodiscard]] QVariantMap texts() const;
    [[nodiscard]] const QString& channel() const { return m_channel; }
    [[nodiscard]] const QString& prev() const { return m_args.prev; }
    // The account name a code is sent to and an account signs up with.
    [[nodiscard]] QString accountName() const;
    // Whether the configuration reload at opening has completed.
    [[nodiscard]] bool configApplied() const { return m_configApplied; }

    // The fields as the user changed them; the username is kept in lower case and the
    // code in digits. Each returns the kept text.
    Q_INVOKABLE QString editUsername(const QString& text);
    Q_INVOKABLE QString editCode(const QString& text);
    Q_INVOKABLE void editPassword(const QString& text);
    Q_INVOKABLE void editReferral(const QString& text);
    Q_INVOKABLE void togglePasswordVisible();
    Q_INVOKABLE void toggleNewsletter();
    Q_INVOKABLE void copyUsername();
    // Enter in a field ("username", "password", "code", "referral"): moves the focus
    // (focusRequested) or submits, as the form's order says.
    Q_INVOKABLE void enter(const QString& field);

    Q_INVOKABLE void submit();
    Q_INVOKABLE void resendCode();
    void startCountdown();

    QCoro::Task<void> submitFlow();
    QCoro::Task<void> resendFlow();

signals:
    void logoChanged();
    void changed();
    // Where the focus goes: "password", "code", "referral", "newsletter", or "" (off the form).
    void focusRequested(const QString& target);

protected:
    void onDispose() override;

private:
    static QCoro::Task<void> openingSteps(AliveFlag alive, CompletionPageState* self);
    static QCoro::Task<void> readParams(AliveFlag alive, CompletionPageState* self);
    static QCoro::Task<void> endOpeningSending(AliveFlag alive, CompletionPageState* self);
    // What follows an installed session needs of the page, taken before the account call
    // is awaited: the remembered name and password and the loads run whether or not the
    // page is still there.
    struct Finish {
        std::function<QCoro::Task<void>()> reloadConfig;
        std::shared_ptr<SecureStore> secureStore;
        std::function<std::shared_ptr<AnalyticsService>()> analytics;
        std::function<void()> clearNodeSelection;
        QString rememberedName;
        QString password;
    };
    [[nodiscard]] Finish finishSteps() const;
    QCoro::Task<void> signUpFlow(AliveFlag alive);
    QCoro::Task<void> setPasswordFlow(AliveFlag alive);
    static QCoro::Task<void> finishSignIn(AliveFlag alive, QPointer<CompletionPageState> self, Finish finish,
                                          User session);
    static void logEvent(const Finish& finish, const QString& name, Json parameters);
    QCoro::Task<void> showFailure(const char* titleKey, std::exception_ptr error);
    QCoro::Task<void> showSuccess(const char* titleKey, QString message, const char* buttonKey);
    void applyConfig();
    void setBusy(bool busy);
    void setSending(bool sending);
    void tick();
    [[nodiscard]] UserModel* userModel() const;
    [[nodiscard]] std::optional<QString> sentKind() const;

    NavigationContext m_context;
    CompletionRouteArgs m_args;
    Dependencies m_dependencies;
    QString m_mode;
    QString m_kind;
    QUrl m_logo;
    EmailCompletionState* m_email;
    PhoneEntryState* m_phone;
    QString m_username;
    QString m_code;
    QString m_password;
    bool m_passwordVisible = false;
    QString m_referral;
    bool m_newsletter = true;
    QString m_channel;
    bool m_busy = false;
    bool m_sending = true;
    bool m_configApplied = false;
    int m_countdown = 0;
    TimerHandle m_countdownTimer;
};

// The route table's page for "register".
[[nodiscard]] RoutePage buildCompletionPage(const NavigationContext& context, CompletionRouteArgs args);

} // namespace velmor::app
