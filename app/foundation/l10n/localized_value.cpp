/*
 * Picks texts out of language-keyed JSON and turns underscore-separated language codes into short
 * tags or QLocale values. The overloads without a language argument read appLanguage() on every
 * call.
 */
#include "app/foundation/l10n/localized_value.h"

#include "app/foundation/config/config_seams.h"
#include "app/foundation/text/text_form.h"

#include <QStringList>

namespace velmor::app {

QString localizedValue(const Json& value, const QString& language)
{
    if (value.is_object()) {
        // A null entry counts as missing, while any other entry ends the search: for "en", {"en":
        // null, "cn": "x"} gives "x".
        for (const std::string& key : {toUtf8String(language), std::string("cn")}) {
            const auto it = value.find(key);
            if (it != value.end() && !it->is_null())
                return textForm(*it);
        }
        return QString();
    }
    if (value.is_null() || value.is_discarded())
        return QString();
    return textForm(value);
}

QString localizedValue(const Json& value)
{
    return localizedValue(value, appLanguage());
}

QString languagePartOf(const QString& tag, bool readTwAsCn)
{
    if (tag.isEmpty())
        return QString();
    const QString part = tag.section(u'_', 0, 0).toLower();
    if (readTwAsCn && part == u"tw")
        return QStringLiteral("cn");
    return part;
}

QLocale parseLocaleTag(const QString& languageCode)
{
    const QStringList parts = languageCode.split(u'_');
    const QLocale::Language language = QLocale::codeToLanguage(parts.value(0));
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return QLocale(QLocale::English);
    if (parts.size() < 2)
        return QLocale(language);
    // "hans" becomes "Hans". A second part that names no script, such as "br" in "pt_br", yields
    // AnyScript, so only the language takes effect.
    const QString scriptCode = parts.at(1).left(1).toUpper() + parts.at(1).mid(1).toLower();
    const QLocale::Script script = QLocale::codeToScript(scriptCode);
    return QLocale(language, script, QLocale::AnyTerritory);
}

QLocale parseLocaleTag()
{
    return parseLocaleTag(appLanguage());
}

} // namespace velmor::app
