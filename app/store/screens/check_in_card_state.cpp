/*
 * Drives the check-in card: it mirrors the account's counters, derives the texts and look from
 * them, and carries a tap through to a result dialog. A tap passes the account check, takes the
 * busy action, loads the remote configuration and only then asks for the check-in. Success and
 * refusal both write the reply's limits to the user model before texts are built from it. Because
 * the card can vanish during any wait, coroutines keep guarded pointers and copies of the hooks
 * they need afterwards.
 */
#include "app/store/screens/check_in_card_state.h"

#include "app/connection/model/location_dialogs.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/text/config_values.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/button_styles.h"
#include "app/shell/style/material_icons.h"
#include "app/shell/views/dialog_view.h"
#include "app/store/model/check_in.h"
#include "app/store/model/store_seams.h"

#include <QPointer>

#include <cmath>
#include <memory>

namespace velmor::app {

namespace {

constexpr QRgb kWarningAccent = 0xFFFBC02Du;
constexpr QRgb kErrorAccent = 0xFFF44336u;

// An unknown counter becomes -1, which keeps it apart from a real 0.
qint64 counterOf(const std::optional<qint64>& value)
{
    return value.value_or(-1);
}

// Unlike the -1 above, an unknown number is empty here, so it never shows up as "-1" in a message.
QString optionalNumber(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : QString();
}

// The data map a failed check-in carries: the refusal's reply, or the error map.
std::optional<Json> failureData(const std::exception_ptr& error)
{
    // Rethrowing is the way to learn the type behind an exception pointer. Other exception types,
    // a null pointer and an error that is no map all end as "no data", so callers need no handling
    // of their own.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ApiException& failure) {
        if (failure.error() && failure.error()->is_object())
            return failure.error();
    } catch (...) {
    }
    return std::nullopt;
}

QString textAt(const std::optional<Json>& data, const char* key)
{
    if (!data)
        return QString();
    return textOfKey(*data, key).value_or(QString());
}

} // namespace

QString translateOfApp(const QStringList& keys, const PlaceholderValues& args, const std::optional<QString>& defaultText)
{
    if (const LocaleModel* locale = appLocaleModel()) {
        TranslateOptions options;
        options.args = args;
        options.defaultText = defaultText;
        return locale->translateFirst(keys, options);
    }
    // Without a locale model the default text is used, else the last key, so the caller still gets
    // something to show.
    return defaultText.value_or(keys.isEmpty() ? QString() : keys.back());
}

QCoro::Task<RouteValue> askOnRootNavigator(MessageDialogOptions options)
{
    const std::optional<NavigationContext> context = rootNavigatorKey().currentContext();
    // With no root navigator nothing is shown and the caller receives an empty answer, as it must
    // be ready for one.
    if (!context)
        co_return RouteValue();
    auto showing = showMessageDialog(*context, std::move(options));
    RouteValue answer = co_await std::move(showing);
    co_return answer;
}

void showLocationUpgradeResultOnRoot(const RouteValue& answer)
{
    if (const std::optional<NavigationContext> context = rootNavigatorKey().currentContext())
        showLocationUpgradeResult(*context, answer);
}

QVariantMap cardLookMap(bool checkedIn, bool focused)
{
    const BrandStyle& style = currentBrandStyle();
    const ButtonStyle buttonStyle = checkedIn ? checkedInCardDecoration(style) : brandCardDecoration(style);
    // Only focus varies here; the other two button states are fixed to false.
    const ButtonLook look = buttonStyle.resolve(ButtonStates{focused, false, false});
    const bool stadium = look.shape.kind == ButtonShape::Kind::Stadium;
    const QMarginsF padding = look.padding.value_or(QMarginsF());
    return {
        {QStringLiteral("fill"), look.fill},
        {QStringLiteral("borderColor"), look.outline.color},
        {QStringLiteral("borderWidth"), look.outline.width},
        {QStringLiteral("stadium"), stadium},
        {QStringLiteral("radius"), stadium ? -1.0 : look.shape.radius},
        {QStringLiteral("minHeight"), look.minimumSize.height()},
        {QStringLiteral("paddingLeft"), padding.left()},
        {QStringLiteral("paddingTop"), padding.top()},
        {QStringLiteral("paddingRight"), padding.right()},
        {QStringLiteral("paddingBottom"), padding.bottom()},
    };
}

