// Tour records come from the service, and so do the step settings inside their extra
// configuration. The input is read as a JSON record and normalised against fixed link
// bases; the normalised record holds lists of distinct non-empty texts, a text label and an
// object configuration. Every step built from it has a vertical edge for each piece, an
// alignment of -1, 0 or 1 and a known fit; the input itself read as a position, and each of
// its fields read as a colour and an opacity, give the same guarantees.
#include "app/content/model/tours/tour_records.h"
#include "app/foundation/text/bounded_json.h"

#include <QSet>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using velmor::app::Json;

bool distinctTexts(const Json& record, const char* key)
{
    const auto it = record.find(key);
    if (it == record.end() || !it->is_array())
        return false;
    QSet<QString> seen;
    for (const auto& text : *it) {
        if (!text.is_string())
            return false;
        const QString value = velmor::app::toQString(text.get_ref<const std::string&>());
        if (value.isEmpty() || seen.contains(value))
            return false;
        seen.insert(value);
    }
    return true;
}

bool placed(const velmor::app::StepPosition& position)
{
    const auto finite = [](const std::optional<double>& edge) { return !edge || std::isfinite(*edge); };
    return (position.top || position.bottom) && finite(position.top) && finite(position.bottom)
        && finite(position.left) && finite(position.right) && position.align >= -1 && position.align <= 1;
}

bool knownFit(const QString& fit)
{
    for (const char* name : {"fill", "contain", "cover", "fitWidth", "fitHeight", "none", "scaleDown"}) {
        if (fit == QLatin1String(name))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::app;
    if (size > 65536)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<Json> record = parseJsonOrNone(bytes);
    if (!record)
        return 0;

    const StepPosition position = parseStepPosition(*record, Json{{"top", 0}}, StepEdge::Bottom, true);
    if (!placed(position))
        __builtin_trap();
    if (record->is_object()) {
        for (const auto& [key, value] : record->items()) {
            const std::optional<double> opacity = readTourOpacity(&value);
            if (opacity && !(*opacity >= 0.0 && *opacity <= 1.0))
                __builtin_trap();
            (void)readTourColor(&value);
        }
    }

    ContentLinkBases bases;
    bases.hostBase = QStringLiteral("https://api.example");
    bases.webBase = QStringLiteral("https://www.example/");
    bases.languageTag = QStringLiteral("en");
    const std::optional<Json> tour = normalizeTourRecord(*record, bases);
    if (!tour)
        return 0;
    if (!tour->is_object() || !distinctTexts(*tour, "field_medias") || !distinctTexts(*tour, "field_app_page")
        || !distinctTexts(*tour, "field_target") || !(*tour)["field_next_step_label"].is_string()
        || !(*tour)["field_extra_config"].is_object())
        __builtin_trap();

    // The tour as the only one of its screen, and as the second of two sharing one config.
    const Json& medias = (*tour)["field_medias"];
    for (const Json& configs : {Json::array({(*tour)["field_extra_config"]}), Json::array()}) {
        Json indexes = Json::array();
        for (std::size_t i = 0; i < medias.size(); ++i)
            indexes.push_back(static_cast<std::int64_t>(configs.empty() ? i : 1));
        const Json description{{"medias", medias}, {"configs", configs}, {"configIndexList", indexes}};
        for (std::size_t i = 0; i <= medias.size(); ++i) {
            const TourStep step = buildTourStep(description, QStringLiteral("m"), static_cast<int>(i), false);
            if (!placed(step.content) || !placed(step.skip) || !placed(step.controls) || !knownFit(step.fit))
                __builtin_trap();
            if (!step.controls.bottom && !step.controls.top)
                __builtin_trap();
        }
        const double opacity = tourShadeOpacity(description);
        if (!(opacity >= 0.0 && opacity <= 1.0))
            __builtin_trap();
    }
    return 0;
}
