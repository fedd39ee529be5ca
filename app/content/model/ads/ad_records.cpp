/*
 * Reads advert records held as loose JSON, brings them to one normal form, compares them and picks
 * the next advert by weight. The field readers go through a text form and accept missing fields,
 * so the normalising and comparing code built on them needs few type checks. Rotation sees only
 * weights and a shown count and keeps no state between calls.
 */
#include "app/content/model/ads/ad_records.h"

#include "app/content/model/rules/content_rules.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/text/html_text.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"

#include <algorithm>

namespace velmor::app {
namespace {

// The pointer leads into the record and is valid only as long as that is. A field holding JSON
// null is returned as found, not as absent, so callers test for both.
const Json* adField(const Json& record, const char* key)
{
    if (!record.is_object())
        return nullptr;
    const auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
}

// A field's tokens as a list, each once, in the order met; an absent field, and an empty
// list, read as the empty text (one empty token).
Json tokenList(const Json& record, const char* key)
{
    const Json* field = adField(record, key);
    QStringList all = field && !field->is_null() ? adTokens(record, key) : QStringList{};
    if (all.isEmpty())
        all = QStringList{QString()};
    Json tokens = Json::array();
    QStringList seen;
    for (const QString& token : all) {
        if (seen.contains(token))
            continue;
        seen << token;
        tokens.push_back(toUtf8String(token));
    }
    return tokens;
}

// Without a text the key is removed, so a value copied from the raw record does not survive.
void setOptionalText(Json& record, const char* key, const std::optional<QString>& text)
{
    if (text)
        record[key] = toUtf8String(*text);
    else
        record.erase(key);
}

qint64 configInteger(const QString& key, qint64 fallback)
{
    const std::optional<QString> text = RemoteConfig::value(key);
    const std::optional<qint64> value = text ? parseInteger(*text) : std::nullopt;
    return value.value_or(fallback);
}

} // namespace

QString adType(const Json& record)
{
    return adText(record, "field_type");
}

bool isImageAdType(const QString& type)
{
    return type == QLatin1String("image_media") || type == QLatin1String("image");
}

// Tests the raw JSON rather than its text form: a type that is not a string is refused, and the
// names must match in case.
bool isAcceptedAdType(const Json& record)
{
    const Json* type = adField(record, "field_type");
    if (!type || !type->is_string())
        return false;
    const std::string& name = type->get_ref<const std::string&>();
    return name == "image_media" || name == "image" || name == "text" || name == "admob";
}

QString adText(const Json& record, const char* key)
{
    return optionalTextForm(adField(record, key)).value_or(QString());
}

// The floor applies to the fallback as well. With fallback 1 and floor 1, "5" gives 5, while "0"
// and unreadable text both give 1.
qint64 adIntegerField(const Json& record, const char* key, qint64 fallback, qint64 floor)
{
    const std::optional<QString> text = optionalTextForm(adField(record, key));
    const std::optional<qint64> value = text ? parseInteger(*text) : std::nullopt;
    return std::max(value.value_or(fallback), floor);
}

// Order, duplicates and empty parts are kept: "a||b" gives "a", "" and "b". An empty text gives
// one empty token, but an absent or null field gives none.
QStringList adTokens(const Json& record, const char* key)
{
    const Json* field = adField(record, key);
    if (!field || field->is_null())
        return {};
    if (!field->is_array())
        return textForm(*field).split(QLatin1Char('|'));
    QStringList tokens;
    for (const Json& token : *field)
        tokens << textForm(token);
    return tokens;
}

Json normalizeAdRecord(const Json& record, const ContentLinkBases& bases)
{
    // Works on a copy and reads from the original throughout, so no step sees a field that another
    // has already rewritten. Fields not named below pass through unchanged.
    Json ad = record.is_object() ? record : Json::object();
    ad["field_extra_config"] = readExtraConfig(record);
    ad["title"] = toUtf8String(htmlTextContent(adText(record, "title")));

    const auto rewritten = [&](const char* key, bool html, bool preferWebDomain) -> std::optional<QString> {
        const std::optional<QString> text = optionalTextForm(adField(record, key));
        if (!text)
            return std::nullopt;
        return rewriteContentLinks(*text, html, preferWebDomain, bases);
    };
    setOptionalText(ad, "body", rewritten("body", true, true));
    setOptionalText(ad, "field_remote_media", rewritten("field_remote_media", false, false));
    setOptionalText(ad, "field_link", rewritten("field_link", false, true));

    ad["field_region"] = tokenList(record, "field_region");
    ad["field_behavior"] = tokenList(record, "field_behavior");
    // Unlike region and behaviour, which become one empty token when absent, a missing target
    // stays missing, so the two cases remain distinguishable.
    if (const Json* target = adField(record, "field_target"); target && !target->is_null())
        ad["field_target"] = tokenList(record, "field_target");
    else
        ad.erase("field_target");

    ad["field_frequency"] = adIntegerField(record, "field_frequency", 1, 1);
    ad["field_display_time"] = adIntegerField(record, "field_display_time", 0, 0);
    ad["field_auto_dismiss_time"] = adIntegerField(record, "field_auto_dismiss_time", 0, 0);
    return ad;
}

// Gives each advert as many turns in a row as its weight, counting a weight below 1 as 1. Weights
// 2, 1, 3 add up to 2, 3, 6; a shown count of 7 leaves 7 % 6 = 1, which falls to advert 0. That is
// its last turn, as 1 + 1 equals 2, so next is advert 1.
AdRotation rotateByWeight(const std::vector<qint64>& weights, qint64 shownCount)
{
    AdRotation rotation;
    if (weights.empty())
        return rotation;
    std::vector<qint64> cumulative;
    cumulative.reserve(weights.size());
    qint64 total = 0;
    for (const qint64 weight : weights) {
        total += std::max<qint64>(weight, 1);
        cumulative.push_back(total);
    }
    const qint64 shown = std::max<qint64>(shownCount, 0);
    const qint64 r = shown < total ? shown : shown % total;
    // Must be upper_bound: with sums 2, 3, 6 a remainder of 2 belongs to advert 1, where
    // lower_bound would give 0. The remainder is below the total, so an entry is always found.
    const auto found = std::upper_bound(cumulative.begin(), cumulative.end(), r);
    const int chosen = static_cast<int>(found - cumulative.begin());
    rotation.chosen = chosen;
    rotation.next = r + 1 == cumulative[static_cast<std::size_t>(chosen)]
        ? (chosen + 1) % static_cast<int>(weights.size())
        : chosen;
    return rotation;
}

bool isSameAd(const QString& placementA, const Json& a, const QString& placementB, const Json& b)
{
    if (placementA != placementB)
        return false;
    for (const char* key : {"title", "field_type", "field_remote_media", "field_link", "body"}) {
        if (adText(a, key) != adText(b, key))
            return false;
    }
    // Behaviours are compared as sets, so neither order nor repetition makes two adverts differ.
    QStringList behaviorA = adTokens(a, "field_behavior");
    QStringList behaviorB = adTokens(b, "field_behavior");
    behaviorA.removeDuplicates();
    behaviorB.removeDuplicates();
    behaviorA.sort();
    behaviorB.sort();
    if (behaviorA != behaviorB)
        return false;
    const Json* extraA = adField(a, "field_extra_config");
    const Json* extraB = adField(b, "field_extra_config");
    // A missing extra configuration equals an empty object.
    return (extraA ? *extraA : Json::object()) == (extraB ? *extraB : Json::object());
}

qint64 adsCacheAttempts()
{
    return configInteger(QStringLiteral("ads_cache_attempts"), 4);
}

qint64 adsBannerTimeMultiplier()
{
    // The floor of 1 keeps a configured zero or negative number from reaching the callers.
    return std::max<qint64>(configInteger(QStringLiteral("ads_banner_time_multiplier"), 60), 1);
}

} // namespace velmor::app
