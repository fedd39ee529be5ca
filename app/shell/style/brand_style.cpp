#include "app/shell/style/brand_style.h"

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

} // namespace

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
