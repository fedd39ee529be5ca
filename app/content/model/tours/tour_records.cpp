/*
 * Turns loosely written tour records and layout descriptions into values of fixed kinds for the
 * tour display. normalizeTourRecord cleans one record, while buildTourStep gathers the positions,
 * image fit, shade colour and text of a single step. A description may cover several merged tours,
 * so step lookups first translate the step index into a tour position through "configIndexList".
 * Unreadable settings fall back to defaults instead of failing, and no changing state is shared
 * between calls.
 */
#include "app/content/model/tours/tour_records.h"

#include "app/content/model/rules/content_rules.h"
#include "app/foundation/text/html_text.h"
#include "app/foundation/text/number_parse.h"
#include "app/foundation/text/text_form.h"

#include <algorithm>
#include <array>

namespace velmor::app {
namespace {

// A null counts as missing here, so callers need only one test. The pointer leads into the record
// and must not outlive it.
const Json* tourField(const Json& record, const char* key)
{
    if (!record.is_object())
        return nullptr;
    const auto it = record.find(key);
    return it == record.end() || it->is_null() ? nullptr : &*it;
}

// Keeps the first of equal texts and their order: "a", "b", "", "a" becomes "a", "b".
Json textSet(const QStringList& texts)
{
    Json list = Json::array();
    QStringList seen;
    for (const QString& text : texts) {
        if (text.isEmpty() || seen.contains(text))
            continue;
        seen << text;
        list.push_back(toUtf8String(text));
    }
    return list;
}

// An edge that is missing or unreadable gives none rather than 0, because parseStepPosition has to
// tell an unset edge from one set to zero.
std::optional<double> edgeOf(const Json& source, const char* key)
{
    const Json* entry = tourField(source, key);
    if (!entry)
        return std::nullopt;
    return parseReal(textForm(*entry));
}

Json edges(std::initializer_list<const char*> keys)
{
    Json object = Json::object();
    for (const char* key : keys)
        object[key] = 0;
    return object;
}

const Json& configEntry(const Json& config, const char* key)
{
    // The shared null outlives the call, so a reference can be returned even for a missing entry.
    // Otherwise the reference leads into the given configuration, which the caller must keep
    // alive.
    static const Json none;
    const Json* entry = tourField(config, key);
    return entry ? *entry : none;
}

} // namespace

// List elements are split at "|" as well, so the list "a|b", "c" and the text "a|b|c" give the
// same three texts. Parts are not trimmed, and a part made of spaces stays.
QStringList tourTexts(const Json& record, const char* key)
{
    const Json* field = tourField(record, key);
    if (!field)
        return {};
    QStringList texts;
    if (field->is_array()) {
        for (const Json& element : *field) {
            if (!element.is_null())
                texts << textForm(element).split(QLatin1Char('|'));
        }
    } else {
        texts = textForm(*field).split(QLatin1Char('|'));
    }
    texts.removeAll(QString());
    return texts;
}

// Gives none for a record that is not an object or has no "nid". In an accepted record the five
// fields written below are present with a fixed kind: three lists, a text and an object. The other
// fields are copied as they came.
std::optional<Json> normalizeTourRecord(const Json& record, const ContentLinkBases& bases)
{
    if (!record.is_object())
        return std::nullopt;
    const std::optional<QString> nid = optionalTextForm(tourField(record, "nid"));
    if (!nid || nid->isEmpty())
        return std::nullopt;
    Json tour = record;
    QStringList medias;
    for (const QString& part : tourTexts(record, "field_medias"))
        medias << rewriteContentLinks(part, false, false, bases);
    // Repeats are removed after the rewriting, so two different spellings that lead to the same
    // link leave one media.
    tour["field_medias"] = textSet(medias);
    tour["field_app_page"] = textSet(tourTexts(record, "field_app_page"));
    tour["field_target"] = textSet(tourTexts(record, "field_target"));
    const std::optional<QString> label = optionalTextForm(tourField(record, "field_next_step_label"));
    tour["field_next_step_label"] = toUtf8String(label ? htmlTextContent(*label) : QString());
    tour["field_extra_config"] = readExtraConfig(record);
    return tour;
}

// Answers -1 for left, 0 for centre and 1 for right. A written alignment wins over the offsets,
// and an unknown one means left. Without it, a "right" offset alone gives 1; with both offsets,
// the larger "left" pushes the piece right: left 30 and right 10 give 1, while equal offsets give
// -1.
int stepAlignment(const std::optional<QString>& align, const Json& source)
{
    std::optional<QString> side = align;
    const Json* right = tourField(source, "right");
    if (!side && right) {
        const Json* left = tourField(source, "left");
        // Offsets written as texts are not compared: such a piece stays on the left.
        if (!left || (left->is_number() && right->is_number() && left->get<double>() > right->get<double>()))
            side = QStringLiteral("right");
    }
    if (side == QLatin1String("right"))
        return 1;
    if (side == QLatin1String("center"))
        return 0;
    return -1;
}

StepPosition parseStepPosition(const Json& value, const Json& defaults, StepEdge defaultEdge, bool withAlign)
{
    // The defaults replace the value as a whole or not at all; a partly filled object does not
    // have its other edges completed from them.
    const Json& source = value.is_object() && !value.empty() ? value : defaults;
    StepPosition position;
    position.top = edgeOf(source, "top");
    position.bottom = edgeOf(source, "bottom");
    position.left = edgeOf(source, "left");
    position.right = edgeOf(source, "right");
    if (withAlign)
        position.align = stepAlignment(optionalTextForm(tourField(source, "align")), source);
    // Ensures that a position has at least one vertical edge. An object holding just "left" 8,
    // with a default edge of Bottom, ends as left 8 and bottom 0. An edge whose text is no number
    // counts as unset here.
    if (!position.top && !position.bottom) {
        if (defaultEdge == StepEdge::Top)
            position.top = 0.0;
        else
            position.bottom = 0.0;
    }
    return position;
}

std::optional<quint32> readTourColor(const Json* value)
{
    if (!value || value->is_null())
        return std::nullopt;
    const std::optional<qint64> number = parseDecimalOrHexInteger(textForm(*value));
    if (!number)
        return std::nullopt;
    // Only the low 32 bits are kept, and going through the unsigned type makes negative numbers
    // well defined: -1 becomes 0xFFFFFFFF, and 0x1FF000000 becomes 0xFF000000.
    return static_cast<quint32>(static_cast<quint64>(*number) & 0xFFFFFFFFu);
}

std::optional<double> readTourOpacity(const Json* value)
{
    if (!value || value->is_null())
        return std::nullopt;
    const std::optional<double> number = parseReal(textForm(*value));
    if (!number)
        return std::nullopt;
    // A readable number outside the range is pulled to its nearer end, so 1.5 becomes 1.
    // Unreadable text was answered with none above, leaving the choice of default to the caller.
    return std::clamp(*number, 0.0, 1.0);
}

namespace {

// The position among the merged tours of the tour that step `index` belongs to, within
// `count` entries of a per-tour list.
std::size_t stepTour(const Json& description, int index, std::size_t count)
{
    // Without a usable index list, each step belongs to the first tour.
    qint64 tour = 0;
    const Json* indexes = tourField(description, "configIndexList");
    if (indexes && indexes->is_array() && !indexes->empty()) {
        // A step past the end takes the last entry, and a negative one the first. With the indexes
        // 0, 0, 1, step 2 and step 5 both lead to tour 1.
        const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(std::max(index, 0)), indexes->size() - 1);
        const Json& entry = (*indexes)[at];
        tour = entry.is_number_integer() ? entry.get<qint64>() : 0;
    }
    // The count must be at least 1, since subtracting from zero would wrap round to a huge number;
    // both callers return early for an empty list.
    return std::min<std::size_t>(static_cast<std::size_t>(std::max<qint64>(tour, 0)), count - 1);
}

QString stepText(const Json& description, int index)
{
    const Json* titles = tourField(description, "titles");
    if (!titles || !titles->is_array() || titles->empty())
        return QString();
    // The tour position is limited by the number of titles, so a title list shorter than the
    // number of tours repeats its last title.
    return optionalTextForm(&(*titles)[stepTour(description, index, titles->size())]).value_or(QString());
}

} // namespace

