#pragma once
// The remaining data of the signed-in session as the home screen, the remaining-time card
// and the start-up's out-of-data check show and test it.
#include "app/account/model/user.h"

#include <QString>

#include <optional>

namespace velmor::app {

class UserModel;

// The remaining data of a session as text: "0 B" without one, "∞" when the plan's traffic
// is unlimited, formatBytes of the bytes left when above 0, else "0 B".
[[nodiscard]] QString remainingDataText(const std::optional<User>& session);
[[nodiscard]] QString remainingDataText(const UserModel* model);

} // namespace velmor::app
