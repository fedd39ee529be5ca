#pragma once
// A store credit: a gift code that one user obtained and may pass on to another, as the
// service lists it. An immutable value; a change replaces the whole record.
#include "app/foundation/text/date_time.h"
#include "app/foundation/text/json.h"

#include <QString>

#include <optional>

namespace velmor::app {

struct StoreCredit {
    // The code; records are matched by it.
    QString number;
    // A text or a map from language code to text; null when absent.
    Json planName;
    // "enable", "used" or another word of the service.
    QString state;
    QString issuer;
    QString redeemer;
    // The poster's signature and message; none when not set (not the empty text).
    std::optional<QString> senderName;
    std::optional<QString> message;
    // Local time.
    std::optional<DateTime> time;
    std::optional<DateTime> redeemTime;
    std::optional<DateTime> expirationDate;

    // Never fails; keys it does not know are ignored, and a value that is no map gives the
    // empty record.
    [[nodiscard]] static StoreCredit fromJson(const Json& map);
    // "number", "plan_name", "state", "issuer", "redeemer" always; then "sender_name",
    // "message", "time", "redeem_time", "expiration_date" each only when set, dates as
    // ISO-8601 UTC texts ending in "Z".
    [[nodiscard]] Json toJson() const;

    // Not yet redeemed.
    [[nodiscard]] bool isEnabled() const { return state == QLatin1String("enable"); }
    [[nodiscard]] bool isUsed() const { return state == QLatin1String("used"); }

    // The same record with new poster texts, through its map form.
    [[nodiscard]] StoreCredit withPosterTexts(const QString& senderName, const QString& message) const;

    friend bool operator==(const StoreCredit&, const StoreCredit&) = default;
};

} // namespace velmor::app
