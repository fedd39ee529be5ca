#pragma once
// The points card's pure pieces: what a point plan costs, the texts of the two dropdowns,
// the checks made before a withdrawal, and the outcome dialogs of a refused redeem,
// withdrawal or agent application, each as data the share page shows.
#include "app/store/records/agent_status.h"
#include "app/store/records/plan.h"
#include "app/store/screens/my_plans_page_state.h"

#include <QString>

#include <optional>

namespace velmor::app {

// The reasons the service and the local checks give, compared exactly.
inline constexpr const char* kNotEnoughScore = "not enough score";
inline constexpr const char* kNotActiveAgent = "not active agent";
inline constexpr const char* kInvalidWithdrawalInfo = "invalid withdrawal info";
inline constexpr const char* kNotQualified = "not qualified";

// The points a plan costs: its price entry "points" read as an integer, divided by 10 and
// rounded down; none when the entry is missing or does not read.
[[nodiscard]] std::optional<qint64> planPointCost(const Plan& plan);
// The cost used by the confirmation and the check: 0 without a plan or a readable price.
[[nodiscard]] qint64 planPointCostOrZero(const std::optional<Plan>& plan);

// "point_count" for exactly one point, else "point_count_plural", with count.
[[nodiscard]] QString pointCountText(qint64 points, const TranslateFirst& translate);
// "plan_select_option" with name, device (empty below one device), count and points (empty
// without a readable price).
[[nodiscard]] QString planOptionText(const Plan& plan, const TranslateFirst& translate);
// "withdraw_select_option" with points, count and the amount in its currency as it comes.
[[nodiscard]] QString withdrawOptionText(const RedeemOption& option, const TranslateFirst& translate);

// The check before a withdrawal, first match wins: not an active agent, too few points for
// the option, no wallet address (blank counts as none). None: the withdrawal may go.
[[nodiscard]] std::optional<QString> withdrawalRefusal(const std::optional<AgentStatus>& agent, qint64 balance,
                                                       const std::optional<RedeemOption>& option);

// One outcome dialog: "warning" or "error", the title's key, the message as shown, and the
// label of the main button when the dialog has an action.
struct OutcomeDialog {
    QString type;
    QString titleKey;
    QString message;
    std::optional<QString> actionLabel;

    friend bool operator==(const OutcomeDialog&, const OutcomeDialog&) = default;
};

// What the main button of a refused withdrawal does.
enum class WithdrawFailureAction { None, ScrollToAgent, OpenAgentPage, ViewRules };

struct WithdrawFailure {
    OutcomeDialog dialog;
    WithdrawFailureAction action = WithdrawFailureAction::None;
};

[[nodiscard]] WithdrawFailure withdrawFailureFor(const QString& reason, const TranslateFirst& translate);
[[nodiscard]] OutcomeDialog redeemFailureFor(const QString& reason, const TranslateFirst& translate);
[[nodiscard]] OutcomeDialog agentApplyFailureFor(const QString& reason, const TranslateFirst& translate);

} // namespace velmor::app
