#pragma once
// The update check: compares the update block of the remote configuration with the running
// version, decides whether an update is offered and whether it is forced, and shows the
// prompt. Accepting opens the store page (store builds) or the update popup, which
// downloads and installs the package. A forced update cannot be declined: whenever its
// prompt or popup closes, the check runs again.
//
// The block's "isUpdating" mark makes the check single-flight across the app: set when a
// run starts, cleared when it ends without a dialog, when the no-update dialog or the
// prompt closes, and when any step of a run fails (the block carries the mark into every
// new configuration, so a mark left behind would block every later check).
#include "app/foundation/text/json.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_value.h"
#include "app/shell/views/message_dialog.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace velmor::app {

struct UpdateCheckFlags {
    // Asked by the user: a progress dialog while it works, the manual version, and a dialog
    // when there is no update.
    bool manual = true;
    // Off: the mode is always "force".
    bool applyChannelRules = true;
    // Reload the configuration first (nothing is fetched when it is under 60 s old).
    bool reloadConfig = true;
};

// What the inputs of one run give.
struct UpdateInputs {
    // The update block (RemoteConfig::updateInfo()).
    Json block = Json::object();
    bool manual = true;
    bool applyChannelRules = true;
    QString channel;
    // The configuration's "update_all_channel"; none when absent.
    std::optional<QString> updateAllChannel;
    QString appVersion;
};

struct UpdateDecision {
    QString mode;
    QString target;
    bool offered = false;
    bool forced = false;
};

[[nodiscard]] UpdateDecision decideUpdate(const UpdateInputs& inputs);

// The download link: "manifest" becomes "manifest_" + language unless the language is "en",
// then the query separator, "v=" and the target.
[[nodiscard]] QString updateLink(const QString& url, const QString& language, const QString& target);

// The longest wait for the root navigator: 60 pauses of 500 ms.
inline constexpr std::chrono::milliseconds kNavigatorPause{500};
inline constexpr int kNavigatorPauses = 60;
// The pause of an automatic check before its prompt.
inline constexpr std::chrono::milliseconds kAutomaticPromptPause{300};
// The reload's maximum age.
inline constexpr std::chrono::seconds kUpdateConfigMaxAge{60};
// The no-update dialog's yellow (shade 700).
inline constexpr unsigned kNoUpdateYellow = 0xFFFBC02Du;

// The prompt (its text, and whether only its button closes it) and the no-update dialog.
[[nodiscard]] MessageDialogOptions updatePromptOptions(const QString& text, bool forced);
[[nodiscard]] MessageDialogOptions noUpdateDialogOptions();

// What the check reaches of the rooms above it.
struct UpdateSeams {
    // showUpdatePopup(link, title, forced, context): completes when the popup closes, with
    // its answer; at once with none when there is no mounted context. Empty: nothing shows.
    std::function<QCoro::Task<RouteValue>(QString link, QString title, bool forced, std::optional<NavigationContext> context)>
        showUpdatePopup;
    // The configuration reload of a run; empty: RemoteConfig::load with kUpdateConfigMaxAge.
    std::function<QCoro::Task<void>()> reloadConfig;
};
[[nodiscard]] UpdateSeams& updateSeams();
void resetUpdateSeams();

// One run. Completes once the prompt or the no-update dialog is shown, or the run has
// ended; what follows their closing runs on its own. A failing step clears the mark and
// its error is passed on.
QCoro::Task<void> checkForUpdate(UpdateCheckFlags flags = {});

// Whether the mark is set.
[[nodiscard]] bool updateCheckRunning();

} // namespace velmor::app
