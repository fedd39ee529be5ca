#pragma once
// What the three sections of the account management page share: a card with a title, the
// current value, an update / cancel button in its header and a description; while open,
// the section's fields, the code-send button or the code step (the code, its 60-second
// resend countdown, the confirm button), the busy state of each button, the failure and
// success dialogs, and the focus moves. A section lives as long as its screen.
//
// A reset (cancel, or a success) stops neither a running request nor its dialog: the
// result still arrives, a code sent meanwhile still opens the code step.
#include "app/foundation/time/clock.h"
#include "app/shell/router/navigator.h"
#include "app/shell/views/screen_state.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <exception>
#include <memory>
#include <optional>

namespace velmor::app {

class SecureStore;
class UserModel;

struct AccountEditDependencies {
    // Where the section's dialogs are shown (the page's context).
    NavigationContext context;
    // Empty: the app's account model.
    UserModel* userModel = nullptr;
    // Where the remembered sign-in name and password are written.
    std::shared_ptr<SecureStore> secureStore;

    // The secure store registered in the service locator.
    [[nodiscard]] static AccountEditDependencies fromServiceLocator(NavigationContext context);
};

class AccountEditSection : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString currentValue READ currentValue NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    // "update" while closed, "cancel" while open, translated.
    Q_PROPERTY(QString headerLabel READ headerLabel NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // Which button's progress runs.
    Q_PROPERTY(bool sendBusy READ sendBusy NOTIFY changed)
    Q_PROPERTY(bool confirmBusy READ confirmBusy NOTIFY changed)
    Q_PROPERTY(bool hasCodeStep READ hasCodeStep CONSTANT)
    Q_PROPERTY(bool codeSent READ codeSent NOTIFY changed)
    Q_PROPERTY(int resendCountdown READ resendCountdown NOTIFY changed)
    Q_PROPERTY(bool resendEnabled READ resendEnabled NOTIFY changed)
    Q_PROPERTY(QString resendLabel READ resendLabel NOTIFY changed)
    Q_PROPERTY(bool passwordVisible READ passwordVisible NOTIFY changed)
    Q_PROPERTY(QString password READ password NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    // Labels and hints chosen from key lists: passwordHint, codeHint, codeNotReceive,
    // codeSend, confirmChange, passwordToggle.
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)

public:
    static constexpr int kResendSeconds = 60;
    static constexpr quint32 kFailureRed = 0xFFF44336u;

    enum class Button { Send, Confirm };

    AccountEditSection(AccountEditDependencies dependencies, QObject* parent = nullptr);
    ~AccountEditSection() override;
    Q_DISABLE_COPY_MOVE(AccountEditSection)

    [[nodiscard]] virtual QString title() const = 0;
    [[nodiscard]] virtual QString currentValue() const = 0;
    [[nodiscard]] virtual QString description() const = 0;
    [[nodiscard]] virtual bool hasCodeStep() const { return true; }
    [[nodiscard]] QString headerLabel() const;
    [[nodiscard]] bool editing() const { return m_editing; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool sendBusy() const { return m_busy && m_busyButton == Button::Send; }
    [[nodiscard]] bool confirmBusy() const { return m_busy && m_busyButton == Button::Confirm; }
    [[nodiscard]] bool codeSent() const { return m_codeSent; }
    [[nodiscard]] int resendCountdown() const { return m_resendCountdown; }
    [[nodiscard]] bool resendEnabled() const { return m_resendCountdown < 1; }
    [[nodiscard]] QString resendLabel() const;
    [[nodiscard]] bool passwordVisible() const { return m_passwordVisible; }
    [[nodiscard]] QString password() const { return m_password; }
    [[nodiscard]] QString code() const { return m_code; }
    [[nodiscard]] virtual QVariantMap texts() const;
    [[nodiscard]] const AccountEditDependencies& dependencies() const { return m_dependencies; }

    // The header button: opens the section (the focus then goes to its first field), or
    // resets it.
    Q_INVOKABLE void toggleEditing();
    Q_INVOKABLE void togglePasswordVisible();
    Q_INVOKABLE void setPassword(const QString& text);
    // Only digits are kept.
    Q_INVOKABLE void setCode(const QString& text);
    // The code-send button, its Enter and the resend button.
    Q_INVOKABLE void sendCode();
    // The confirm button, its Enter and the code field's Enter.
    Q_INVOKABLE virtual void confirmChange();
    // Enter in the password field: before a code was sent it sends one, then it moves on
    // to the code.
    Q_INVOKABLE virtual void passwordEntered();

signals:
    void changed();
    // The view puts the input focus on a field: "first" (the section's first field),
    // "repeat", "password" or "code".
    void focusRequested(const QString& field);

protected:
    // What a section sends.
    [[nodiscard]] virtual QString contactKind() const { return QString(); }
    [[nodiscard]] virtual QString contact() const { return QString(); }
    [[nodiscard]] virtual std::optional<QString> repeatedContact() const { return std::nullopt; }
    // The title key lists of its dialogs.
    [[nodiscard]] virtual QStringList codeSendFailedKeys() const { return {}; }
    [[nodiscard]] virtual QStringList updateFailedKeys() const = 0;
    [[nodiscard]] virtual QStringList successTitleKeys() const = 0;
    [[nodiscard]] virtual QStringList successMessageKeys() const = 0;
    // "over limit" is shown as the code-limit text (the contact sections).
    [[nodiscard]] virtual bool replacesOverLimit() const { return true; }
    // The section's own fields and flags back to empty.
    virtual void clearOwnFields() {}

    [[nodiscard]] UserModel* userModel() const;
    void startBusy(Button button);
    void stopBusy();
    // Stops the busy state, the countdown's timer, empties every field and closes the
    // section; the countdown keeps its value.
    void reset();
    // The failure dialog of a send (`keys` then holds "code_send_failed") or a change.
    QCoro::Task<void> showFailure(std::exception_ptr error, QStringList keys);
    // The success dialog of a change; completes when it was closed.
    QCoro::Task<void> showSuccess();
    // Asks the focus for `field` after the current frame.
    void focusAfterFrame(const QString& field);
    void notify() { emit changed(); }

    void onDispose() override;

private:
    static QCoro::Task<void> sendFlow(AliveFlag alive, AccountEditSection* self);
    static QCoro::Task<void> confirmFlow(AliveFlag alive, AccountEditSection* self);
    void startCountdown();
    void resumeCountdown();
    void tick();

    AccountEditDependencies m_dependencies;
    bool m_editing = false;
    bool m_busy = false;
    Button m_busyButton = Button::Send;
    bool m_codeSent = false;
    int m_resendCountdown = 0;
    TimerHandle m_resendTimer;
    bool m_passwordVisible = false;
    QString m_password;
    QString m_code;
};

} // namespace velmor::app
