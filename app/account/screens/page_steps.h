#pragma once
// Steps the account pages share: the configuration reload at opening, the node list reload
// after a sign-in, the accesses of a new session, and the return after a finished flow.
#include "app/foundation/text/json.h"
#include "app/shell/router/navigator.h"
#include "app/shell/views/screen_state.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>

namespace velmor::app {

// The brand logo the account pages show at the top.
inline constexpr const char* kAccountLogoTemplate = "assets/images/alias/{{source}}/logo{{lang}}.png";
// Resolves that logo and hands its URL to `apply` while the page is still shown.
QCoro::Task<void> resolvePageLogo(AliveFlag alive, std::function<void(QUrl)> apply);

// The mode of the code pages: "pass_set", else "register" (whatever else came).
[[nodiscard]] QString codePageMode(const QString& type);
// Puts a text on the clipboard and shows the "copied" notice over `context`; not awaited.
void copyWithNotice(const NavigationContext& context, const QString& text);

// Reloads the remote configuration unless it is at most 60 seconds old; never fails.
QCoro::Task<void> reloadRecentConfig();
// Starts a node list reload of the app's catalogue; not awaited.
void startNodeReload();
// The same reload, awaited; nothing without a catalogue.
QCoro::Task<void> reloadNodeCatalog();
// Reads the install parameters from the clipboard again and gives them all.
QCoro::Task<Json> rereadInstallParams();
// Starts the public-IP and country lookup through the connection room's hook; not awaited.
void startPublicIpLookup();
// Starts clearing the node selection of the app's catalogue.
void startClearingNodeSelection();
// The accesses of a session token (the store room's hook); nothing while it is not there.
QCoro::Task<void> loadSessionAccesses(QString token);
// Closes screens until the first screen or the one named `prev` is on top, then that one
// too when it can be closed.
void closeUntilPrevious(const NavigationContext& context, const QString& prev);

} // namespace velmor::app
