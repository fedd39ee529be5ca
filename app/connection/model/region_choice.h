// The region choice: which node types a user may choose, the state of one run of
// NodeCatalog::chooseRegion, and the join that hands the silent run to the catalogue's
// re-check.
//
// A run tests every node of the region at once. A node that answers joins one of four
// buckets (serves the user's ISP or not, asks for a delay or not), after the delay it asks
// for plus a penalty when it does not serve the user's ISP but another node does. A picker
// ticking every second selects a random node of the best non-empty bucket; once every test
// ended and no node is on its way into a bucket, the pick comes at once (the buckets can no
// longer change), and an empty picker ends the run with "no server in the region" at its
// next tick. The tests start while the user's ISP is still being found; the choice waits
// for it (bounded) only when a node of the region lists the ISPs it serves.
#pragma once

#include "app/connection/model/node_catalog.h"
#include "app/foundation/async/completer.h"
#include "app/foundation/time/clock.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_value.h"
#include "app/shell/views/progress_dialog.h"

#include <QString>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <vector>

namespace velmor::app {

inline constexpr std::chrono::milliseconds kRegionPickerPeriod{1000};
// A node that waited for its bucket keeps the run from ending this much longer, so the
// picker gets one more tick to take it.
inline constexpr std::chrono::milliseconds kBucketSettleTime{500};
// While a picked node is being selected, a later tick waits in steps of this.
inline constexpr std::chrono::milliseconds kSelectingPoll{500};
inline constexpr int kRegionGraceTicks = 6;
// The longest a choice waits for the ISP of the user's network before its nodes join buckets.
// A session's first choice may come while the public IP is still being found (STUN and the
// lookup services, each with its own time-outs); the lookup goes on, later choices use it,
// and this one works with the keyword known so far.
inline constexpr std::chrono::milliseconds kRegionIspWait{1500};
inline constexpr int kDefaultIspMismatchPenaltyMs = 2000;

// Why a node type is refused, by the dialog that says so.
enum class RegionRefusal {
    None,
    // vipLocationNotAllowedDialog: the "regular" type, or any paid type without a session.
    Vip,
    // svipLocationNotAllowedDialog: the "vip" type.
    Svip,
};

// "free" and "free_signup" for everyone; any type for an admin; without a session nothing
// else; "regular" unless the access type is "free"; "vip" only for the access type "vip";
// any other type for every session.
[[nodiscard]] RegionRefusal regionRefusalFor(const QString& type, bool hasSession, const QString& accessType,
                                             bool admin);

// The remote "isp_mismatch_delay" as an integer, else 2000.
[[nodiscard]] int ispMismatchPenaltyMs();

// One run of NodeCatalog::chooseRegion, made at its start and dropped when it ends.
struct RegionChoice {
    QString type;
    QString region;
    NodeList nodes;
    NavigationContext context;
    bool silent = false;
    bool wasTunneled = false;
    QString ispKeyword;
    bool anyNodeMatches = false;
    int ispMismatchPenalty = kDefaultIspMismatchPenaltyMs;
    // Buckets 1 to 4: serves the ISP without delay, no delay, serves the ISP with a delay,
    // with a delay.
    std::array<NodeList, 4> buckets;
    int waitingCount = 0;
    bool selecting = false;
    TimerHandle pickerTimer;
    // Set once every speed test has ended.
    std::optional<std::vector<bool>> testResults;
    // Completes once the ISP keyword and the penalty are set; the tests start before it.
    Completer<void> ispKnown;
    // The user cancelled in the progress dialog: a picker not started yet stays so.
    bool cancelled = false;
    int graceTicks = 0;
    ProgressDialog progress;
    // Completes with the progress dialog's answer when it closes.
    Completer<RouteValue> progressClosed;

    [[nodiscard]] bool pickerActive() const { return pickerTimer.isActive(); }
    [[nodiscard]] bool hasBucketedNode() const
    {
        return std::any_of(buckets.begin(), buckets.end(), [](const NodeList& list) { return !list.empty(); });
    }
};

// Sets the catalogue's silent region choice behind nodeSeams().chooseRegionSilently. The
// app root calls it once for the app's catalogue.
void installNodeChoiceHooks(NodeCatalog& catalog);

} // namespace velmor::app
