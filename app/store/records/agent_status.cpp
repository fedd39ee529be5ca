/*
 * Fills the agent record and the withdrawal options from service maps, with empty texts and zeros
 * standing in for what is missing, and derives changed records by copying.
 */
#include "app/store/records/agent_status.h"

#include "app/store/records/record_fields.h"

namespace velmor::app {

namespace fields = store_fields;

AgentStatus AgentStatus::fromJson(const Json& map)
{
    AgentStatus record;
    record.id = fields::text(map, "id").value_or(QString());
    record.uid = fields::text(map, "uid").value_or(QString());
    record.email = fields::text(map, "email").value_or(QString());
    record.usdtWalletAddress = fields::text(map, "usdt_wallet_address").value_or(QString());
    record.status = fields::text(map, "status").value_or(QString());
    record.activatedAt = fields::text(map, "activated_at").value_or(QString());
    return record;
}

// An absent argument keeps the field, while an empty text counts as given and clears it. The id,
// uid and activation time carry over unchanged.
AgentStatus AgentStatus::copyWith(std::optional<QString> newEmail, std::optional<QString> newWalletAddress,
                                  std::optional<QString> newStatus) const
{
    AgentStatus copy = *this;
    if (newEmail)
        copy.email = std::move(*newEmail);
    if (newWalletAddress)
        copy.usdtWalletAddress = std::move(*newWalletAddress);
    if (newStatus)
        copy.status = std::move(*newStatus);
    return copy;
}

RedeemOption RedeemOption::fromJson(const Json& map)
{
    RedeemOption option;
    option.id = fields::text(map, "id").value_or(QString());
    option.points = fields::integer(map, "points").value_or(0);
    // "rmb" counts only when "amount" is absent or no integer: "abc" with rmb 500 gives 500, but
    // an amount of 0 with rmb 500 stays 0.
    option.amount = fields::integer(map, "amount").value_or(fields::integer(map, "rmb").value_or(0));
    option.currency = fields::text(map, "currency");
    return option;
}

} // namespace velmor::app
