/*
 * Builds the plan-expired dialog, shows it and acts on its answer. Title and message are looked up
 * while the options are built, whereas the button goes in as a key. The task completes with the
 * answer, which followPlanExpiredAnswer takes in a separate call; no state is kept here between
 * the two.
 */
#include "app/account/screens/plan_expired_dialog.h"

#include "app/connection/model/location_dialogs.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/dialog_view.h"

namespace velmor::app {
namespace {

// For a guest the lookup gets guestKey before planKey, so the plan text serves when the guest text
// has no translation. Without a translator the plan key itself is returned.
QString firstOf(bool loggedIn, const char* guestKey, const char* planKey)
{
    QStringList keys;
    if (!loggedIn)
        keys.append(QString::fromLatin1(guestKey));
    keys.append(QString::fromLatin1(planKey));
    const auto& first = shellSeams().translateFirst;
    return first ? first(keys) : keys.last();
}

} // namespace

// l10n-keys: plan_expired_title plan_expired_msg plan_expired_button guest_plan_expired_title
// l10n-keys: guest_plan_expired_msg guest_plan_expired_button share_and_earn
MessageDialogOptions planExpiredDialogOptions(bool loggedIn)
{
    // The button's key is the first of the two that has a translation.
    QString buttonKey = QStringLiteral("plan_expired_button");
    if (!loggedIn) {
        const auto& first = shellSeams().translateFirst;
        const QString guest = QStringLiteral("guest_plan_expired_button");
        // Equal results mean the guest key itself has the text; otherwise the lookup fell through
        // to the plan key, which then stays.
        if (first && first({guest, buttonKey}) == first({guest}))
            buttonKey = guest;
    }
    return shareAndEarnDialog(NavigationContext(), DialogView::noticeIcon(), QColor::fromRgba(kLocationRefusalAccent),
                              firstOf(loggedIn, "guest_plan_expired_title", "plan_expired_title"),
                              firstOf(loggedIn, "guest_plan_expired_msg", "plan_expired_msg"), buttonKey);
}

QCoro::Task<RouteValue> planExpiredDialog(NavigationContext context, bool loggedIn)
{
    auto showing = showMessageDialog(std::move(context), planExpiredDialogOptions(loggedIn));
    RouteValue answer = co_await std::move(showing);
    co_return answer;
}

void followPlanExpiredAnswer(const RouteValue& answer, const NavigationContext& context)
{
    showLocationUpgradeResult(context, answer);
}

} // namespace velmor::app
