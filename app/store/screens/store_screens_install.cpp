#include "app/store/screens/store_screens_install.h"

#include "app/account/model/user_model.h"
#include "app/connection/screens/screen_seams.h"
#include "app/shell/screens/menu_seams.h"
#include "app/store/model/access_model.h"

#include <QPointer>

namespace velmor::app {

void installStoreScreens(AccessModel& accesses)
{
    QPointer<AccessModel> model(&accesses);
    menuSeams().currentPlanDeviceLimit = []() -> std::optional<qint64> {
        const UserModel* user = appUserModel();
        if (!user || !user->session() || !user->session()->currentAccess)
            return std::nullopt;
        return user->session()->currentAccess->link;
    };
    connectionScreenSeams().enabledAccessCount = [model]() -> std::optional<int> {
        if (!model)
            return std::nullopt;
        return static_cast<int>(model->enabledAccesses().size());
    };
}

} // namespace velmor::app