Json stepConfiguration(const Json& description, int index)
{
    const Json* configs = tourField(description, "configs");
    if (!configs || !configs->is_array() || configs->empty())
        return Json::object();
    const Json& config = (*configs)[stepTour(description, index, configs->size())];
    // Anything but an object becomes an empty one, which makes every reading of the step fall back
    // to its default.
    return config.is_object() ? config : Json::object();
}

QString tourImageFit(const Json& config, bool tablet)
{
    // On a tablet the configured fit is not consulted at all.
    if (tablet)
        return QStringLiteral("contain");
    static const std::array<const char*, 7> kFits{"fill", "contain", "cover", "fitWidth", "fitHeight", "none", "scaleDown"};
    const std::optional<QString> fit = optionalTextForm(tourField(config, "fit"));
    if (fit) {
        for (const char* name : kFits) {
            // The names are compared exactly, capitals included, so "Fill" is not recognised and
            // gives "cover".
            if (*fit == QLatin1String(name))
                return *fit;
        }
    }
    return QStringLiteral("cover");
}

TourStep buildTourStep(const Json& description, const QString& media, int index, bool tablet)
{
    // The configuration is held in a local because configEntry returns references into it, which
    // the calls below read.
    const Json config = stepConfiguration(description, index);
    TourStep step;
    step.media = media;
    step.content = parseStepPosition(configEntry(config, "contentPosition"), edges({"top", "bottom", "left", "right"}));
    // Only this piece has its alignment worked out. With the defaults, a "right" edge without a
    // "left" gives alignment 1, so it sits at the top right.
    step.skip = parseStepPosition(configEntry(config, "skipPosition"), edges({"top", "right"}), StepEdge::Top, true);
    step.controls = parseStepPosition(configEntry(config, "controllerPosition"), edges({"bottom"}), StepEdge::Bottom);
    step.fit = tourImageFit(config, tablet);
    step.shadeColor = readTourColor(tourField(config, "backgroundColor")).value_or(kTourShadeColor);
    step.text = stepText(description, index);
    return step;
}

