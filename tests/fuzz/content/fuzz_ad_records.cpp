// Ad records come from the service. The input is read as a JSON record (any value: the
// normaliser takes objects and everything else alike), then normalised against fixed link
// bases. The normalised record is always an object whose number fields hold integers within
// their floors, whose placements are a non-empty list of texts without repeats, and which
// is the same ad as itself; the rotation over its weight always picks its only ad.
#include "app/content/model/ads/ad_records.h"
#include "app/foundation/text/bounded_json.h"

#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool integerAtLeast(const velmor::app::Json& record, const char* key, std::int64_t floor)
{
    const auto it = record.find(key);
    return it != record.end() && it->is_number_integer() && it->get<std::int64_t>() >= floor;
}

bool textList(const velmor::app::Json& record, const char* key, bool nonEmpty)
{
    const auto it = record.find(key);
    if (it == record.end() || !it->is_array() || (nonEmpty && it->empty()))
        return false;
    QSet<QString> seen;
    for (const auto& token : *it) {
        if (!token.is_string())
            return false;
        const QString text = velmor::app::toQString(token.get_ref<const std::string&>());
        if (seen.contains(text))
            return false;
        seen.insert(text);
    }
    return true;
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
    ContentLinkBases bases;
    bases.hostBase = QStringLiteral("https://api.example");
    bases.webBase = QStringLiteral("https://www.example/");
    bases.languageTag = QStringLiteral("en");
    (void)isAcceptedAdType(*record);
    const Json ad = normalizeAdRecord(*record, bases);
    if (!ad.is_object() || !ad["title"].is_string() || !ad["field_extra_config"].is_object())
        __builtin_trap();
    if (!integerAtLeast(ad, "field_frequency", 1) || !integerAtLeast(ad, "field_display_time", 0)
        || !integerAtLeast(ad, "field_auto_dismiss_time", 0))
        __builtin_trap();
    if (!textList(ad, "field_region", true) || !textList(ad, "field_behavior", true))
        __builtin_trap();
    if (ad.contains("field_target") && !textList(ad, "field_target", true))
        __builtin_trap();
    for (const char* key : {"body", "field_remote_media", "field_link"}) {
        if (ad.contains(key) && !ad[key].is_string())
            __builtin_trap();
    }
    if (!isSameAd(QStringLiteral("p"), ad, QStringLiteral("p"), ad))
        __builtin_trap();
    const AdRotation rotation = rotateByWeight({ad["field_frequency"].get<qint64>()}, 12345);
    if (rotation.chosen != 0 || rotation.next != 0)
        __builtin_trap();
    // A record normalised twice keeps its readings.
    const Json again = normalizeAdRecord(ad, bases);
    if (again["field_frequency"] != ad["field_frequency"] || again["field_region"] != ad["field_region"])
        __builtin_trap();
    return 0;
}