CheckInCardState::CheckInCardState(Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_deps(std::move(dependencies))
{
    // Completes the progress hooks first, because the busy action takes copies of them on the next
    // line.
    fillProgressHooks(m_deps.showProgress, m_deps.dismissProgress);
    m_action = BusyAction({m_deps.showProgress, m_deps.dismissProgress}, [this] { emit changed(); });
    if (UserModel* user = m_deps.userModel())
        addListener(connect(user, &UserModel::changed, this, &CheckInCardState::onDependenciesChanged));
    // Reads the counters now; the signal connected above only covers later changes.
    onDependenciesChanged();
}

CheckInCardState::~CheckInCardState()
{
    // The progress display is not touched here: a check-in still waiting dismisses it through its
    // own copy of the hook.
    dispose();
}

void CheckInCardState::onDependenciesChanged()
{
    const UserModel* user = m_deps.userModel();
    // The two branches differ in type, so the result is a temporary optional that the reference
    // keeps alive to the end of the method.
    const std::optional<User>& session = user ? user->session() : std::nullopt;
    // Without a session both counters go back to -1, so one account's numbers do not linger after
    // it is gone.
    m_count = session ? counterOf(session->checkedInCount) : -1;
    m_limit = session ? counterOf(session->checkInLimit) : -1;
    emit changed();
}

QString CheckInCardState::text(const QString& key, const PlaceholderValues& args) const
{
    return m_deps.translate({key}, args, std::nullopt);
}

PlaceholderValues CheckInCardState::counterArgs() const
{
    // Reads the model instead of the card's own counters, so that a missing value turns into an
    // empty text.
    const UserModel* user = m_deps.userModel();
    const std::optional<User>& session = user ? user->session() : std::nullopt;
    PlaceholderValues args;
    args.insert(QStringLiteral("checkedInCount"), session ? optionalNumber(session->checkedInCount) : QString());
    args.insert(QStringLiteral("checkInLimit"), session ? optionalNumber(session->checkInLimit) : QString());
    return args;
}

// l10n-keys: check_in, checkin_count_status
QString CheckInCardState::label() const
{
    return text(QStringLiteral("check_in"));
}

QString CheckInCardState::statusLine() const
{
    // Unknown counters are -1, so this hides the line for them and also for a count or limit of 0.
    if (m_count < 1 || m_limit < 1)
        return QString();
    const QString count = QString::number(m_count);
    const QString limit = QString::number(m_limit);
    PlaceholderValues args;
    args.insert(QStringLiteral("checkedin_count"), count);
    args.insert(QStringLiteral("checkin_limit"), limit);
    // With count 3 and limit 7 the fallback for a missing translation is "3/7".
    return m_deps.translate({QStringLiteral("checkin_count_status")}, args, count + QLatin1Char('/') + limit);
}

bool CheckInCardState::iconAbove() const
{
    return currentBrandStyle().isBrello();
}

void CheckInCardState::setFocused(bool focused)
{
    // Signals only on a real change, since each signal makes the bound look and colours be read
    // again.
    if (m_focused == focused)
        return;
    m_focused = focused;
    emit changed();
}

QVariantMap CheckInCardState::look() const
{
    return cardLookMap(checkedIn(), m_focused);
}

QColor CheckInCardState::textColor() const
{
    // Focus is tested first, so a focused card has black text whether or not it is checked in.
    if (m_focused)
        return QColor::fromRgba(0xFF000000u);
    // Checked in, the card is filled with the accent.
    if (checkedIn())
        return currentBrandStyle().onAccentTextColor();
    return currentBrandStyle().foregroundColor();
}

void CheckInCardState::onTap()
{
    // The placement is requested on every tap, even one that then stops at the account check or at
    // the busy action.
    storeSeams().showPlacementAd(QStringLiteral("checkin"));
    spawn(checkIn());
}

QCoro::Task<void> CheckInCardState::checkIn()
{
    UserModel* user = m_deps.userModel();
    // Stops before the busy action begins, so there is no progress display to take down on this
    // path.
    if (!user || !user->isLoggedIn()) {
        m_deps.requireAccount();
        co_return;
    }
    // Copied while the card surely exists; the last line of this coroutine needs it even if the
    // card has been destroyed.
    const std::function<void()> dismissProgress = m_deps.dismissProgress;
    // A refused begin ends the tap before anything is loaded, which keeps a second tap from
    // starting a parallel check-in.
    if (!m_action.begin())
        co_return;
    // The configuration load gives control back to the event loop, and card and user model may
    // each be gone when it resumes. From here on the card is reached through this pointer only.
    QPointer<CheckInCardState> self(this);
    QPointer<UserModel> account(user);
    auto loading = m_deps.loadRemoteConfig();
    co_await std::move(loading);
    if (self && self->mounted() && account) {
        // Asked after the load, so that the switch reflects the configuration just fetched.
        if (isTruthy(self->m_deps.remoteValue(QStringLiteral("checkin_status")))) {
            auto checking = self->m_deps.checkIn(
                *account,
                [self](std::exception_ptr error) {
                    if (self)
                        self->onCheckInFailed(error);
                },
                self->m_action.doneCallback(),
                [self](const Json& reply) {
                    if (self)
                        self->onCheckedIn(reply);
                });
            co_await std::move(checking);
        } else {
            // No check-in call was made, so no done callback will arrive; the busy action has to
            // be ended by hand.
            self->m_action.end();
            self->showCheckInOff();
        }
    }
    // Runs on both branches and also when the card or account has vanished, so it uses the local
    // copy and no member.
    dismissProgress();
}

// l10n-keys: checkin_success_title, checkin_success_with_count_msg, checkin_success_msg
void CheckInCardState::onCheckedIn(const Json& reply)
{
    UserModel* user = m_deps.userModel();
    if (user) {
        if (user->isNewUser())
            user->setNewUser(false);
        // The limits must reach the model before the refresh and the message arguments below,
        // which both read them from there.
        applyCheckInLimits(*user, reply);
    }
    onDependenciesChanged();
    const PlaceholderValues args = counterArgs();
    // A count of 3 or 0 selects the message with the count; only an absent count, an empty text
    // here, selects the plain one.
    const QString key = args.value(QStringLiteral("checkedInCount")).isEmpty()
        ? QStringLiteral("checkin_success_msg")
        : QStringLiteral("checkin_success_with_count_msg");
    MessageDialogOptions options;
    options.topImage = DialogView::icon(iconNamed("check_circle"), 60, currentBrandStyle().accentColor());
    options.title = text(QStringLiteral("checkin_success_title"));
    options.message = text(key, args);
    // The dialog runs on its own, so the event below is logged without waiting for the user to
    // close it.
    spawn(m_deps.showDialog(std::move(options)));
    // Success is logged as value 1, while the failure path logs 0 with a type.
    m_deps.logEvent(QStringLiteral("check_in"), Json{{"value", 1}});
}

// l10n-keys: checkin_failed_title, checkin_not_needed_title, checkin_not_needed_msg
// l10n-keys: checked_in_title, checked_in_msg
void CheckInCardState::onCheckInFailed(std::exception_ptr error)
{
    // Starts as a plain error; the two known refusals below turn it into a warning with texts of
    // their own.
    Kind kind = Kind::Error;
    QStringList titleKeys{QStringLiteral("checkin_failed_title")};
    QString message;
    std::optional<QString> eventType;

    const std::optional<Json> data = failureData(error);
    // Both texts are empty when the failure carried no data map, which leads to the last branch.
    const QString reason = textAt(data, "reason");
    QString errorKey = textAt(data, "error_key");
    std::optional<DateTime> next;
    if (data) {
        if (const auto it = data->find("next_available_checkin_time"); it != data->end())
            next = checkInDate(*it);
    }
    UserModel* user = m_deps.userModel();
    // A refusal can carry limits too, so they are applied before the message arguments are read
    // from the model.
    if (user)
        applyCheckInLimits(*user, data);
    // Without a usable next time the keys formed from the error key do not apply, and the
    // time placeholder is left empty.
    QString nextText;
    // Converted to local time, as the text is meant for the user.
    if (next)
        nextText = next->toLocal().toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    else
        errorKey.clear();

    if (reason == QLatin1String("not access")) {
        kind = Kind::Warning;
        titleKeys = {QStringLiteral("checkin_not_needed_title")};
        message = text(QStringLiteral("checkin_not_needed_msg"));
        eventType = QStringLiteral("not needed");
    } else if (reason == QLatin1String("already checkin")) {
        kind = Kind::Warning;
        // An error key "abc" tries "abc_checked_in_title" before the general title. With the key
        // cleared the first name is just "_checked_in_title", and the lookup moves on to the
        // general one if that has no translation.
        titleKeys = {errorKey + QStringLiteral("_checked_in_title"), QStringLiteral("checked_in_title")};
        PlaceholderValues args = counterArgs();
        args.insert(QStringLiteral("next_available_checkin_time"), nextText);
        message = m_deps.translate({errorKey + QStringLiteral("_checked_in_msg"), QStringLiteral("checked_in_msg")},
                                   args, std::nullopt);
        eventType = QStringLiteral("checked in");
        // Brings the card in line with the limits applied above before the dialog opens.
        onDependenciesChanged();
    } else {
        // An unrecognised reason is shown as it came, and is empty when there was none.
        message = reason;
    }

    spawn(showResultDialog(kind, std::move(titleKeys), std::move(message)));
    Json parameters{{"value", 0}};
    // The type is null for failures other than the two known refusals, so the entry is present in
    // each failure event.
    parameters["type"] = eventType ? Json(toUtf8String(*eventType)) : Json(nullptr);
    m_deps.logEvent(QStringLiteral("check_in"), std::move(parameters));
}

// l10n-keys: menu_plan
QCoro::Task<void> CheckInCardState::showResultDialog(Kind kind, QStringList titleKeys, QString message)
{
    const bool warning = kind == Kind::Warning;
    // Copied before the wait, because the card may be destroyed while the dialog is open; no
    // member is used after it.
    const std::function<void(const RouteValue&)> follow = m_deps.followResult;
    MessageDialogOptions options = shareAndEarnDialog(
        NavigationContext(), warning ? DialogView::noticeIcon() : DialogView::errorImage(),
        QColor::fromRgba(warning ? kWarningAccent : kErrorAccent), m_deps.translate(titleKeys, {}, std::nullopt),
        std::move(message), QStringLiteral("menu_plan"));
    auto showing = m_deps.showDialog(std::move(options));
    const RouteValue answer = co_await std::move(showing);
    follow(answer);
}

// l10n-keys: checkin_off_title, checkin_off_msg
void CheckInCardState::showCheckInOff()
{
    MessageDialogOptions options;
    options.topImage = DialogView::errorImage();
    options.titleColor = QColor::fromRgba(kErrorAccent);
    options.title = text(QStringLiteral("checkin_off_title"));
    const std::optional<QString> remote = m_deps.remoteValue(QStringLiteral("checkin_off_msg"));
    // A text set in the remote configuration wins; an absent or empty one falls back to the
    // translation under the same name.
    options.message = remote && !remote->isEmpty() ? *remote : text(QStringLiteral("checkin_off_msg"));
    spawn(m_deps.showDialog(std::move(options)));
}

} // namespace velmor::app
