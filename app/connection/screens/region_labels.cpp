/*
 * Turns region and group codes into the text the node screens show. A name is sought in the
 * catalogue's names for the current language, then among the translations, and last comes a
 * fallback made from the country's name or the code itself. The locale may be null: the app
 * language and the shell's seams then stand in for it. Masked names take another path, from a
 * stored index to a translated phrase with that index filled in.
 */
#include "app/connection/screens/region_labels.h"

#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/l10n/localized_value.h"
#include "app/foundation/text/json.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/models/country_table.h"
#include "app/shell/router/shell_seams.h"

namespace velmor::app {

namespace {

QString languageOf(const LocaleModel* locale)
{
    return locale ? locale->language() : appLanguage();
}

// Null when either the language or the key is missing, which sends the caller on to its next
// choice.
const QString* nameIn(const NodeCatalog& catalog, const LocaleModel* locale, const QString& key)
{
    const QString language = languageOf(locale);
    const OrderedGroups<QString>* names = catalog.regionNames().find(language);
    return names ? names->find(key) : nullptr;
}

// What a group or region without a name of its own and without a translation shows: the
// country's name when its group is a country's two-letter code ("us"), else the code.
QString unnamedText(const QString& code, const QString& group, const QString& language)
{
    if (group.size() != 2)
        return code;
    // An answer equal to the code means no country name was found, so the full code is kept: for
    // "us_west" in group "us", the answer "US" gives "us_west", while a real name replaces the
    // code.
    const QString country = countryDisplayName(group.toUpper(), language);
    return country.compare(group, Qt::CaseInsensitive) == 0 ? code : country;
}

} // namespace

QString regionGroupOf(const QString& region)
{
    return languagePartOf(region);
}

QString regionDisplayName(const NodeCatalog& catalog, const LocaleModel* locale, const QString& region,
                          const QString& group)
{
    if (const QString* name = nameIn(catalog, locale, region))
        return *name;
    if (const QString* name = nameIn(catalog, locale, group))
        return *name;
    const QString unnamed = unnamedText(region, group, languageOf(locale));
    if (!locale)
        return shellSeams().translateFirst({region, group, unnamed});
    // The region is tried before the group here too; the default shows only when neither has a
    // translation.
    TranslateOptions options;
    options.defaultText = unnamed;
    return locale->translateFirst({region, group}, options);
}

QString groupDisplayName(const NodeCatalog& catalog, const LocaleModel* locale, const QString& group)
{
    if (const QString* name = nameIn(catalog, locale, group))
        return *name;
    const QString unnamed = unnamedText(group, group, languageOf(locale));
    if (!locale)
        return shellSeams().translate(group, unnamed);
    TranslateOptions options;
    options.defaultText = unnamed;
    return locale->translate(group, options);
}

QString maskIndexOf(NodeCatalog& catalog, const QString& type, const QString& key)
{
    const Json& masks = catalog.maskedNodeNames();
    const auto ofType = masks.find(toUtf8String(type));
    if (ofType == masks.end() || !ofType->is_object())
        return QString();
    const auto index = ofType->find(toUtf8String(key));
    // Only a string counts as an index; another JSON kind reads as none.
    return index != ofType->end() && index->is_string() ? toQString(index->get<std::string>()) : QString();
}

QString maskedRegionName(const LocaleModel* locale, const QString& index)
{
    if (!locale) {
        const ShellSeams& seams = shellSeams();
        const QString text = seams.translate(QStringLiteral("node_region_masking_name"), std::nullopt);
        return seams.fillPlaceholders ? seams.fillPlaceholders(text, {{QStringLiteral("index"), index}}) : text;
    }
    TranslateOptions options;
    options.args = {{QStringLiteral("index"), index}};
    return locale->translate(QStringLiteral("node_region_masking_name"), options);
}

} // namespace velmor::app
