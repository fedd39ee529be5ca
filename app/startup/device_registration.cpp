/*
 * Reports this installation to the service and remembers which version was last reported. The
 * stored record is compared with the running version and build to choose the registration type,
 * which goes out with the bundle id and the hashed hardware id. Only an accepted reply lets the
 * record advance, and only an advanced record leads to the analytics event. A failed attempt
 * therefore leaves the old record, and the next start works out its type from it again.
 */
#include "app/startup/device_registration.h"

#include "app/foundation/async/async_error.h"
#include "app/shell/desktop/app_context.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/loggers.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_paths.h"
#include "app/foundation/transport/request_signing.h"
#include "app/foundation/text/version_text.h"

namespace velmor::app {

std::optional<QString> registrationType(const std::optional<QString>& record, const QString& version,
                                        const QString& build)
{
    if (!record)
        return QStringLiteral("new");
    // "2.3.0+45" splits into version "2.3.0" and build "45". A record without "+" is all version,
    // and its empty build skips the build comparison.
    const qsizetype plus = record->indexOf(QLatin1Char('+'));
    const QString storedVersion = plus < 0 ? *record : record->left(plus);
    const QString storedBuild = plus < 0 ? QString() : record->mid(plus + 1);
    if (isNewerVersion(version, storedVersion))
        return QStringLiteral("update");
    if (!storedBuild.isEmpty()) {
        // Builds are compared as numbers, so 9 counts as older than 10, which a text comparison
        // would reverse. If either does not parse, the build decides nothing.
        const std::optional<qint64> stored = parseInteger(storedBuild);
        const std::optional<qint64> running = parseInteger(build);
        if (stored && running && *stored < *running)
            return QStringLiteral("update");
    }
    return std::nullopt;
}

// The preferences are resolved here, at once, while the analytics service stays behind a callback.
DeviceRegistration deviceRegistrationFor(std::shared_ptr<ApiClient> api)
{
    DeviceRegistration registration;
    registration.api = std::move(api);
    registration.preferences = serviceLocator().get<Preferences>();
    registration.analytics = [] { return serviceLocator().get<AnalyticsService>(); };
    registration.version = AppContext::version();
    registration.build = AppContext::build();
    registration.bundleId = AppContext::bundleId();
    registration.hardwareUuid = AppContext::systemGuid();
    return registration;
}

// Not a coroutine itself: it gathers the dependencies during the call and hands back the other
// overload's task.
QCoro::Task<void> registerDevice(std::shared_ptr<ApiClient> api)
{
    return registerDevice(deviceRegistrationFor(std::move(api)));
}

QCoro::Task<void> registerDevice(DeviceRegistration registration)
{
    try {
        if (!registration.api || !registration.preferences)
            co_return;
        // Read before the request and kept, because both the type and the later comparison need
        // the record as it was before this start.
        const std::optional<QString> record = registration.preferences->getString(QString::fromLatin1(kVersionRecordKey));
        const std::optional<QString> type = registrationType(record, registration.version, registration.build);

        Json body = Json::object();
        body["bundleId"] = toUtf8String(registration.bundleId);
        body["uuid"] = toUtf8String(md5Hex(registration.hardwareUuid));
        // When the type is none the field is left out of the body, not sent empty.
        if (type)
            body["type"] = toUtf8String(*type);

        RequestOptions options;
        options.body = std::move(body);
        options.protocol = QStringLiteral("post");
        const QString path =
            chooseApiPath(QStringLiteral("/api/v2/device/register"), QStringLiteral("/api/v3/device/register"));
        auto sending = registration.api->request(path, std::move(options));
        const ReplyEnvelope reply = co_await std::move(sending);
        // A reply that is not an object, or that holds "error", counts as a refusal and must not
        // touch the record.
        if (!reply.is_object() || reply.contains("error"))
            co_return;

        const QString running = registration.version + QLatin1Char('+') + registration.build;
        // Same version and build as recorded: the service has been told, but there is nothing to
        // store and no event to send.
        if (record == running)
            co_return;
        // Stored before the event is logged, so a failed write also means no event, and a failed
        // event does not undo the record.
        auto storing = registration.preferences->setString(QString::fromLatin1(kVersionRecordKey), running);
        co_await std::move(storing);
        // Without a type (a downgrade, or a record of another form) the suffix says "none".
        const QString suffix = type.value_or(QStringLiteral("none"));
        // An empty callback or a null service skips the event only; the registration stands.
        if (const auto analytics = registration.analytics ? registration.analytics() : nullptr)
            co_await analytics->logEvent(QStringLiteral("first_open_hub_connected_") + suffix);
    } catch (...) {
        logDebug(QStringLiteral("Device registration failed: ") + describeException(std::current_exception()));
    }
}

} // namespace velmor::app
