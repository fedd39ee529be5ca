/*
 * Drives one editable section of the account page through opening, requesting a code, entering it
 * and confirming the change. Derived sections supply the contact, its kind and the dialog texts;
 * this class keeps the shared state and signals changed after updates so that the view reads it
 * again. sendCode and confirmChange each start a static coroutine that calls the account model and
 * gets its result through callbacks. These can arrive after the section was closed or destroyed,
 * so they test the alive flag before touching it. The resend countdown is kept apart from the open
 * state and outlives a reset.
 */
#include "app/account/screens/account_edit_section.h"

#include "app/account/model/account_error.h"
#include "app/account/model/input_rules.h"
#include "app/account/screens/page_texts.h"
#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/secure_store.h"
#include "app/shell/views/dialog_view.h"
#include "app/shell/views/message_dialog.h"

namespace velmor::app {
namespace {

using namespace std::chrono_literals;

// l10n-keys: update cancel code_resend second_unit code_send confirm_change code_not_receive
// l10n-keys: code_over_limit password_visiblility_toggle verification_code

QCoro::Task<void> rememberSignInName(std::shared_ptr<SecureStore> store, QString name)
{
    // The coroutine owns its store pointer and its name, so the write does not depend on the
    // section that started it.
    auto writing = store->write(QStringLiteral("username"), std::move(name));
    (void)co_await std::move(writing);
}

} // namespace

AccountEditDependencies AccountEditDependencies::fromServiceLocator(NavigationContext context)
{
    AccountEditDependencies dependencies;
    dependencies.context = std::move(context);
    // The store may be null here; confirmFlow then skips remembering the name.
    dependencies.secureStore = serviceLocator().getIfReady<SecureStore>();
    return dependencies;
}

AccountEditSection::AccountEditSection(AccountEditDependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_dependencies(std::move(dependencies))
{
    // The current value follows the session.
    if (UserModel* model = userModel())
        addListener(connect(model, &UserModel::changed, this, &AccountEditSection::changed));
}

AccountEditSection::~AccountEditSection()
{
    // Disposal has to happen in this destructor: by the time the base destructor runs, a virtual
    // call no longer reaches this class's onDispose.
    dispose();
}

void AccountEditSection::onDispose()
{
    // The timer's callback uses this object, so it must not tick on after disposal.
    m_resendTimer.cancel();
}

UserModel* AccountEditSection::userModel() const
{
    return m_dependencies.userModel ? m_dependencies.userModel : appUserModel();
}

QString AccountEditSection::headerLabel() const
{
    return m_editing ? pageText("cancel") : pageText("update");
}

QString AccountEditSection::resendLabel() const
{
    if (m_resendCountdown < 1)
        return pageText("code_resend");
    // The unit text follows the number directly, so any space between them has to come from the
    // translation.
    return QString::number(m_resendCountdown) + pageText("second_unit");
}

QVariantMap AccountEditSection::texts() const
{
    return QVariantMap{
        {QStringLiteral("passwordHint"), pageText("placeholder_pass", QString())},
        {QStringLiteral("codeHint"), firstPageText(pageKeys({"placeholder_verification_code", "verification_code"}), true)},
        {QStringLiteral("codeNotReceive"), pageText("code_not_receive")},
        {QStringLiteral("codeSend"), pageText("code_send")},
        {QStringLiteral("confirmChange"), pageText("confirm_change")},
        {QStringLiteral("passwordToggle"), pageText("password_visiblility_toggle")},
    };
}

void AccountEditSection::toggleEditing()
{
    if (m_editing) {
        reset();
        return;
    }
    m_editing = true;
    // A code requested before a cancel may have been sent while the section was closed. If it was
    // cancelled with 55 seconds left, m_codeSent is true again by now and the count goes on from
    // 55 instead of standing still.
    resumeCountdown();
    notify();
    // The focus waits a frame because the fields only come into view with the change just
    // signalled.
    focusAfterFrame(QStringLiteral("first"));
}

void AccountEditSection::togglePasswordVisible()
{
    m_passwordVisible = !m_passwordVisible;
    notify();
}

void AccountEditSection::setPassword(const QString& text)
{
    if (text == m_password)
        return;
    m_password = text;
    notify();
}

void AccountEditSection::setCode(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        // Only the ASCII digits pass, not those of other scripts: a pasted "12 34-56" becomes
        // "123456".
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    if (digits == m_code)
        return;
    m_code = digits;
    notify();
}

void AccountEditSection::focusAfterFrame(const QString& field)
{
    addPostFrameCallback([this, field] { emit focusRequested(field); });
}

void AccountEditSection::startBusy(Button button)
{
    if (!mounted())
        return;
    m_busy = true;
    m_busyButton = button;
    notify();
}

void AccountEditSection::stopBusy()
{
    // A late end of a request that a reset has already cleared finds m_busy false and signals
    // nothing.
    if (!mounted() || !m_busy)
        return;
    m_busy = false;
    notify();
}

void AccountEditSection::reset()
{
    m_busy = false;
    m_resendTimer.cancel();
    m_password.clear();
    m_code.clear();
    // Derived sections clear their fields here, before the notify below, so that signal already
    // shows the whole section emptied.
    clearOwnFields();
    m_passwordVisible = false;
    m_codeSent = false;
    m_editing = false;
    notify();
}

// ---------------------------------------------------------------- the code

void AccountEditSection::startCountdown()
{
    m_resendCountdown = kResendSeconds;
    // The old timer is stopped before a new one is made, as two running timers would count down
    // twice a second.
    m_resendTimer.cancel();
    m_resendTimer = clock().repeating(1s, [this] { tick(); }, this);
    notify();
}

// A reset stops the timer and keeps the count; once the code step is in view again with
// time left, the countdown goes on from there, so that the resend button opens in time.
void AccountEditSection::resumeCountdown()
{
    // The check for an active timer matters after an ordinary send, where startCountdown's timer
    // is still running and must not be replaced.
    if (m_editing && m_codeSent && m_resendCountdown > 0 && !m_resendTimer.isActive())
        m_resendTimer = clock().repeating(1s, [this] { tick(); }, this);
}

void AccountEditSection::tick()
{
    // The step from 1 to 0 signals the change, which enables the resend button, and stops the
    // timer in the same tick. A full count thus takes 60 ticks.
    if (m_resendCountdown > 0) {
        --m_resendCountdown;
        notify();
    }
    if (m_resendCountdown <= 0)
        m_resendTimer.cancel();
}

void AccountEditSection::sendCode()
{
    // One busy flag covers both buttons, so no code can be requested while a change is being
    // confirmed, and the reverse.
    if (m_busy)
        return;
    spawn(sendFlow(aliveFlag(), this));
}

void AccountEditSection::passwordEntered()
{
    if (m_codeSent)
        emit focusRequested(QStringLiteral("code"));
    else
        sendCode();
}

QCoro::Task<void> AccountEditSection::sendFlow(AliveFlag alive, AccountEditSection* self)
{
    UserModel* model = self->userModel();
    if (!model)
        co_return;
    // The countdown starts with the request, not with its success, so the time spent waiting for
    // the service counts too. showFailure takes it back when the send fails for a reason other
    // than the limit.
    self->startCountdown();
    self->startBusy(Button::Send);
    // The keys are copied now, so the error callback carries its own list and need not ask the
    // section again.
    const QStringList keys = self->codeSendFailedKeys();
    DoneCallback onDone = [alive, self] {
        if (alive)
            self->stopBusy();
    };
    DoneCallback onSuccess = [alive, self] {
        if (!alive)
            return;
        self->stopBusy();
        // This must be set before resumeCountdown, which does nothing until a code was sent. If
        // the section was closed meanwhile, resumeCountdown does nothing either, and toggleEditing
        // picks the count up later.
        self->m_codeSent = true;
        self->resumeCountdown();
        self->notify();
        self->focusAfterFrame(QStringLiteral("code"));
    };
    ErrorCallback onError = [alive, self, keys](std::exception_ptr error) {
        if (alive)
            spawn(self->showFailure(std::move(error), keys));
    };
    // The password is trimmed here exactly as in confirmFlow, so both calls send the same value
    // for the same input.
    auto requesting = model->requestContactCode(self->contact(), self->contactKind(), self->password().trimmed(),
                                                self->repeatedContact(), std::move(onDone), std::move(onSuccess),
                                                std::move(onError));
    co_await std::move(requesting);
}

// ---------------------------------------------------------------- the change

void AccountEditSection::confirmChange()
{
    if (m_busy)
        return;
    spawn(confirmFlow(aliveFlag(), this));
}

QCoro::Task<void> AccountEditSection::confirmFlow(AliveFlag alive, AccountEditSection* self)
{
    UserModel* model = self->userModel();
    if (!model)
        co_return;
    self->startBusy(Button::Confirm);
    const QStringList keys = self->updateFailedKeys();
    // The store is taken out of the section now, so that the success callback can use it without
    // touching self.
    const std::shared_ptr<SecureStore> store = self->m_dependencies.secureStore;
    DoneCallback onDone = [alive, self] {
        if (alive)
            self->stopBusy();
    };
    SessionCallback onSuccess = [alive, self, store](const User& session) {
        // The remembered sign-in name follows the new session's name, not the contact typed.
        if (store && session.name)
            spawn(rememberSignInName(store, rememberedSessionName(*session.name)));
        // The name is written before this check because the account has changed even if the
        // section is already gone; only the reset and the dialog need the section.
        if (!alive)
            return;
        // The section is emptied and closed first, so the success dialog appears over its closed
        // state.
        self->reset();
        spawn(self->showSuccess());
    };
    ErrorCallback onError = [alive, self, keys](std::exception_ptr error) {
        if (alive)
            spawn(self->showFailure(std::move(error), keys));
    };
    auto changing = model->changeContact(self->code().trimmed(), self->contact(), self->contactKind(),
                                         self->password().trimmed(), std::move(onDone), std::move(onSuccess),
                                         std::move(onError));
    const CallOutcome outcome = co_await std::move(changing);
    // Dropped while another call installs a session: no callback came, the button is free.
    if (outcome == CallOutcome::NotRun && alive)
        self->stopBusy();
}

// ---------------------------------------------------------------- the dialogs

QCoro::Task<void> AccountEditSection::showFailure(std::exception_ptr error, QStringList keys)
{
    if (!mounted())
        co_return;
    QString message = errorMessageOf(error).value_or(QString());
    // The limit is noted before the message may be replaced, since the countdown decision below
    // still needs it.
    const bool overLimit = message == QLatin1String("over limit");
    if (overLimit && replacesOverLimit())
        message = pageText("code_over_limit");
    // A failed send other than the service's limit lets the code be asked for again at once.
    if (keys.contains(QStringLiteral("code_send_failed")) && !overLimit) {
        // A send that fails with 57 seconds left drops the count to 0 and enables the resend
        // button at once. A failed change leaves the count alone, as long as its keys do not
        // include "code_send_failed".
        m_resendTimer.cancel();
        m_resendCountdown = 0;
        notify();
    }
    MessageDialogOptions options;
    // The keys are moved away here, so the test for "code_send_failed" has to stay above.
    options.title = firstPageText(std::move(keys), false);
    options.message = message;
    options.topImage = DialogView::errorImage();
    options.titleColor = QColor::fromRgba(kFailureRed);
    auto showing = showMessageDialog(m_dependencies.context, std::move(options));
    (void)co_await std::move(showing);
}

QCoro::Task<void> AccountEditSection::showSuccess()
{
    if (!mounted())
        co_return;
    MessageDialogOptions options;
    // The title and the message come from the derived section and are asked for after the reset,
    // so they must not rely on fields that clearOwnFields empties.
    options.title = firstPageText(successTitleKeys(), false);
    options.message = firstPageText(successMessageKeys(), true);
    auto showing = showMessageDialog(m_dependencies.context, std::move(options));
    (void)co_await std::move(showing);
}

} // namespace velmor::app
