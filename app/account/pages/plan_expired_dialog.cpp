/*
 * Builds the dialog for an expired plan and turns its answer into a route.
 * planExpiredDialogOptions picks guest or plan texts, planExpiredDialog shows the dialog and hands
 * back the raw answer, and followPlanExpiredAnswer takes that answer as a separate step and opens
 * the store or the share page.
 */
#include "app/account/pages/plan_expired_dialog.h"

#include "app/shell/router/open_route.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/dialog_view.h"

namespace velmor::app {
namespace {

QString firstOf(bool loggedIn, const char* guestKey, const char* planKey)
{
    // The guest key goes before the plan key, so a guest text without a translation falls back to
    // the plan text. A signed-in user's list holds the plan key alone.
    QStringList keys;
    if (!loggedIn)
        keys.append(QString::fromLatin1(guestKey));
    keys.append(QString::fromLatin1(planKey));
    const auto& first = shellSeams().translateFirst;
    // While the seam is unset the plan key itself is returned, to guests too, because it is last
    // in the list.
    return first ? first(keys) : keys.last();
}

} // namespace

// l10n-keys: plan_expired_title plan_expired_msg plan_expired_button guest_plan_expired_title
// l10n-keys: guest_plan_expired_msg guest_plan_expired_button share_and_earn
MessageDialogOptions planExpiredDialogOptions(bool loggedIn)
{
    MessageDialogOptions options;
    options.topImage = DialogView::noticeIcon();
    options.titleColor = QColor::fromRgba(0xFFFBC02Du);
    options.title = firstOf(loggedIn, "guest_plan_expired_title", "plan_expired_title");
    options.message = firstOf(loggedIn, "guest_plan_expired_msg", "plan_expired_msg");
    options.buttonLabel = firstOf(loggedIn, "guest_plan_expired_button", "plan_expired_button");
    options.fullWidthButton = true;
    const auto& first = shellSeams().translateFirst;
    const QString share = first ? first({QStringLiteral("share_and_earn")}) : QStringLiteral("share_and_earn");
    // The answer value must stay equal to the text followPlanExpiredAnswer compares with.
    QVariantMap button{{QStringLiteral("label"), share}, {QStringLiteral("answer"), QStringLiteral("share")}};
    options.extraButton = DialogView::file(QStringLiteral("DialogAnswerButton.qml"), std::move(button));
    return options;
}

QCoro::Task<RouteValue> planExpiredDialog(NavigationContext context, bool loggedIn)
{
    auto showing = showMessageDialog(std::move(context), planExpiredDialogOptions(loggedIn));
    RouteValue answer = co_await std::move(showing);
    co_return answer;
}

void followPlanExpiredAnswer(const RouteValue& answer, const NavigationContext& context)
{
    if (isConfirmed(answer)) {
        openRoute(QStringLiteral("store"), context);
        return;
    }
    // An answer that is neither a confirmation nor this text opens nothing.
    if (const QString* text = answer.text(); text && *text == QLatin1String("share"))
        openRoute(QStringLiteral("share"), context);
}

} // namespace velmor::app
