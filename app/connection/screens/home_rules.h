#pragma once
// The home screen's rules that need no page: the status word, the label keys, the look of
// the connect button and its ring, the top-sites test of a menu, the footer ad's choice and
// height.
#include "app/foundation/text/json.h"
#include "app/shell/style/brand_style.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

namespace velmor::app {

// What the status word is computed from.
struct StatusFacts {
    bool tunneled = false;
    bool busy = false;
    // The busy flow is a connect (it began with the tunnel down).
    bool connecting = false;
    bool helperMode = false;
    bool connected = false;
    int connectedLevel = 0;
};
// "disconnected", "disconnecting", "connecting" or "connected".
[[nodiscard]] QString statusWordFor(const StatusFacts& facts);
// The label's keys, most specific first: word_mode, word_scope, word.
[[nodiscard]] QStringList statusLabelKeys(const QString& word, const QString& modeName, const QString& routingScope);

// The connect button and its ring in one state.
struct ConnectButtonLook {
    double side = 0;
    QColor modeColor;
    QColor faceColor;
    double opacity = 0.5;
    double ringSize = 0;
    double strokeWidth = 0;
    int dashCount = 12;
    bool turning = false;
    bool reversed = false;
    bool glow = false;
};
[[nodiscard]] ConnectButtonLook connectButtonLook(BrandStyle::Kind style, bool globalScope, const QString& word,
                                                  bool lastTunneled, bool focused);

// The sweep of each of the ring's n dashes: pi/n - n/100 radians. From n = 18 on it is
// negative: at 30 the dashes are drawn backwards and almost close the ring.
[[nodiscard]] double dashSweep(int dashCount);
// Start angle of dash i at the rotation.
[[nodiscard]] double dashStart(int index, int dashCount, double rotation);

// Whether any item at any depth of the menu has the top-sites route (compared reduced to
// the letters a to z, lower case).
[[nodiscard]] bool menuHasTopSites(const Json& menuList);

// The footer ad's choice in one build.
enum class FooterStep { Clear, ClearAndRetryLater, RetrySoon, Keep, Show };
struct FooterFacts {
    bool picked = false;
    bool showing = false;
    bool haveAd = false;
    bool anyAdsLoaded = false;
};
[[nodiscard]] FooterStep footerStepFor(const FooterFacts& facts);
inline constexpr std::chrono::seconds kFooterRetryLater{30};
inline constexpr std::chrono::milliseconds kFooterRetrySoon{500};
// Whether the ad record is pinned to the bottom edge: its "field_behavior" holds "anchor".
[[nodiscard]] bool isAnchoredAd(const Json& ad);
// The pinned ad's height limit: min(90, 0.15 x window height), 90 when unknown.
[[nodiscard]] double pinnedFooterLimit(std::optional<double> windowHeight);

} // namespace velmor::app
