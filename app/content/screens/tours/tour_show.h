#pragma once
// When a screen's tour shows: once the tours have loaded, while no other tour and no overlay
// ad is on screen, and only while the screen is the one on top; then the overlay goes into
// the root overlay and remembers, when skipped or finished, that the screen's tours were
// seen. And the hooks through which the screens built before the tours reach them.
#include "app/content/screens/ads/root_overlay.h"
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace velmor::app {

// Shows the screen's tour when the conditions hold; nothing otherwise.
QCoro::Task<void> showTourForPage(QString screen);

// The overlay of a description in the root overlay at once; the entry it is in.
std::shared_ptr<OverlayEntry> insertTourOverlay(QString screen, Json description, std::optional<QString> nextPage,
                                                QString nextStepLabel);

// The skip callback: the tours seen, no tour showing; answers true (the overlay ends).
bool onTourSkipped(const QString& screen, const Json& description);
// The finish callback: the tours seen, no tour showing, then a go to the next page.
void onTourFinished(const QString& screen, const Json& description, const std::optional<QString>& nextPage);

// Fills the tour hooks of the configuration, the home screen, the account page and the
// nodes page. Called once by the app root.
void installTourHooks();

} // namespace velmor::app
