#pragma once
// The tour records as the tour store keeps them, and the readings of a tour's extra
// configuration that place the overlay's steps. Built on the foundation and the content
// rules only (the fuzz tree builds it too).
//
// A normalised record is a copy of the web-content record with: "field_medias" a list of
// absolute links (split at "|", made absolute for media, repeats and empty parts dropped);
// "field_app_page" and "field_target" lists of texts (split at "|", empty parts dropped);
// "field_next_step_label" the HTML text of the label ("" when absent); "field_extra_config"
// an object. A list that arrives as a JSON list is read element by element the same way.
// Every other field is copied as it came.
//
// A tour description (the merged unseen tours of one screen) holds every field of its tours,
// later tours' values winning, plus "nids" (the tours' ids, each once), "medias" (every
// tour's medias in turn), "configIndexList" (per media, the position of its tour) and
// "configs" (per tour, its extra configuration); it has no "field_medias".
#include "app/content/model/web/content_links.h"
#include "app/foundation/text/json.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmor::app {

// One record, shared by every screen list it is filed in.
using TourRecordPtr = std::shared_ptr<const Json>;

// The normalised copy of a record; none when its "nid" is absent or its text form empty.
[[nodiscard]] std::optional<Json> normalizeTourRecord(const Json& record, const ContentLinkBases& bases);
// A list field of a normalised record as texts (a text is split at "|"); empty parts dropped.
[[nodiscard]] QStringList tourTexts(const Json& record, const char* key);

// ---- the overlay's steps

// Edge offsets of a piece of a step; an absent edge is not set.
struct StepPosition {
    std::optional<double> top;
    std::optional<double> bottom;
    std::optional<double> left;
    std::optional<double> right;
    // -1 left edge, 0 centre, 1 right edge; read only for the pieces that align.
    int align = -1;

    friend bool operator==(const StepPosition&, const StepPosition&) = default;
};

enum class StepEdge { Top, Bottom };

// The source is `value` when it is a non-empty object, else `defaults` (never merged); each
// edge is the decimal number its entry reads as in text form. With `withAlign` the source's
// "align" is read by stepAlignment. With neither top nor bottom, the default edge is 0.
[[nodiscard]] StepPosition parseStepPosition(const Json& value, const Json& defaults,
                                             StepEdge defaultEdge = StepEdge::Top, bool withAlign = false);
// "right" 1, "center" 0, anything else -1. With no align, a source that has "right" is
// aligned right when it has no "left", or when both are JSON numbers and "left" is the
// greater.
[[nodiscard]] int stepAlignment(const std::optional<QString>& align, const Json& source);

// An ARGB colour written as an integer: decimal or "0x" hexadecimal, optionally signed, its
// low 32 bits; none when absent or unreadable.
[[nodiscard]] std::optional<quint32> readTourColor(const Json* value);
// The overlay's shade opacity: a decimal number within 0..1; none when absent or unreadable.
[[nodiscard]] std::optional<double> readTourOpacity(const Json* value);

inline constexpr quint32 kTourShadeColor = 0xFF000000u;
inline constexpr double kTourShadeOpacity = 0.8;

// The configuration a step uses: configs[min(c, m - 1)] with c the step's entry of
// "configIndexList" (its last one past the end, 0 when it is empty); an empty object when
// there are no configs.
[[nodiscard]] Json stepConfiguration(const Json& description, int index);

// One step of the overlay, for the media at a position.
struct TourStep {
    QString media;
    StepPosition content;
    StepPosition skip;
    StepPosition controls;
    // The image fit: "fill", "contain", "cover", "fitWidth", "fitHeight", "none", "scaleDown".
    QString fit;
    quint32 shadeColor = kTourShadeColor;
    // The title of the step's tour, shown in place of a picture that failed.
    QString text;
};

inline constexpr double kTourContentPadding = 0.0;
inline constexpr double kTourControlsPadding = 10.0;

// The fit a configuration names (exactly; "cover" otherwise), "contain" on a tablet.
[[nodiscard]] QString tourImageFit(const Json& config, bool tablet);
[[nodiscard]] TourStep buildTourStep(const Json& description, const QString& media, int index, bool tablet);
// A tour's title read as HTML text; "" when it has none.
[[nodiscard]] QString tourTitle(const Json& tour);

// The overlay's shade from the first config.
[[nodiscard]] quint32 tourShadeColor(const Json& description);
[[nodiscard]] double tourShadeOpacity(const Json& description);

// The medias of a description when it is a list of texts; none otherwise.
[[nodiscard]] std::optional<QStringList> descriptionMedias(const Json& description);

} // namespace velmor::app
