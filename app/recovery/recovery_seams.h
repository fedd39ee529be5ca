#pragma once
// What the host re-check, the channel and source reset and the app identity switch need of
// rooms that are built on their own: the host failover, device registration, the consent
// prompt, the node catalogue, the accesses, the check-in status and the connectivity
// service. Each hook is named after the operation it stands for and is set by its owner
// when that starts. Until then each default behaves as the app does without that room:
// nothing is loaded, nothing is registered, no host is found, and no result is made up
// that a caller would act on.
//
// The operations of rooms that already exist (configuration, translations, the stored
// session, the tunnel) are hooks too, whose defaults call those rooms, so that tests can
// watch the order of a reload.
#include "app/foundation/text/json.h"
#include "app/shell/router/navigator.h"
#include "velmor/engine/plugins/connectivity.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace velmor::app {

// The failure records the host failover hands to its error callback, as it hands them:
// maps whose "error" carries the failure's "message".
using HostCheckErrors = std::vector<Json>;

struct RecoverySeams {
    using ErrorCallback = std::function<void(HostCheckErrors errors)>;

    // --- the host registry
    // ApiHosts.failover without keep-current and without a minimum interval: calls
    // `onWinner` at the first valid answer and `onErrors` at most once, at the end of a run
    // in which no host answered; completes when the run has ended. Default: the host
    // registry's failover.
    std::function<QCoro::Task<void>(std::function<void()> onWinner, ErrorCallback onErrors)> failover;

    // --- start-up
    // registerDevice with the app's API client; never fails. Default: completes at once.
    std::function<QCoro::Task<void>()> registerDevice;
    // isPrivacyPolicyAgreed. Default: the preference "privacyPolicyAgreed" holds true.
    std::function<bool()> isPrivacyPolicyAgreed;
    // The re-check's consent prompt on `context`: shows the dialog, a true answer stores
    // the consent. Default: completes at once, showing nothing.
    std::function<QCoro::Task<void>(NavigationContext context)> showConsentPrompt;

    // --- the reload after a host was found or the identity changed
    // RemoteConfig.load with no options; the failure it answers, or none. Default: the
    // remote configuration room.
    std::function<QCoro::Task<std::optional<std::exception_ptr>>()> loadRemoteConfig;
    // LocaleModel.loadRemoteTranslations of the app's language model. Default: that model
    // (nothing without one).
    std::function<QCoro::Task<void>()> loadRemoteTranslations;
    // UserModel.loadStoredSession; answers whether a user is logged in afterwards.
    // Default: the app's user model (false without one).
    std::function<QCoro::Task<bool>()> loadStoredSession;
    // UserModel.refreshUserStatus without the invalid-session dialog; `onError` gets the
    // failure. Default: the app's user model.
    std::function<QCoro::Task<void>(std::function<void(std::exception_ptr)> onError)> refreshUserStatus;
    // UserModel.logout keeping the device token on the server. Default: the app's model.
    std::function<QCoro::Task<void>()> logoutKeepingDeviceToken;
    // The signed-in session's token; empty without one. Default: the app's user model.
    std::function<QString()> sessionToken;
    // NodeCatalog.loadNodes with the flag that the plan has time left. Default: completes
    // at once (no catalogue).
    std::function<QCoro::Task<void>(bool hasTimeLeft)> loadNodes;
    // Whether the signed-in plan has time left. Default: the app's user model.
    std::function<bool()> planHasTimeLeft;
    // AccessModel.load with the session token. Default: completes at once (no model).
    std::function<QCoro::Task<void>(QString token)> loadAccesses;
    // The check-in status refresh that follows a status refresh of the identity switch.
    // Default: completes at once (no store room).
    std::function<QCoro::Task<void>()> refreshCheckInStatus;
    // ConnectionController.disconnectAndWait. Default: the registered controller (nothing
    // without one).
    std::function<QCoro::Task<void>()> disconnectAndWait;

    // --- the connectivity service
    // The connectivity plugin's current kinds. Default: the plugin of the app's registry;
    // without one the answer is {None}, so nothing is treated as online that was not seen.
    std::function<QCoro::Task<std::vector<engine::plugins::ConnectionKind>>()> connectionKinds;
};

// The process-wide hooks.
[[nodiscard]] RecoverySeams& recoverySeams();
// Puts every hook back to its default, for tests.
void resetRecoverySeams();

// Sets the hooks of other rooms that this room owns: the app-id setter of the start-up
// and the re-check callers of the host registry and the screens. Called once at start-up
// by the app root (and by tests).
void installRecoveryHooks();

} // namespace velmor::app
