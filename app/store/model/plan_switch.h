#pragma once
// The plan switch: the account model's operation that makes another bought plan the
// account's current one. It lives with the store, which owns the request.
#include "app/account/model/user_model.h"

#include <QCoroTask>
#include <QString>

namespace velmor::app {

// Asks the service to switch the signed-in account (the empty token without one) to order
// `oid`. Only a reply that says "ok", or that says the new plan has no time or no traffic
// left, counts: then the tunnel is switched off for a plan that has run out, the session
// is installed through the account's status refresh (with the device list), onSuccess gets
// it and the model notifies. Any other reply, or a failed request, changes nothing and goes
// to the account's error handling and on to onError. Dropped (NotRun) while another call
// installs a session.
QCoro::Task<CallOutcome> switchPlan(UserModel& model, QString oid, ErrorCallback onError = {},
                                    SessionCallback onSuccess = {});

} // namespace velmor::app
