#pragma once
// Both ends of the provider socket talk only to a peer of their own user.
#include <QtGlobal>

namespace velmor::standins {

// True when the peer of the connected Unix-domain socket `descriptor` runs as this
// process's effective user (SO_PEERCRED).
[[nodiscard]] bool peerIsSameUser(qintptr descriptor);

} // namespace velmor::standins
