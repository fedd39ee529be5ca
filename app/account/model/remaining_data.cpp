/*
 * Turns the remaining traffic of a session into display text; the overload for a model passes its
 * session to the other one, so both follow the same rules.
 */
#include "app/account/model/remaining_data.h"

#include "app/account/model/user_model.h"
#include "app/foundation/models/formatters.h"

namespace velmor::app {

QString remainingDataText(const std::optional<User>& session)
{
    const QString none = QStringLiteral("0 B");
    if (!session)
        return none;
    if (!session->flow)
        return QStringLiteral("\u221E");
    const double flow = *session->flow;
    // The negated comparison also catches NaN, which is not above 0, along with zero and negative
    // amounts.
    if (!(flow > 0.0))
        return none;
    // A formatting failure is shown as no data instead of reaching the caller.
    try {
        return formatBytes(flow);
    } catch (...) {
        return none;
    }
}

QString remainingDataText(const UserModel* model)
{
    return model ? remainingDataText(model->session()) : QStringLiteral("0 B");
}

} // namespace velmor::app
