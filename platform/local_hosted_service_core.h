#pragma once

#include <optional>

#include "velmor/engine/plugins/hosted_service_core.h"

namespace velmor::platform {

// Start-up of the hosted service, which does not exist here: it remembers the options and
// reports the default application as running, so the analytics recorder is used.
class LocalHostedServiceCore final : public engine::plugins::HostedServiceCore {
public:
    QCoro::Task<bool> initializeApp(engine::plugins::HostedServiceOptions options) override;
    [[nodiscard]] bool isInitialized() const override { return m_options.has_value(); }
    [[nodiscard]] const std::optional<engine::plugins::HostedServiceOptions>& options() const { return m_options; }

private:
    std::optional<engine::plugins::HostedServiceOptions> m_options;
};

} // namespace velmor::platform
