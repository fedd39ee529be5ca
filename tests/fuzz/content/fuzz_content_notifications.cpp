// The configured notification list is any text the configuration holds. The selection
// either throws its own error kind or gives well-formed items and a map of flags; the id
// rule gives a value within its modulus for any text.
#include "app/content/model/notifications/notification_ids.h"
#include "app/content/model/notifications/notification_selection.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::app;
    if (size > 65536)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    for (const qint64 modulus : {qint64(1), qint64(7), kNotificationIdModulus}) {
        const qint64 id = notificationIdFromText(text, modulus);
        if (id < 0 || id >= modulus)
            __builtin_trap();
    }

    NotificationSelectionInput input;
    input.appVersion = QStringLiteral("2.0.0");
    input.nowMs = 1'700'000'000'000;
    input.audienceMatches = [](const QString& token) { return token == QLatin1String("free"); };
    try {
        const NotificationSelection selection =
            selectNotifications(text, Json::parse(R"({"1": false, "2": true})"), input);
        if (!selection.stored.is_object())
            __builtin_trap();
        for (const auto& entry : selection.stored) {
            if (!entry.is_boolean())
                __builtin_trap();
        }
        const auto textOrNull = [](const Json& value) { return value.is_null() || value.is_string(); };
        for (const Json& item : selection.items) {
            if (!item.at("notificationId").is_number_integer() || !textOrNull(item.at("title"))
                || !textOrNull(item.at("payload")) || !textOrNull(item.at("url")))
                __builtin_trap();
            if (item.contains("delay_time") && !item.at("delay_unit").is_string())
                __builtin_trap();
        }
    } catch (const NotificationListError& error) {
        if (error.position() < -1)
            __builtin_trap();
    }
    return 0;
}
