#pragma once
// One plan the user has bought: an order with its state, its payment and its remaining
// time. Filled from an access map of the service (an item of "accesses", the "access" or
// "upgrade_access" of an order reply) or from its own toJson form; filling never fails.
#include "app/foundation/text/date_time.h"
#include "app/foundation/text/json.h"

#include <QString>

#include <optional>

namespace velmor::app {

struct Access {
    // The app id the order belongs to.
    std::optional<QString> app;
    // The order id.
    std::optional<QString> oid;
    // The plan id.
    std::optional<QString> pid;
    // A text or a map from language code to text; null when absent.
    Json name;
    // The user class of this plan.
    std::optional<QString> type;
    // Lower-cased: "enable", "disable", "paying", "timeout".
    std::optional<QString> state;
    std::optional<QString> payno;
    std::optional<DateTime> paytime;
    // The amounts paid per currency; none when the service's text was no JSON object.
    std::optional<Json> payamount;
    // Hundredths of CNY paid.
    qint64 rmb = 0;
    // Minutes.
    qint64 time = 0;
    std::optional<DateTime> end;
    // Whole seconds from the filling to end; 0 without end or when less than a second is left.
    qint64 secondsLeft = 0;
    qint64 flow = 0;
    // Devices.
    qint64 link = 0;
    // The link (or USDT address) an order still being paid is paid at; none otherwise.
    std::optional<QString> payurl;

    [[nodiscard]] static Access fromJson(const Json& map);
    // The 14 entries in their fixed order: instants as ISO-8601 UTC texts, payamount as its
    // JSON text, null for what is absent; then "payurl", only when there is one.
    // secondsLeft is not written.
    [[nodiscard]] Json toJson() const;
    // "Order " and the text form of toJson(), for logs.
    [[nodiscard]] QString toString() const;
    // The name for the current language.
    [[nodiscard]] QString displayName() const;
};

} // namespace velmor::app
