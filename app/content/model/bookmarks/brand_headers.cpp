/*
 * Decides from the look and two remote switches which parts the home and top-sites headers hold.
 * The overloads without arguments read the style and configuration at each call and pass them to
 * those with arguments.
 */
#include "app/content/model/bookmarks/brand_headers.h"

#include "app/foundation/config/remote_config.h"
#include "app/foundation/text/config_values.h"

namespace velmor::app {
namespace {

bool switchOn(const char* key)
{
    const std::optional<QString> value = RemoteConfig::value(QString::fromLatin1(key));
    // An absent key is settled before isTruthy is asked, so just a present value that is not
    // truthy hides a part.
    return !value || isTruthy(value);
}

} // namespace

BrandHeaderSwitches BrandHeaderSwitches::fromConfig()
{
    return BrandHeaderSwitches{switchOn(kSearchBarSwitch), switchOn(kBookmarkSectionSwitch)};
}

BrandHeader homeHeader(BrandStyle::Kind look, BrandHeaderSwitches switches)
{
    BrandHeader header;
    if (look == BrandStyle::Kind::Zorvane) {
        header.noticeBar = true;
        header.homeCards = true;
    } else {
        header.searchBox = switches.searchBar;
        header.spaceBelow = 10.0;
    }
    return header;
}

BrandHeader topSitesHeader(BrandStyle::Kind look, BrandHeaderSwitches switches)
{
    BrandHeader header;
    // homeHeader gives the box to the other look, so it stands on one of the two screens, not
    // both.
    header.searchBox = look == BrandStyle::Kind::Zorvane && switches.searchBar;
    header.bookmarks = switches.bookmarkSection;
    return header;
}

BrandHeader homeHeader()
{
    return homeHeader(currentBrandStyle().kind(), BrandHeaderSwitches::fromConfig());
}

BrandHeader topSitesHeader()
{
    return topSitesHeader(currentBrandStyle().kind(), BrandHeaderSwitches::fromConfig());
}

} // namespace velmor::app
