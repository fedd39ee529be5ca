/*
 * Fills the start-up and recovery seams with functions bound to this access model, then hands the
 * model to the store screens.
 */
#include "app/main/store_hooks.h"

#include "app/recovery/recovery_seams.h"
#include "app/startup/startup_seams.h"
#include "app/store/model/access_model.h"
#include "app/store/model/check_in.h"
#include "app/store/model/store_model.h"
#include "app/store/screens/store_screens_install.h"

#include <QPointer>

namespace velmor::app {

void installStoreHooks(AccessModel& accesses)
{
    // These hooks can outlive the model: a QPointer turns null when the model is destroyed, where
    // a captured reference would dangle.
    QPointer<AccessModel> model(&accesses);
    startupSeams().loadAccesses = [model](QString token, std::chrono::milliseconds timeout) {
        return loadAccessesOf(model, std::move(token), timeout);
    };
    recoverySeams().loadAccesses = [model](QString token) { return loadAccessesOf(model, std::move(token)); };
    // The identity switch asks for the check-in counters after its status refresh.
    recoverySeams().refreshCheckInStatus = [] { return checkInStatus(appUserModel()); };
    installStoreScreens(accesses);
}

} // namespace velmor::app
