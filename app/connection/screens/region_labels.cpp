#include "app/connection/screens/region_labels.h"

#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/l10n/localized_value.h"
#include "app/foundation/text/json.h"
#include "app/foundation/config/config_seams.h"
#include "app/shell/router/shell_seams.h"

namespace velmor::app {

namespace {

const QString* nameIn(const NodeCatalog& catalog, const LocaleModel* locale, const QString& key)
{
    const QString language = locale ? locale->language() : appLanguage();
    const OrderedGroups<QString>* names = catalog.regionNames().find(language);
    return names ? names->find(key) : nullptr;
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
    if (!locale)
        return shellSeams().translateFirst({region, group, region});
    TranslateOptions options;
    options.defaultText = region;
    return locale->translateFirst({region, group}, options);
}

QString groupDisplayName(const NodeCatalog& catalog, const LocaleModel* locale, const QString& group)
{
    if (const QString* name = nameIn(catalog, locale, group))
        return *name;
    if (!locale)
        return shellSeams().translate(group, group);
    TranslateOptions options;
    options.defaultText = group;
    return locale->translate(group, options);
}

QString maskIndexOf(NodeCatalog& catalog, const QString& type, const QString& key)
{
    const Json& masks = catalog.maskedNodeNames();
    const auto ofType = masks.find(toUtf8String(type));
    if (ofType == masks.end() || !ofType->is_object())
        return QString();
    const auto index = ofType->find(toUtf8String(key));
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
