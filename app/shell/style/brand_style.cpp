/*
 * Owns the one current brand style of the process and the colour arithmetic that keeps text
 * readable. The style is made from the app id on first use, kept in a function-local registry, and
 * replaced as a whole; replacing or resetting it then emits styleChanged. The contrast functions
 * flatten translucent colours first, then compare luminances as WCAG defines them.
 */
#include "app/shell/style/brand_style.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velmor::app {

namespace {

// The app id of a fresh installation.
constexpr const char* kDefaultAppId = "brello";

struct StyleRegistry {
    std::function<QString()> appIdReader;
    std::unique_ptr<BrandStyle> current;
};

StyleRegistry& registry()
{
    static StyleRegistry instance;
    return instance;
}

QString readAppId()
{
    const auto& reader = registry().appIdReader;
    return reader ? reader() : QString::fromLatin1(kDefaultAppId);
}

double channel(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour)
{
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The result is opaque and the ground's own alpha is ignored, so a translucent ground must be
// flattened first, as contrastRatio does over white.
QColor over(const QColor& ink, const QColor& ground)
{
    const double a = ink.alphaF();
    const auto mix = [a](double top, double below) { return top * a + below * (1.0 - a); };
    return QColor::fromRgbF(static_cast<float>(mix(ink.redF(), ground.redF())),
                            static_cast<float>(mix(ink.greenF(), ground.greenF())),
                            static_cast<float>(mix(ink.blueF(), ground.blueF())));
}

} // namespace

double contrastRatio(const QColor& ink, const QColor& ground)
{
    const QColor opaqueGround = over(ground, QColor::fromRgba(0xFFFFFFFFu));
    const double a = luminance(over(ink, opaqueGround));
    const double b = luminance(opaqueGround);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readableTextColor(const QColor& ink, const QColor& ground, double ratio)
{
    if (contrastRatio(ink, ground) >= ratio)
        return ink;
    const QColor base = over(ink, over(ground, QColor::fromRgba(0xFFFFFFFFu)));
    // Around luminance 0.18 black and white contrast equally: 1.05 / 0.23 and 0.23 / 0.05 are both
    // about 4.6. Above it, darkening has more room; below it, lightening has.
    const bool lightGround = luminance(over(ground, QColor::fromRgba(0xFFFFFFFFu))) > 0.18;
    // Darker keeps the channels' proportions; lighter moves each channel toward white by
    // the same share: both keep the hue.
    for (int step = 1; step <= 100; ++step) {
        const double t = step / 100.0;
        const auto shade = [t, lightGround](double value) { return lightGround ? value * (1.0 - t) : value + (1.0 - value) * t; };
        const QColor candidate = QColor::fromRgbF(static_cast<float>(shade(base.redF())),
                                                  static_cast<float>(shade(base.greenF())),
                                                  static_cast<float>(shade(base.blueF())));
        if (contrastRatio(candidate, ground) >= ratio)
            return QColor::fromRgba(candidate.rgba());
    }
    // Step 100 has already tried pure black or white, so this is the best available colour, not
    // one that meets the ratio.
    return lightGround ? QColor::fromRgba(0xFF000000u) : QColor::fromRgba(0xFFFFFFFFu);
}

std::unique_ptr<BrandStyle> BrandStyle::forAppId(const QString& appId)
{
    if (appId.contains(QLatin1String("brello"), Qt::CaseSensitive))
        return std::make_unique<BrelloStyle>();
    return std::make_unique<ZorvaneStyle>();
}

std::unique_ptr<BrandStyle> BrandStyle::forSource()
{
    return forAppId(readAppId());
}

void setBrandAppIdReader(std::function<QString()> reader)
{
    // Does not touch a style already made: call it before the first currentBrandStyle(), or call
    // refreshBrandStyle() afterwards.
    registry().appIdReader = std::move(reader);
}

const BrandStyle& currentBrandStyle()
{
    auto& current = registry().current;
    if (!current)
        current = BrandStyle::forSource();
    return *current;
}

void refreshBrandStyle()
{
    setCurrentBrandStyle(BrandStyle::forSource());
}

void setCurrentBrandStyle(std::unique_ptr<BrandStyle> style)
{
    // Destroys the old style, so references from currentBrandStyle() end here. Assign before
    // emitting, since listeners read the new style at once. A null style is made anew from the app
    // id on the next read.
    registry().current = std::move(style);
    emit brandStyleNotifier().styleChanged();
}

void resetBrandStyleForTesting()
{
    registry().appIdReader = {};
    registry().current.reset();
    emit brandStyleNotifier().styleChanged();
}

BrandStyleNotifier& brandStyleNotifier()
{
    static BrandStyleNotifier notifier;
    return notifier;
}

} // namespace velmor::app
