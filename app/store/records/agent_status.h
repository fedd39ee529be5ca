#pragma once
// The agent programme's record of one user, as the agent calls answer it ("agent"), and
// one withdrawal option of the USDT payout. Immutable values.
#include "app/foundation/text/json.h"

#include <QString>

#include <optional>

namespace velmor::app {

struct AgentStatus {
    QString id;
    QString uid;
    // The contact e-mail.
    QString email;
    // Where USDT payouts go.
    QString usdtWalletAddress;
    // "active" for an active agent, "in_review" while the application is examined.
    QString status;
    QString activatedAt;

    // Every field the text form of its key ("id", "uid", "email", "usdt_wallet_address",
    // "status", "activated_at"), empty when absent or null; a value that is no map gives the
    // empty record.
    [[nodiscard]] static AgentStatus fromJson(const Json& map);

    // The same record with the fields that are given replaced.
    [[nodiscard]] AgentStatus copyWith(std::optional<QString> newEmail = std::nullopt,
                                       std::optional<QString> newWalletAddress = std::nullopt,
                                       std::optional<QString> newStatus = std::nullopt) const;

    [[nodiscard]] bool isActive() const { return status == QLatin1String("active"); }
    [[nodiscard]] bool isInReview() const { return status == QLatin1String("in_review"); }

    friend bool operator==(const AgentStatus&, const AgentStatus&) = default;
};

struct RedeemOption {
    QString id;
    // The points the option costs.
    qint64 points = 0;
    // In the currency's smallest unit as the service sends it.
    qint64 amount = 0;
    std::optional<QString> currency;

    // "id" as text ("" when absent); "points" read as an integer (0 when absent or not an
    // integer); "amount" read as an integer, else "rmb", else 0; "currency" as text.
    [[nodiscard]] static RedeemOption fromJson(const Json& map);

    // Options are the same option when their ids are; the other fields do not count.
    [[nodiscard]] bool equals(const RedeemOption& other) const { return id == other.id; }
};

} // namespace velmor::app
