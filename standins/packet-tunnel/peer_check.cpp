/*
 * Asks the kernel which user holds the other end of a socket; a negative descriptor, a failed
 * query or an answer of another size counts as no match.
 */
#include "standins/packet-tunnel/peer_check.h"

#include <sys/socket.h>
#include <unistd.h>

namespace velmor::standins {

bool peerIsSameUser(qintptr descriptor)
{
    if (descriptor < 0)
        return false;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof credentials)
        return false;
    return credentials.uid == geteuid();
}

} // namespace velmor::standins
