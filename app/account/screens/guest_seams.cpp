/*
 * Keeps the guest hooks in one object, built on first use.
 */
#include "app/account/screens/guest_seams.h"

namespace velmor::app {

GuestSeams& guestSeams()
{
    static GuestSeams seams;
    return seams;
}

void resetGuestSeams()
{
    guestSeams() = GuestSeams{};
}

} // namespace velmor::app
