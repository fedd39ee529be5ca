/*
 * Keeps the options of the latest call and succeeds without contacting any service.
 */
#include "platform/local_hosted_service_core.h"

namespace velmor::platform {

QCoro::Task<bool> LocalHostedServiceCore::initializeApp(engine::plugins::HostedServiceOptions options)
{
    m_options = std::move(options);
    co_return true;
}

} // namespace velmor::platform
