/*
 * Turns plain facts about the tunnel, the menu and the footer ad into what the home screen shows.
 * The functions keep no page state and leave their arguments unchanged. The status word computed
 * first feeds the label keys and the button's look, whose dash count in turn fits the two ring
 * formulas.
 */
#include "app/connection/screens/home_rules.h"

#include "app/account/model/user_model.h"

#include <QRegularExpression>

#include <algorithm>
#include <numbers>

namespace velmor::app {

QString statusWordFor(const StatusFacts& facts)
{
    if (!facts.tunneled) {
        if (!facts.busy)
            return QStringLiteral("disconnected");
        // A connect that has not brought the tunnel up yet is still connecting.
        return facts.connecting ? QStringLiteral("connecting") : QStringLiteral("disconnecting");
    }
    // In helper mode the busy flag stops counting once the tunnel is up, and the connection facts
    // below decide alone.
    if (facts.busy && !facts.helperMode)
        return QStringLiteral("connecting");
    // Either sign of a connection is enough: a nonzero level gives "connected" even while the
    // connected flag is still false.
    return facts.connected || facts.connectedLevel != 0 ? QStringLiteral("connected") : QStringLiteral("connecting");
}

QStringList statusLabelKeys(const QString& word, const QString& modeName, const QString& routingScope)
{
    return {word + QLatin1Char('_') + modeName, word + QLatin1Char('_') + routingScope, word};
}

ConnectButtonLook connectButtonLook(BrandStyle::Kind style, bool globalScope, const QString& word, bool lastTunneled,
                                    bool focused)
{
    const bool zorvane = style == BrandStyle::Kind::Zorvane;
    ConnectButtonLook look;
    look.side = zorvane ? 150 : 140;
    if (zorvane)
        look.modeColor = QColor::fromRgba(globalScope ? 0xFFF76525u : 0xFF0EBA6Cu);
    else
        look.modeColor = QColor::fromRgba(globalScope ? 0xFFF8B500u : 0xFFEB363Au);
    const bool connected = word == QLatin1String("connected");
    const bool connecting = word == QLatin1String("connecting");
    const bool disconnecting = word == QLatin1String("disconnecting");
    // A click leaves the focus on the button; with the tunnel down the face keeps its idle
    // colour, else a focused idle button reads as switched on.
    if (focused && word != QLatin1String("disconnected"))
        look.faceColor = zorvane ? ZorvaneStyle().highlightColor() : BrelloStyle().highlightColor();
    else
        look.faceColor = QColor::fromRgba(zorvane ? 0xFF122439u : 0xFFF2F2F7u);
    // While connecting, full opacity depends on lastTunneled; otherwise the button stays at half
    // until the word is "connected".
    look.opacity = connected || (connecting && lastTunneled) ? 1.0 : 0.5;
    look.ringSize = zorvane ? 140 : 134;
    look.strokeWidth = zorvane ? 10 : 6;
    look.dashCount = connected ? 30 : 12;
    look.turning = connecting || disconnecting;
    look.reversed = disconnecting;
    look.glow = connected;
    return look;
}

double dashSweep(int dashCount)
{
    // With 12 dashes this is about 0.262 - 0.12 = 0.142 radians; with 30, about 0.105 - 0.3 =
    // -0.195. The count must not be zero.
    return std::numbers::pi / dashCount - dashCount / 100.0;
}

double dashStart(int index, int dashCount, double rotation)
{
    // The product is already a double before the division, so no fraction is lost: dash 3 of 12
    // starts a quarter turn past the rotation.
    return 2 * std::numbers::pi * index / dashCount + rotation;
}

bool menuHasTopSites(const Json& menuList)
{
    const QString target = normalizeAudienceTag(QStringLiteral("topSites"));
    std::vector<const Json*> level{&menuList};
    while (!level.empty()) {
        // Arrays found in this pass are gathered apart, because adding to level while looping over
        // it would invalidate the loop. The pointers refer into menuList, so nothing is copied.
        std::vector<const Json*> nested;
        for (const Json* list : level) {
            if (!list->is_array())
                continue;
            for (const Json& item : *list) {
                if (item.is_array()) {
                    nested.push_back(&item);
                } else if (item.is_object()) {
                    const auto route = item.find("route");
                    if (route != item.end() && route->is_string()
                        && normalizeAudienceTag(toQString(route->get<std::string>())) == target)
                        return true;
                }
            }
        }
        level = std::move(nested);
    }
    return false;
}

FooterStep footerStepFor(const FooterFacts& facts)
{
    // A fresh pick wins over every other fact, even when no ad is showing yet.
    if (facts.picked)
        return FooterStep::Show;
    if (!facts.showing)
        return facts.anyAdsLoaded ? FooterStep::ClearAndRetryLater : FooterStep::Clear;
    return facts.haveAd ? FooterStep::Keep : FooterStep::RetrySoon;
}

bool isAnchoredAd(const Json& ad)
{
    if (!ad.is_object())
        return false;
    const auto behavior = ad.find("field_behavior");
    if (behavior == ad.end())
        return false;
    if (behavior->is_array())
        return std::any_of(behavior->begin(), behavior->end(),
                           [](const Json& token) { return token.is_string() && token.get<std::string>() == "anchor"; });
    if (behavior->is_string()) {
        // Only a whole token counts, in exact case: "top, anchor" matches, "anchored" does not.
        // Array entries above are compared whole, without splitting.
        static const QRegularExpression separators(QStringLiteral("[\\s,|]+"));
        return toQString(behavior->get<std::string>()).split(separators).contains(QStringLiteral("anchor"));
    }
    return false;
}

double pinnedFooterLimit(std::optional<double> windowHeight)
{
    if (!windowHeight)
        return 90.0;
    // The cap of 90 takes over from a height of 600; a window 400 high gets 60.
    return std::min(90.0, 0.15 * *windowHeight);
}

} // namespace velmor::app
