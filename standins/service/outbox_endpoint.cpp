/*
 * Answers loopback peers with the accounts' outbox as JSON and other peers with a 403.
 */
#include "standins/service/outbox_endpoint.h"

namespace velmor::standins {

EndpointReply OutboxEndpoint::answer(const EndpointRequest& request)
{
    const std::string& peer = request.remoteAddress;
    // A dual-stack socket reports IPv4 loopback peers in the "::ffff:127." form.
    const bool loopback = peer == "::1" || peer.rfind("127.", 0) == 0 || peer.rfind("::ffff:127.", 0) == 0;
    if (!loopback)
        return EndpointReply::json(nlohmann::ordered_json{{"reason", "loopback only"}}, 403);
    return EndpointReply::json(nlohmann::ordered_json{{"codes", m_accounts.outboxJson()}});
}

} // namespace velmor::standins
