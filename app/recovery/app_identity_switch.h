#pragma once
// The app identity switch: the app id chooses the brand style, is sent with every request
// and names the secure store that holds sessions, host lists and the cached configuration.
// Switching takes the new id, refreshes the brand style, reloads the configuration under
// it, moves to the new id's secure store and reloads session, node list and accesses from
// there.
#include "app/foundation/storage/secure_store.h"
#include "app/shell/router/navigator.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmor::app {

class DiagnosticsPageState;
class SecureStore;

// The secure store's name for an app id: its safe form followed by "_app_config_service".
[[nodiscard]] QString secureStoreNameFor(const QString& appId);

// Sets the app id: when it differs from the current one, stores it in the app context and
// refreshes the brand style. Answers whether it changed.
bool setAppIdentity(const QString& appId);

// Makes a new platform secure store under the current app id's store name and registers
// it in the service locator in place of the old one; every later read and write goes
// there. Answers the new store.
std::shared_ptr<SecureStore> recreateSecureStore();

// The preference "app" for the current id: removed for "brello", else the id.
QCoro::Task<void> storeAppIdPreference();

// What the switch needs of the page that starts it (the diagnostics page).
struct AppIdentityPage {
    // The page's context; the success dialog and the route change use the root navigator.
    std::optional<NavigationContext> context;
    // The app-id field's text, and writing into it.
    std::function<QString()> appIdField;
    std::function<void(const QString& text)> setAppIdField;
    // The page's failure dialog with a message key.
    std::function<QCoro::Task<void>(QString messageKey)> showFailure;
    // Ends the loading state of the page's button.
    std::function<void()> endLoading;
};

// How the reload that follows a change of host or identity ran.
struct IdentityReloadOptions {
    // Run the check-in status refresh after a successful status refresh.
    bool refreshCheckInStatus = false;
    // A configuration load that answers a failure raises it.
    bool raiseConfigFailure = false;
};

// The shared reload: fetch state cleared, configuration loaded, the secure store re-created
// when the app id is no longer `previousAppId` (with the preference "app" following it),
// translations, stored session, status refresh (logging out while a host has answered
// when it fails), node list (not awaited) and accesses, and the two tip preferences
// removed when `forgetTips`. Awaits translations and accesses.
QCoro::Task<void> reloadIdentityData(QString previousAppId, IdentityReloadOptions options, bool forgetTips);

// The diagnostics page's switch; never throws. On failure the app id goes back to the one
// before and the page shows its failure dialog with "brain_app_invalid"; the page's
// loading state ends in every case.
QCoro::Task<void> switchAppIdentity(AppIdentityPage page);

// switchAppIdentity for the diagnostics panel: its app field, its failure dialog and the end
// of its busy state (the panel's hook, set by installRecoveryHooks).
QCoro::Task<void> switchDiagnosticsIdentity(QPointer<DiagnosticsPageState> page);

// To "home" with every page and dialog above the first route closed.
void returnToHomeRoute(const NavigationContext& context);

} // namespace velmor::app
