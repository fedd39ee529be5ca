#pragma once
// The host re-check: runs the host discovery again after the first start-up (the retry
// timer, the home screen, the app bar's host buttons, the start-up itself after a failed
// discovery), reloads what depends on the host when one answers, and tells the user how
// it went. At most one re-check runs at a time.
#include "app/foundation/async/completer.h"
#include "app/recovery/recovery_seams.h"
#include "app/shell/router/navigator.h"
#include "app/shell/views/progress_dialog.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace velmor::app {

struct HostCheckOptions {
    // No progress dialog and no result dialogs.
    bool silent = false;
    // Also goes back to the default app identity, stops the tunnel, forgets the two tip
    // preferences and returns to the home route.
    bool reset = false;
};

// One run of the re-check, shared by its two callbacks.
struct HostCheckRun {
    HostCheckOptions options;
    // The root navigator's context when the run started.
    NavigationContext context;
    ProgressDialog progress;
    // Completed once the progress dialog has gone (at once for a silent run), so that a
    // result dialog is not shown underneath it.
    Completer<void> progressClosed;
    // Set by the first callback that ends the run; a callback after that does nothing.
    bool finished = false;
};

inline constexpr std::chrono::milliseconds kContextPollInterval{500};
inline constexpr int kContextPollLimit = 60;
inline constexpr std::chrono::seconds kConnectivityRetryPause{2};
inline constexpr int kConnectivityAttempts = 10;
// Between the reload and the consent prompt of a run that found the consent missing.
inline constexpr std::chrono::seconds kConsentPromptPause{1};
// How long a result dialog waits for the progress dialog to go.
inline constexpr std::chrono::seconds kProgressCloseBound{1};

// The key word of a run's dialog texts: "host_get", or "brain_reset" for the reset variant.
[[nodiscard]] QString hostCheckKeyWord(const HostCheckOptions& options);

// Re-runs the host discovery: returns at once while another run is going or when there is
// no root navigator context; otherwise guards, shows the progress dialog unless silent,
// clears "a host answered" and waits for the failover with the two callbacks below. The
// guard is also released when the failover ends without calling either callback.
QCoro::Task<void> runStartupOnce(HostCheckOptions options = {});

// Whether a run holds the guard.
[[nodiscard]] bool hostCheckRunning();

// The failover's winner callback: reloads configuration, translations, session, node list
// and accesses (in the reset variant also going back to the default app identity), then
// shows the result dialog unless silent and the consent prompt when consent is missing.
// Never throws: a failure shows the failure dialog where the run may show one.
QCoro::Task<void> reloadAfterHostCheck(std::shared_ptr<HostCheckRun> run);

// The failover's error callback: ends the run and, unless silent, starts
// handleHostCheckErrors with the errors.
void onHostCheckErrors(std::shared_ptr<HostCheckRun> run, HostCheckErrors errors);

// Tells the user that no host answered. Nothing for an empty list. From the start-up it
// first waits for the network: when it comes back, a silent re-check and a device
// registration take the dialog's place.
QCoro::Task<void> handleHostCheckErrors(HostCheckErrors errors, bool fromStartup = false);

// The message line of one failure record: its error's "message", else the empty text.
[[nodiscard]] QString hostCheckErrorLine(const Json& record);

// Up to ten looks at the network two seconds apart; true as soon as one finds it online.
QCoro::Task<bool> waitForConnectivity();
// The connectivity service reports some connection kind other than none.
QCoro::Task<bool> isOnline();

// The root navigator's context: tests it, and while there is none waits 500 ms, at most
// 60 times; none when there still is none. With `waitFirst`, waits 500 ms before the first
// test.
QCoro::Task<std::optional<NavigationContext>> waitForRootContext(bool waitFirst = false);

// Removes `key` from the registered preferences; does nothing while there are none.
QCoro::Task<void> removeRegisteredPreference(QString key);

// Forgets the guard, for tests.
void resetHostCheckForTesting();

} // namespace velmor::app
