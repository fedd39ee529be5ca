#pragma once
// Registers this installation with the service at every start: a new installation, an
// update of an earlier one, or neither, judged from the version record of the last
// successful registration (the preference "version", "<version>+<build>").
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmor::app {

class AnalyticsService;
class ApiClient;
class Preferences;

inline constexpr const char* kVersionRecordKey = "version";

// "new" without a record; "update" when the running version is newer than the recorded
// one, or else when both builds read as integers and the recorded one is smaller; none
// otherwise.
[[nodiscard]] std::optional<QString> registrationType(const std::optional<QString>& record, const QString& version,
                                                      const QString& build);

struct DeviceRegistration {
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<Preferences> preferences;
    // Looked up when the event is sent.
    std::function<std::shared_ptr<AnalyticsService>()> analytics;
    QString version;
    QString build;
    QString bundleId;
    // The platform's hardware UUID; it is sent as its MD5.
    QString hardwareUuid;
};

// The registration with the services of the locator and the app context's identity.
[[nodiscard]] DeviceRegistration deviceRegistrationFor(std::shared_ptr<ApiClient> api);

// Never fails: every error is dropped and leaves the record as it was.
QCoro::Task<void> registerDevice(std::shared_ptr<ApiClient> api);
QCoro::Task<void> registerDevice(DeviceRegistration registration);

} // namespace velmor::app
