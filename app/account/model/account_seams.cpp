/*
 * Hooks live in one static; resetting assigns over it, keeping references valid.
 */
#include "app/account/model/account_seams.h"

namespace velmor::app {

AccountSeams& accountSeams()
{
    static AccountSeams seams;
    return seams;
}

void resetAccountSeams()
{
    accountSeams() = AccountSeams{};
}

} // namespace velmor::app
