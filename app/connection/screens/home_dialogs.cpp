// The home screen's dialogs: the connect flow's refusals and failures, the runner's access
// refusal, and the dialogs of guest mode.
#include "app/connection/screens/home_page_state.h"
#include "app/connection/screens/home_dialogs.h"
#include "app/connection/model/split_routing.h"

#include "app/account/screens/plan_expired_dialog.h"
#include "app/account/model/user_model.h"
#include "app/connection/model/connection_controller.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/material_icons.h"
#include "app/shell/views/dialog_view.h"
#include "app/shell/views/message_dialog.h"

namespace velmor::app {

namespace {

// Both accents are 0xAARRGGBB with a full alpha byte, which QColor::fromRgba keeps.
constexpr QRgb kFailureRed = 0xFFF44336u;
constexpr QRgb kNoticeYellow = 0xFFFBC02Du;

QString text(const char* key)
{
    return shellSeams().translate(QString::fromLatin1(key), std::nullopt);
}

// Keys run from the most specific to the most general. Without the translateFirst hook the last
// key itself is returned untranslated, so the general key must come last and the list must not be
// empty.
QString firstText(const QStringList& keys)
{
    const auto& first = shellSeams().translateFirst;
    return first ? first(keys) : keys.last();
}

// Without the fillPlaceholders hook the text comes back with its placeholder still in it.
QString filled(const QString& text, const QString& name, const QString& value)
{
    PlaceholderValues values;
    values.insert(name, value);
    const auto& fill = shellSeams().fillPlaceholders;
    return fill ? fill(text, values) : text;
}

// The remote text of `key` when it is not empty, else the translation of the same key.
QString remoteOrTranslated(const char* key)
{
    // A missing remote value and an empty one are treated alike: both lead to the translation.
    const QString remote = RemoteConfig::value(QString::fromLatin1(key)).value_or(QString());
    return remote.isEmpty() ? text(key) : remote;
}

// The guest-status and guest-failure dialogs' two buttons.
void signUpOrLogin(MessageDialogOptions& options)
{
    // Sets only the button fields, so it can be applied to options whose title, message and image
    // are already filled in.
    options.buttonLabel = text("no_account_signup_button");
    options.fullWidthButton = true;
    options.extraAction = MessageDialogOptions::ExtraAction{text("login_existing_account"), RouteValue(QStringLiteral("login"))};
}

// A failure dialog: the error image, the title, the message, the red accent.
MessageDialogOptions failureDialog(const char* titleKey, const QString& message)
{
    MessageDialogOptions options;
    options.topImage = DialogView::errorImage();
    options.title = text(titleKey);
    options.message = message;
    options.titleColor = QColor::fromRgba(kFailureRed);
    return options;
}

// A notice dialog: the notice icon, the title, the message, the yellow accent.
MessageDialogOptions noticeDialog(const QString& title, const QString& message)
{
    MessageDialogOptions options;
    options.topImage = DialogView::noticeIcon();
    options.title = title;
    options.message = message;
    options.titleColor = QColor::fromRgba(kNoticeYellow);
    return options;
}

// Takes its arguments by value because callers spawn it and return at once; the coroutine keeps
// its own copies while the dialog is open. The dialog's answer is dropped.
QCoro::Task<void> showAndForget(NavigationContext context, MessageDialogOptions options)
{
    auto showing = showMessageDialog(std::move(context), std::move(options));
    (void)co_await std::move(showing);
}

} // namespace

// l10n-keys: connection_failed_title connection_failed_msg no_location_title no_location_msg
// l10n-keys: no_location_msg_button vpn_access_error_title vpn_access_error_msg guest_status_title
// l10n-keys: guest_status_msg no_account_signup_button login_existing_account guest_trial
// l10n-keys: guest_trial_desc connect_or_label login_existing_account_desc have_no_account
// l10n-keys: login_register guest_mode_off_title guest_mode_off_msg guest_mode_failed_title
// l10n-keys: guest_mode_success_title guest_mode_success_msg routing_rules_too_large_title
// l10n-keys: routing_rules_too_large_msg

MessageDialogOptions connectionFailedDialogOptions(const std::optional<QString>& code)
{
    // A missing code still fills the placeholder, as "N/A"; connectSteps passes none when the
    // tunnel went on but the connection did not hold.
    return failureDialog("connection_failed_title",
                         filled(text("connection_failed_msg"), QStringLiteral("error_code"), code.value_or(QStringLiteral("N/A"))));
}

MessageDialogOptions rulesTooLargeDialogOptions(qint64 bytes, qint64 limit)
{
    // A tenth of a megabyte, so that a size just past the bound never reads as the bound.
    const auto megabytes = [](qint64 count) {
        // A no-break space keeps the figure and its unit on one line.
        return QString::number(static_cast<double>(count) / (1024.0 * 1024.0), 'f', 1) + QChar(0x00A0) + QStringLiteral("MB");
    };
    // Size and limit are filled in one call, which the single-value helper above cannot do.
    // 2,621,440 bytes, for example, reads as 2.5 MB.
    PlaceholderValues values;
    values.insert(QStringLiteral("size"), megabytes(bytes));
    values.insert(QStringLiteral("limit"), megabytes(limit));
    const QString message = text("routing_rules_too_large_msg");
    const auto& fill = shellSeams().fillPlaceholders;
    return failureDialog("routing_rules_too_large_title", fill ? fill(message, values) : message);
}

// Confirming this dialog is what makes followNoNode open the node list.
MessageDialogOptions noNodeDialogOptions()
{
    MessageDialogOptions options = noticeDialog(text("no_location_title"), text("no_location_msg"));
    options.buttonLabel = text("no_location_msg_button");
    return options;
}

// For the code "7" the title is looked up as vpn_access_error_7_title, then
// vpn_access_error_title, and the message in the same way with _msg. A code without texts of its
// own thus gets the general ones, with the code filled in as error_code.
MessageDialogOptions accessErrorDialogOptions(const QString& code)
{
    const QString prefix = QStringLiteral("vpn_access_error_") + code;
    return noticeDialog(firstText({prefix + QStringLiteral("_title"), QStringLiteral("vpn_access_error_title")}),
                        filled(firstText({prefix + QStringLiteral("_msg"), QStringLiteral("vpn_access_error_msg")}),
                               QStringLiteral("error_code"), code));
}

MessageDialogOptions guestStatusDialogOptions()
{
    MessageDialogOptions options;
    options.title = text("guest_status_title");
    options.message = text("guest_status_msg");
    signUpOrLogin(options);
    return options;
}

// This dialog sets no title or message; its wording travels as a map beside GuestTrialContent.qml.
// The map's names are the link between the two, so rename them in both places together.
MessageDialogOptions guestTrialDialogOptions()
{
    MessageDialogOptions options;
    const QVariantMap texts{
        {QStringLiteral("guestLabel"), text("guest_trial")},
        {QStringLiteral("guestDescription"), text("guest_trial_desc")},
        {QStringLiteral("orLabel"), text("connect_or_label")},
        {QStringLiteral("loginLabel"), text("login_existing_account")},
        {QStringLiteral("loginDescription"), text("login_existing_account_desc")},
        {QStringLiteral("noAccountLabel"), text("have_no_account")},
        {QStringLiteral("registerLabel"), text("login_register")},
    };
    options.customContent = std::vector<DialogView>{
        DialogView{QUrl(QStringLiteral("qrc:/Velmor/Connection/qml/GuestTrialContent.qml")), texts, false}};
    return options;
}

// Only the message can be replaced by remote configuration; the title is always the translated
// one.
MessageDialogOptions guestModeOffDialogOptions()
{
    return failureDialog("guest_mode_off_title", remoteOrTranslated("guest_mode_off_msg"));
}

// The message is shown as the caller gives it, without translation or placeholders.
MessageDialogOptions guestModeFailedDialogOptions(const QString& message)
{
    MessageDialogOptions options = failureDialog("guest_mode_failed_title", message);
    signUpOrLogin(options);
    return options;
}

MessageDialogOptions guestModeSuccessDialogOptions()
{
    MessageDialogOptions options;
    // The brand's accent colour is read each time the options are built, so a later dialog follows
    // a changed brand.
    options.topImage = DialogView::icon(iconNamed("check_circle"), 60, currentBrandStyle().accentColor());
    options.title = text("guest_mode_success_title");
    options.message = remoteOrTranslated("guest_mode_success_msg");
    return options;
}

// Returns as soon as the dialog is started, so the connect flow can clear its busy state while the
// dialog is still open.
void HomePageState::showConnectionFailedDialog(std::optional<QString> code)
{
    if (!m_context.mounted())
        return;
    spawn(showAndForget(m_context, connectionFailedDialogOptions(code)));
}

// The caller supplies only the measured size; the limit shown is the constant
// kMaxTunnelRulesBytes.
void HomePageState::showRulesTooLargeDialog(qint64 bytes)
{
    if (!m_context.mounted())
        return;
    spawn(showAndForget(m_context, rulesTooLargeDialogOptions(bytes, kMaxTunnelRulesBytes)));
}

// Does not check the context itself; connectSteps does so before calling. The access type is read
// now, and only with a session, so the model need not outlive the dialog.
void HomePageState::showNoNodeDialog(UserModel* model)
{
    std::optional<QString> type;
    if (model && model->hasSession())
        type = model->accessType();
    spawn(followNoNode(aliveFlag(), m_context, std::move(type)));
}

// Works only on its parameters, not on the page's members, because the page may be gone by the
// time the user answers.
QCoro::Task<void> HomePageState::followNoNode(AliveFlag alive, NavigationContext context, std::optional<QString> type)
{
    auto showing = showMessageDialog(context, noNodeDialogOptions());
    const RouteValue answer = co_await std::move(showing);
    // A page that has gone, or an answer other than a confirmation, ends here without navigation.
    if (!alive || !isConfirmed(answer))
        co_return;
    RouteMap extra;
    // The "type" entry is always present; without a known access type it holds an empty value.
    extra.insertOrAssign(QStringLiteral("type"), type ? RouteValue(*type) : RouteValue());
    OpenRouteOptions open;
    open.extra = RouteValue(std::move(extra));
    open.useGo = true;
    openRoute(QStringLiteral("nodes"), context, std::move(open));
}

// As with the missing location, the caller checks beforehand that the context is mounted.
void HomePageState::showPlanExpiredDialog(bool loggedIn)
{
    spawn(followPlanExpired(m_context, loggedIn));
}

QCoro::Task<void> HomePageState::followPlanExpired(NavigationContext context, bool loggedIn)
{
    auto showing = planExpiredDialog(context, loggedIn);
    const RouteValue answer = co_await std::move(showing);
    // The screen may have been left while the dialog was open, so the context is checked again
    // before the answer leads anywhere.
    if (context.mounted())
        followPlanExpiredAnswer(answer, context);
}

void HomePageState::showAccessErrorDialog()
{
    if (!m_context.mounted() || !m_connection)
        return;
    const std::optional<QString> code = m_connection->accessResult();
    // "0" is the code for no refusal, as in the connect flow's failedCode, so neither it nor a
    // missing code shows a dialog.
    if (!code || *code == QLatin1String("0"))
        return;
    spawn(showAndForget(m_context, accessErrorDialogOptions(*code)));
}

// ---------------------------------------------------------------- guest mode

QCoro::Task<void> HomePageState::followAccountChoice(NavigationContext context, QCoro::Task<RouteValue> dialog)
{
    // The dialog arrives as a task from the caller, which keeps the handling of the answer
    // independent of which dialog was shown.
    const RouteValue answer = co_await std::move(dialog);
    if (context.mounted())
        followAccountAnswer(answer, context);
}

QCoro::Task<void> HomePageState::showGuestStatusDialog()
{
    if (!m_context.mounted())
        co_return;
    // Awaited rather than spawned, so whoever awaits this method resumes only after the answer has
    // been followed.
    auto following = followAccountChoice(m_context, showMessageDialog(m_context, guestStatusDialogOptions()));
    co_await std::move(following);
}

// Hands the raw answer back without acting on it; the caller decides what it means and whether the
// context is still mounted.
QCoro::Task<RouteValue> HomePageState::guestTrialDialog()
{
    auto showing = showMessageDialog(m_context, guestTrialDialogOptions());
    RouteValue answer = co_await std::move(showing);
    co_return answer;
}

// Ends when the dialog closes and gives no answer, unlike the trial and failure dialogs.
QCoro::Task<void> HomePageState::guestModeOffDialog()
{
    auto showing = showAndForget(m_context, guestModeOffDialogOptions());
    co_await std::move(showing);
}

// The caller gets the answer and has to follow the sign-up or login choice itself.
QCoro::Task<RouteValue> HomePageState::guestModeFailedDialog(QString message)
{
    auto showing = showMessageDialog(m_context, guestModeFailedDialogOptions(message));
    RouteValue answer = co_await std::move(showing);
    co_return answer;
}

// Awaiting this holds the caller until the user has closed the success message.
QCoro::Task<void> HomePageState::guestModeSuccessDialog()
{
    auto showing = showAndForget(m_context, guestModeSuccessDialogOptions());
    co_await std::move(showing);
}

} // namespace velmor::app
