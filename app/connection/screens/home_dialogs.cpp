// The home screen's dialogs: the connect flow's refusals and failures, the runner's access
// refusal, and the dialogs of guest mode.
#include "app/connection/screens/home_page_state.h"

#include "app/account/pages/plan_expired_dialog.h"
#include "app/account/user_model.h"
#include "app/connection/connection_controller.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/views/dialog_view.h"
#include "app/shell/views/message_dialog.h"

namespace velmor::app {

namespace {

constexpr QRgb kFailureRed = 0xFFF44336u;
constexpr QRgb kNoticeYellow = 0xFFFBC02Du;

QString text(const char* key)
{
    return shellSeams().translate(QString::fromLatin1(key), std::nullopt);
}

QString firstText(const QStringList& keys)
{
    const auto& first = shellSeams().translateFirst;
    return first ? first(keys) : keys.last();
}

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
    const QString remote = RemoteConfig::value(QString::fromLatin1(key)).value_or(QString());
    return remote.isEmpty() ? text(key) : remote;
}

// The guest-status and guest-failure dialogs' two buttons.
void signUpOrLogin(MessageDialogOptions& options)
{
    options.buttonLabel = text("no_account_signup_button");
    options.fullWidthButton = true;
    options.extraAction = MessageDialogOptions::ExtraAction{text("login_existing_account"), RouteValue(QStringLiteral("login"))};
}

QCoro::Task<void> showAndForget(NavigationContext context, MessageDialogOptions options)
{
    auto showing = showMessageDialog(std::move(context), std::move(options));
    (void)co_await std::move(showing);
}

} // namespace

void HomePageState::showConnectionFailedDialog(std::optional<QString> code)
{
    if (!m_context.mounted())
        return;
    MessageDialogOptions options;
    options.topImage = DialogView::errorImage();
    options.title = text("connection_failed_title");
    options.message = filled(text("connection_failed_msg"), QStringLiteral("error_code"), code.value_or(QStringLiteral("N/A")));
    options.titleColor = QColor::fromRgba(kFailureRed);
    spawn(showAndForget(m_context, std::move(options)));
}

void HomePageState::showNoNodeDialog(UserModel* model)
{
    std::optional<QString> type;
    if (model && model->hasSession())
        type = model->accessType();
    spawn(followNoNode(aliveFlag(), m_context, std::move(type)));
}

QCoro::Task<void> HomePageState::followNoNode(AliveFlag alive, NavigationContext context, std::optional<QString> type)
{
    MessageDialogOptions options;
    options.topImage = DialogView::noticeIcon();
    options.title = text("no_location_title");
    options.message = text("no_location_msg");
    options.buttonLabel = text("no_location_msg_button");
    options.titleColor = QColor::fromRgba(kNoticeYellow);
    auto showing = showMessageDialog(context, std::move(options));
    const RouteValue answer = co_await std::move(showing);
    if (!alive || !isConfirmed(answer))
        co_return;
    RouteMap extra;
    extra.insertOrAssign(QStringLiteral("type"), type ? RouteValue(*type) : RouteValue());
    OpenRouteOptions open;
    open.extra = RouteValue(std::move(extra));
    open.useGo = true;
    openRoute(QStringLiteral("nodes"), context, std::move(open));
}

void HomePageState::showPlanExpiredDialog(bool loggedIn)
{
    spawn(followPlanExpired(m_context, loggedIn));
}

QCoro::Task<void> HomePageState::followPlanExpired(NavigationContext context, bool loggedIn)
{
    auto showing = planExpiredDialog(context, loggedIn);
    const RouteValue answer = co_await std::move(showing);
    if (context.mounted())
        followPlanExpiredAnswer(answer, context);
}

void HomePageState::showAccessErrorDialog()
{
    if (!m_context.mounted() || !m_connection)
        return;
    const std::optional<QString> code = m_connection->accessResult();
    if (!code || *code == QLatin1String("0"))
        return;
    const QString prefix = QStringLiteral("vpn_access_error_") + *code;
    MessageDialogOptions options;
    options.topImage = DialogView::noticeIcon();
    options.titleColor = QColor::fromRgba(kNoticeYellow);
    options.title = firstText({prefix + QStringLiteral("_title"), QStringLiteral("vpn_access_error_title")});
    options.message = filled(firstText({prefix + QStringLiteral("_msg"), QStringLiteral("vpn_access_error_msg")}),
                             QStringLiteral("error_code"), *code);
    spawn(showAndForget(m_context, std::move(options)));
}

// ---------------------------------------------------------------- guest mode

QCoro::Task<void> HomePageState::followAccountChoice(NavigationContext context, QCoro::Task<RouteValue> dialog)
{
    const RouteValue answer = co_await std::move(dialog);
    if (context.mounted())
        followAccountAnswer(answer, context);
}

QCoro::Task<void> HomePageState::showGuestStatusDialog()
{
    if (!m_context.mounted())
        co_return;
    MessageDialogOptions options;
    options.title = text("guest_status_title");
    options.message = text("guest_status_msg");
    signUpOrLogin(options);
    auto following = followAccountChoice(m_context, showMessageDialog(m_context, std::move(options)));
    co_await std::move(following);
}

QCoro::Task<RouteValue> HomePageState::guestTrialDialog()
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
        DialogView{QUrl(QStringLiteral("qrc:/Velmor/App/connection/qml/GuestTrialContent.qml")), texts, false}};
    auto showing = showMessageDialog(m_context, std::move(options));
    RouteValue answer = co_await std::move(showing);
    co_return answer;
}

QCoro::Task<void> HomePageState::guestModeOffDialog()
{
    MessageDialogOptions options;
    options.topImage = DialogView::errorImage();
    options.title = text("guest_mode_off_title");
    options.message = remoteOrTranslated("guest_mode_off_msg");
    options.titleColor = QColor::fromRgba(kFailureRed);
    auto showing = showAndForget(m_context, std::move(options));
    co_await std::move(showing);
}

QCoro::Task<RouteValue> HomePageState::guestModeFailedDialog(QString message)
{
    MessageDialogOptions options;
    options.topImage = DialogView::errorImage();
    options.title = text("guest_mode_failed_title");
    options.message = std::move(message);
    options.titleColor = QColor::fromRgba(kFailureRed);
    signUpOrLogin(options);
    auto showing = showMessageDialog(m_context, std::move(options));
    RouteValue answer = co_await std::move(showing);
    co_return answer;
}

QCoro::Task<void> HomePageState::guestModeSuccessDialog()
{
    MessageDialogOptions options;
    options.topImage = DialogView::icon(0xE159, 60, currentBrandStyle().accentColor());
    options.title = text("guest_mode_success_title");
    options.message = remoteOrTranslated("guest_mode_success_msg");
    auto showing = showAndForget(m_context, std::move(options));
    co_await std::move(showing);
}

} // namespace velmor::app
