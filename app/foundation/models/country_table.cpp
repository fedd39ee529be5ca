/*
 * Builds the list of phone regions once from libphonenumber's metadata and answers lookups in both
 * directions by scanning it. The order of the list decides which country a shared dial code names,
 * so the build puts main regions ahead of the others. Display names come from ICU instead, after
 * the app's language code is rewritten in ICU's form.
 */
#include "app/foundation/models/country_table.h"

#include <phonenumbers/phonenumberutil.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <set>
#include <string>

namespace velmor::app {
namespace {

// North American Numbering Plan members other than US and CA: one area code each, as the
// country picker lists them.
struct AreaCode {
    const char* region;
    const char* dialCode;
};
constexpr AreaCode kNanpAreaCodes[] = {
    {"AG", "+1268"}, {"AI", "+1264"}, {"AS", "+1684"}, {"BB", "+1246"}, {"BM", "+1441"}, {"BS", "+1242"},
    {"DM", "+1767"}, {"DO", "+1809"}, {"GD", "+1473"}, {"GU", "+1671"}, {"JM", "+1876"}, {"KN", "+1869"},
    {"KY", "+1345"}, {"LC", "+1758"}, {"MP", "+1670"}, {"MS", "+1664"}, {"PR", "+1787"}, {"SX", "+1721"},
    {"TC", "+1649"}, {"TT", "+1868"}, {"VC", "+1784"}, {"VG", "+1284"}, {"VI", "+1340"},
};

std::vector<Country> buildTable()
{
    using i18n::phonenumbers::PhoneNumberUtil;
    const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
    std::set<std::string> regions;
    util->GetSupportedRegions(&regions);

    // Two lists, joined at the end, because code order alone would put CA before US for "+1" and
    // KZ before RU for "+7".
    std::vector<Country> mainCountries;
    std::vector<Country> others;
    for (const std::string& region : regions) { // std::set: already in code order
        const int callingCode = util->GetCountryCodeForRegion(region);
        if (callingCode == 0)
            continue;
        Country country{QString::fromStdString(region), QLatin1Char('+') + QString::number(callingCode)};
        // AG changes from "+1" to "+1268" here; US and CA have no entry and keep "+1".
        for (const AreaCode& area : kNanpAreaCodes) {
            if (region == area.region)
                country.dialCode = QString::fromLatin1(area.dialCode);
        }
        std::string mainRegion;
        // Asks by calling code, not by the rewritten dial code: AG still has calling code 1, whose
        // main region is US, so it joins the others.
        util->GetRegionCodeForCountryCode(callingCode, &mainRegion);
        if (mainRegion == region)
            mainCountries.push_back(std::move(country));
        else
            others.push_back(std::move(country));
    }
    mainCountries.insert(mainCountries.end(), others.begin(), others.end());
    return mainCountries;
}

// Language codes that were replaced, and their successors.
struct RetiredLanguage {
    const char* retired;
    const char* successor;
};
constexpr RetiredLanguage kRetiredLanguages[] = {
    {"iw", "he"}, {"in", "id"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"},
};

// "zh_hans" -> "zh_Hans", "pt_br" -> "pt_BR", "iw" -> "he".
std::string icuLocaleName(const QString& language)
{
    const QStringList parts = language.split(QRegularExpression(QStringLiteral("[_-]")), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return "en";
    QString name = parts.first().toLower();
    // No successor is itself a retired code, so running on after a match cannot replace the name
    // twice.
    for (const RetiredLanguage& entry : kRetiredLanguages) {
        if (name == QLatin1String(entry.retired))
            name = QString::fromLatin1(entry.successor);
    }
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts[i];
        name += QLatin1Char('_');
        // A four-letter part is taken as a script in title case, anything else as a region in
        // upper case: "zh_hant_tw" gives "zh_Hant_TW".
        if (part.size() == 4)
            name += part.left(1).toUpper() + part.mid(1).toLower();
        else
            name += part.toUpper();
    }
    return name.toStdString();
}

} // namespace

const std::vector<Country>& countryTable()
{
    static const std::vector<Country> table = buildTable();
    return table;
}

std::optional<QString> isoCodeForDialCode(QStringView prefix)
{
    // The match is on the whole dial code, not its beginning: "1268" becomes "+1268" and finds AG,
    // while "+12" finds nothing.
    const QString wanted = prefix.startsWith(u'+') ? prefix.toString() : QLatin1Char('+') + prefix.toString();
    for (const Country& country : countryTable()) {
        if (country.dialCode == wanted)
            return country.alpha2Code;
    }
    return std::nullopt;
}

std::optional<QString> dialCodeForIsoCode(QStringView isoCode)
{
    for (const Country& country : countryTable()) {
        // Case matters here: the table holds upper-case codes, so "cn" finds nothing.
        if (country.alpha2Code == isoCode)
            return country.dialCode;
    }
    return std::nullopt;
}

QString countryDisplayName(const QString& isoCode, const QString& language)
{
    if (isoCode.isEmpty())
        return isoCode;
    const icu::Locale region("", isoCode.toUpper().toLatin1().constData());
    const icu::Locale display(icuLocaleName(language).c_str());
    icu::UnicodeString name;
    region.getDisplayCountry(display, name);
    // ICU's buffer need not be zero-terminated, so the length is passed along; QString copies the
    // text before the buffer goes away.
    const QString text = QString(reinterpret_cast<const QChar*>(name.getBuffer()), name.length());
    return text.isEmpty() ? isoCode : text;
}

} // namespace velmor::app
