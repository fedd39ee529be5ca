/*
 * Turns point plans, redeem options and refusal reasons into costs, option texts and dialog data.
 * The functions keep no state: wording goes through the translate callback the caller hands in,
 * and both option texts phrase their points with pointCountText. A withdrawal is first checked by
 * withdrawalRefusal, whose reason string can go to withdrawFailureFor to pick the dialog and its
 * button action. Both sides use the same constants, so a changed reason text has to reach the
 * service's answers as well.
 */
#include "app/store/screens/share_points.h"

#include "app/foundation/models/formatters.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"

namespace velmor::app {

std::optional<qint64> planPointCost(const Plan& plan)
{
    if (!plan.price.is_object())
        return std::nullopt;
    const std::optional<QString> text = textOfKey(plan.price, "points");
    if (!text)
        return std::nullopt;
    const std::optional<qint64> points = parseInteger(*text);
    if (!points)
        return std::nullopt;
    // Floor, also for a negative price.
    qint64 cost = *points / 10;
    // Integer division truncates toward zero, so a negative price with a remainder needs one more
    // step down: 25 gives 2, -20 gives -2, and -25 gives -2 with remainder -5, hence -3.
    if (*points % 10 != 0 && *points < 0)
        --cost;
    return cost;
}

qint64 planPointCostOrZero(const std::optional<Plan>& plan)
{
    // A missing plan, an unreadable price and a real cost of 0 all come out as 0 here; call
    // planPointCost where the difference matters.
    return plan ? planPointCost(*plan).value_or(0) : 0;
}

QString pointCountText(qint64 points, const TranslateFirst& translate)
{
    PlaceholderValues args;
    args.insert(QStringLiteral("count"), QString::number(points));
    // Only exactly 1 takes the singular; 0 and negative counts take the plural key.
    return translate({points == 1 ? QStringLiteral("point_count") : QStringLiteral("point_count_plural")}, args);
}

QString planOptionText(const Plan& plan, const TranslateFirst& translate)
{
    const std::optional<qint64> cost = planPointCost(plan);
    // A cost of 0 still gives a text, the plural with count 0; only an unreadable price leaves it
    // empty.
    const QString pointsText = cost ? pointCountText(*cost, translate) : QString();
    PlaceholderValues args;
    args.insert(QStringLiteral("name"), plan.displayName());
    // Only the device phrase is dropped below 1; "count" still carries the raw number, such as 0.
    args.insert(QStringLiteral("device"), plan.link < 1 ? QString() : devicesLine(plan.link, translate));
    args.insert(QStringLiteral("count"), QString::number(plan.link));
    args.insert(QStringLiteral("points"), pointsText);
    return translate({QStringLiteral("plan_select_option")}, args);
}

QString withdrawOptionText(const RedeemOption& option, const TranslateFirst& translate)
{
    PlaceholderValues args;
    // "points" is the finished phrase and "count" the bare number, so a translation can use either
    // one.
    args.insert(QStringLiteral("points"), pointCountText(option.points, translate));
    args.insert(QStringLiteral("count"), QString::number(option.points));
    args.insert(QStringLiteral("amount"), formatCurrency(static_cast<double>(option.amount), option.currency));
    return translate({QStringLiteral("withdraw_select_option")}, args);
}

std::optional<QString> withdrawalRefusal(const std::optional<AgentStatus>& agent, qint64 balance,
                                         const std::optional<RedeemOption>& option)
{
    // This test comes first so that a user who is no active agent gets that reason even when the
    // balance is short too. It also guards the dereference of agent further down.
    if (!agent || !agent->isActive())
        return QString::fromLatin1(kNotActiveAgent);
    // Having exactly the option's points is enough: 100 against 100 passes, 99 is refused. Without
    // an option the limit is 0, so only a negative balance is refused here.
    if (balance < (option ? option->points : 0))
        return QString::fromLatin1(kNotEnoughScore);
    if (agent->usdtWalletAddress.trimmed().isEmpty())
        return QString::fromLatin1(kInvalidWithdrawalInfo);
    return std::nullopt;
}

// l10n-keys: withdraw_failed, point_insufficient_title, not_active_agent_msg, become_agent_btn
// l10n-keys: invalid_withdrawal_info_msg, agent_page_btn, not_qualified_msg, view_rules_btn
WithdrawFailure withdrawFailureFor(const QString& reason, const TranslateFirst& translate)
{
    const auto text = [&translate](const char* key) { return translate({QString::fromLatin1(key)}, {}); };
    // The title stays an untranslated key, unlike the message and button label, which are
    // translated here.
    const QString failed = QStringLiteral("withdraw_failed");
    if (reason == QLatin1String(kNotActiveAgent))
        return {{QStringLiteral("error"), failed, text("not_active_agent_msg"), text("become_agent_btn")},
                WithdrawFailureAction::ScrollToAgent};
    // The withdrawal's own wording is listed before the shared one, since the order of the keys is
    // their preference.
    if (reason == QLatin1String(kNotEnoughScore))
        return {{QStringLiteral("warning"), QStringLiteral("point_insufficient_title"),
                 translate({QStringLiteral("withdraw_point_insufficient_msg"), QStringLiteral("point_insufficient_msg")}, {}),
                 std::nullopt},
                WithdrawFailureAction::None};
    if (reason == QLatin1String(kInvalidWithdrawalInfo))
        return {{QStringLiteral("error"), failed, text("invalid_withdrawal_info_msg"), text("agent_page_btn")},
                WithdrawFailureAction::OpenAgentPage};
    if (reason == QLatin1String(kNotQualified))
        return {{QStringLiteral("error"), failed, text("not_qualified_msg"), text("view_rules_btn")},
                WithdrawFailureAction::ViewRules};
    // An unrecognised reason becomes the message exactly as it came, untranslated and without a
    // button.
    return {{QStringLiteral("error"), failed, reason, std::nullopt}, WithdrawFailureAction::None};
}

// l10n-keys: redeem_failed
OutcomeDialog redeemFailureFor(const QString& reason, const TranslateFirst& translate)
{
    // Same title and shared fallback text as for a withdrawal, but with its own first key.
    if (reason == QLatin1String(kNotEnoughScore))
        return {QStringLiteral("warning"), QStringLiteral("point_insufficient_title"),
                translate({QStringLiteral("redeem_point_insufficient_msg"), QStringLiteral("point_insufficient_msg")}, {}),
                std::nullopt};
    return {QStringLiteral("error"), QStringLiteral("redeem_failed"), reason, std::nullopt};
}

// l10n-keys: agent_apply_failed_title
OutcomeDialog agentApplyFailureFor(const QString& reason, const TranslateFirst& translate)
{
    if (reason == QLatin1String(kNotEnoughScore))
        return {QStringLiteral("warning"), QStringLiteral("point_insufficient_title"),
                translate({QStringLiteral("agent_point_insufficient_msg"), QStringLiteral("point_insufficient_msg")}, {}),
                std::nullopt};
    // Unlike the withdrawal dialog for this reason, no button label is set.
    if (reason == QLatin1String(kInvalidWithdrawalInfo))
        return {QStringLiteral("error"), QStringLiteral("agent_apply_failed_title"),
                translate({QStringLiteral("invalid_withdrawal_info_msg")}, {}), std::nullopt};
    return {QStringLiteral("error"), QStringLiteral("agent_apply_failed_title"), reason, std::nullopt};
}

} // namespace velmor::app
