#pragma once
// The daily check-in: the request, the silent counter refresh that follows every session
// change, the counters copied from a reply into the current session, and the account
// model's check-in (the request, then the status refresh). The counters live in the
// account's `User` (checkedInCount, checkInLimit); the time after which the service wants
// them asked for again is kept app-wide.
#include "app/account/model/user_model.h"
#include "app/foundation/text/date_time.h"
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace velmor::app {

inline constexpr const char* kLegacyCheckInPath = "/light/dispatch/v2?cmd=checkin";
inline constexpr const char* kCheckInPath = "/api/v3/user/checkin";
// The fetch marker and loading flag of the counter refresh.
inline constexpr const char* kCheckInStatusMarker = "checkin_stat";
inline constexpr std::chrono::seconds kCheckInStatusMaxAge{1};

// Sends the check-in with {"token", "skip_checkin"}. The reply's data map when it says
// "ok", or whatever it says when `skipCheckin` (a status request); otherwise fails with an
// ApiException made from the data map, which so carries "reason", "error_key" and the
// counters; its message is the data's "message", else its reason. An error envelope fails
// with an ApiException from its error map.
QCoro::Task<Json> checkInRequest(RequestRoutine request, QString token, bool skipCheckin = false);

// A date of a check-in reply: the service's time read as local time; none when absent,
// unreadable, or in the year 1 or earlier (the service's zero date).
[[nodiscard]] std::optional<DateTime> checkInDate(const Json& value);

// Copies the counters of a reply into the current session when "current_user_checkin_count",
// "current_device_checkin_count" and "total_checkin_limit" are all integers: the limit, and
// the larger of the two counts. A "status_refetch_time" that is a usable date becomes
// checkInRefetchTime(). No map, or no session, changes no counter. Notifies nobody.
void applyCheckInLimits(UserModel& model, const std::optional<Json>& data);

// When the service wants the counters asked for again; none until a reply named a time.
[[nodiscard]] const std::optional<DateTime>& checkInRefetchTime();
void resetCheckInRefetchTimeForTesting();
// A refetch time is set and has passed (by the clock service).
[[nodiscard]] bool checkInRefetchDue();

// The silent counter refresh: only once a host has answered, with a signed-in user, and
// when the last refresh is older than a second and none runs. Applies the counters of the
// status reply (whatever its status) and notifies; a failure changes nothing and says
// nothing.
QCoro::Task<void> checkInStatus(QPointer<UserModel> model);

// The account model's check-in: the request with the session's token (the empty text
// without one), then the status refresh; after it onFinally and then onSuccess with the
// check-in reply. A refused or failed check-in goes to handleUserError (onFinally first;
// an ended session to the invalid-session handling, any other failure to onError).
QCoro::Task<void> checkIn(UserModel& model, ErrorCallback onError, DoneCallback onFinally,
                          std::function<void(const Json& reply)> onSuccess);

// The account model's hook for the counter refresh of the app's account model, which a
// session change and the init page start. installStoreModelHooks calls it.
void installCheckInHooks();

} // namespace velmor::app
