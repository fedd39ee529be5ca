#pragma once
// "/standin/outbox": the verification codes the account store has sent, for a person or a
// test walking a sign-up by hand. Only served when the service is started with it
// (velmor-service --outbox), unsigned, and only to loopback peers.
#include "standins/service/account_endpoints.h"
#include "standins/service/endpoint_module.h"

namespace velmor::standins {

class OutboxEndpoint final : public EndpointModule {
public:
    static constexpr const char* kPath = "/standin/outbox";

    explicit OutboxEndpoint(const AccountEndpoints& accounts) : m_accounts(accounts) {}

    [[nodiscard]] bool handles(const std::string& path, const std::string&) const override { return path == kPath; }
    [[nodiscard]] bool signedEndpoint(const std::string&) const override { return false; }
    // {"codes": [{contact, contact_type, purpose, code, sent_at}, ...]}, oldest first.
    [[nodiscard]] EndpointReply answer(const EndpointRequest& request) override;

private:
    const AccountEndpoints& m_accounts;
};

} // namespace velmor::standins
