/*
 * Keeps the one process-wide service environment and, when it is set, hands the analytics options,
 * app key and debug-log choice on to their users.
 */
#include "app/foundation/services/service_environment.h"

#include "app/foundation/storage/app_encryption.h"
#include "app/foundation/telemetry/loggers.h"

namespace velmor::app {

namespace {

ServiceEnvironment& environmentState()
{
    static ServiceEnvironment instance;
    return instance;
}

} // namespace

void setServiceEnvironment(ServiceEnvironment environment)
{
    ServiceEnvironment& current = environmentState();
    current = std::move(environment);
    // The argument has been moved from, so everything below reads the stored environment.
    setAnalyticsOptionsValues(current.analyticsOptions);
    if (!current.appKey.isEmpty()) {
        setAppKey(current.appKey);
        addLogSecret(current.appKey);
    }
    if (current.developmentBuild)
        setDevelopmentBuild(*current.developmentBuild);
}

const ServiceEnvironment& serviceEnvironment()
{
    return environmentState();
}

} // namespace velmor::app