QString tourTitle(const Json& tour)
{
    const std::optional<QString> title = optionalTextForm(tourField(tour, "title"));
    return title ? htmlTextContent(*title) : QString();
}

// Looks at the first configuration alone, whichever step is showing; buildTourStep reads the
// colour of the step's own tour instead.
quint32 tourShadeColor(const Json& description)
{
    const Json* configs = tourField(description, "configs");
    if (!configs || !configs->is_array() || configs->empty())
        return kTourShadeColor;
    return readTourColor(tourField(configs->front(), "backgroundColor")).value_or(kTourShadeColor);
}

double tourShadeOpacity(const Json& description)
{
    const Json* configs = tourField(description, "configs");
    if (!configs || !configs->is_array() || configs->empty())
        return kTourShadeOpacity;
    // A first entry that is not an object has no fields for tourField, so it gives the default
    // too.
    return readTourOpacity(tourField(configs->front(), "backgroundOpacity")).value_or(kTourShadeOpacity);
}

// All or nothing: one element that is not a text makes the whole answer none, so positions in the
// returned list match those in "medias". An empty list is a valid answer, distinct from none.
std::optional<QStringList> descriptionMedias(const Json& description)
{
    const Json* medias = tourField(description, "medias");
    if (!medias || !medias->is_array())
        return std::nullopt;
    QStringList list;
    for (const Json& media : *medias) {
        if (!media.is_string())
            return std::nullopt;
        list << toQString(media.get_ref<const std::string&>());
    }
    return list;
}

} // namespace velmor::app
