#pragma once
// The ad records as the ad store keeps them: which web-content records are ads at all, the
// normalised copy of a record (its fields read once, so views and rules read plain values),
// the weighted rotation's arithmetic, the identity of two ads and the configuration numbers
// the ads are shown by. Built on the foundation and the content rules only (the fuzz tree
// builds it too).
//
// A normalised record: "title" text (the HTML text of the record's title, empty when
// absent); "body" HTML with its links made absolute, or absent; "field_remote_media" and
// "field_link" absolute links, or absent; "field_region", "field_target",
// "field_behavior" lists of texts (the record's list, or its text split at "|", repeats dropped;
// "field_region" always present, an absent one filed under the empty name;
// "field_target" absent when the record names no audience); "field_frequency" an integer of
// at least 1; "field_display_time" and "field_auto_dismiss_time" integers of at least 0;
// "field_extra_config" an object. Every other field is copied as it came.
#include "app/content/model/web/content_links.h"
#include "app/foundation/text/json.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace velmor::app {

// One record, shared by every placement list it is filed in: a change (an image ad that
// turns out to have no image becomes a text ad) is seen by every later view of it.
using AdRecordPtr = std::shared_ptr<Json>;

// An ad chosen for a placement.
struct PlacementAd {
    QString placement;
    AdRecordPtr record;
};

// "image_media", "image", "text" or "admob", exactly.
[[nodiscard]] bool isAcceptedAdType(const Json& record);
// "image_media" or "image".
[[nodiscard]] bool isImageAdType(const QString& type);
// The record's "field_type" as text; empty when absent.
[[nodiscard]] QString adType(const Json& record);

// An integer field: the integer its text form reads as, `fallback` when absent or not an
// integer, then raised to `floor`.
[[nodiscard]] qint64 adIntegerField(const Json& record, const char* key, qint64 fallback, qint64 floor);

// The normalised copy of an accepted, non-network record (see above).
[[nodiscard]] Json normalizeAdRecord(const Json& record, const ContentLinkBases& bases);

// A list field of a normalised record (or a record's "|"-separated text).
[[nodiscard]] QStringList adTokens(const Json& record, const char* key);
// A text field's text form; empty when absent or null.
[[nodiscard]] QString adText(const Json& record, const char* key);

// The weighted rotation: with weights w(0..n-1) (each at least 1) and `shownCount` shows so
// far, the index shown now and the index to precache next.
struct AdRotation {
    int chosen = 0;
    int next = 0;
};
[[nodiscard]] AdRotation rotateByWeight(const std::vector<qint64>& weights, qint64 shownCount);

// Two ads are the same when placement, title, type, media, link, behaviour (as sets), body
// and extra configuration agree.
[[nodiscard]] bool isSameAd(const QString& placementA, const Json& a, const QString& placementB, const Json& b);

// The image look-ups of an overlay ad: "ads_cache_attempts" read as an integer, 4 when
// absent or not one.
[[nodiscard]] qint64 adsCacheAttempts();
// The seconds an inline ad's display second lasts: "ads_banner_time_multiplier" read as an
// integer, 60 when absent or not one, at least 1.
[[nodiscard]] qint64 adsBannerTimeMultiplier();

} // namespace velmor::app
