#pragma once
// Creation and registration of the app's long-lived services, in their fixed order, with
// the start-up progress values and checkpoint codes of each step.
#include "app/foundation/services/package_information.h"
#include "app/foundation/services/service_environment.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/remote_log_service.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <stdexcept>

namespace velmor::app {

// A service that did not become ready within the bound.
class ServiceNotReady : public std::runtime_error {
public:
    explicit ServiceNotReady(const QString& code);
};

// Registers every service and completes when all are ready. Runs once in the start-up
// body and once in every background run; a second run registers every service anew except
// Preferences, which keeps its instance and is reloaded.
QCoro::Task<void> registerServices();

// Registers Preferences, or reloads the registered instance (with the platform re-read).
QCoro::Task<void> registerPreferences();

// Waits until the service is ready, then writes "ir " and the code to the production log.
// Throws ServiceNotReady after the readiness bound.
QCoro::Task<void> waitServiceReady(QString code, ServiceLocator::TypeKey service);
template <class T>
QCoro::Task<void> waitServiceReady(QString code)
{
    return waitServiceReady(std::move(code), ServiceLocator::keyOf<T>());
}

// The factories; each yields a working service and never fails.
QCoro::Task<std::shared_ptr<Preferences>> createPreferences();
QCoro::Task<std::shared_ptr<PackageInformation>> createPackageInformation();
QCoro::Task<std::shared_ptr<AnalyticsService>> createAnalyticsService();
[[nodiscard]] std::shared_ptr<SecureStore> createPlatformSecureStore();
QCoro::Task<std::shared_ptr<RemoteLogService>> createRemoteLogService();

// Starts the hosted analytics and push service for the running bundle id, at most once
// per process; a bundle id outside the options table runs without it.
QCoro::Task<void> initAnalyticsBackEnd();
[[nodiscard]] bool analyticsBackEndInitialized();

// Forgets the registrations, the Preferences instance and the analytics start, for tests.
void resetServicesForTesting();

} // namespace velmor::app
