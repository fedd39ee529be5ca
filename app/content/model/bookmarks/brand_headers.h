#pragma once
// What the brand's headers of the home and top-sites screens hold. The two looks put the web
// search box, the bookmarks and the home cards in different places, and two remote switches
// hide the search box and the bookmarks:
//
//   look      home header                               top-sites header
//   Zorvane   the notice bar, then the home cards row   the search box (switch), then the
//                                                       bookmarks (switch)
//   Brello    the search box (switch), 10 px below it   the bookmarks (switch)
//
// A switch is read with isTruthy; an absent key counts as on. The views ask each time they
// build a header, so a configuration reload shows at the next build.
#include "app/shell/style/brand_style.h"

namespace velmor::app {

inline constexpr const char* kSearchBarSwitch = "search_bar_status";
inline constexpr const char* kBookmarkSectionSwitch = "bookmark_section_status";

struct BrandHeaderSwitches {
    bool searchBar = true;
    bool bookmarkSection = true;

    // The two switches of the current remote configuration.
    [[nodiscard]] static BrandHeaderSwitches fromConfig();
};

// The parts a header shows, top to bottom.
struct BrandHeader {
    bool noticeBar = false;
    bool homeCards = false;
    bool searchBox = false;
    bool bookmarks = false;
    // Space kept below the header's column.
    double spaceBelow = 0.0;

    friend bool operator==(const BrandHeader&, const BrandHeader&) = default;
};

[[nodiscard]] BrandHeader homeHeader(BrandStyle::Kind look, BrandHeaderSwitches switches);
[[nodiscard]] BrandHeader topSitesHeader(BrandStyle::Kind look, BrandHeaderSwitches switches);
// The same for the current style and configuration.
[[nodiscard]] BrandHeader homeHeader();
[[nodiscard]] BrandHeader topSitesHeader();

} // namespace velmor::app
