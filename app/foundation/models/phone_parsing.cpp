// Whole international numbers read with the phone-number metadata.
#include "app/foundation/models/country_table.h"
#include "app/foundation/models/phone_number.h"

#include <phonenumbers/phonenumberutil.h>

#include <string>

namespace velmor::app {

std::optional<PhoneNumber> parseInternationalPhoneNumber(const QString& text)
{
    using i18n::phonenumbers::PhoneNumberUtil;
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(u'+'))
        return std::nullopt;
    const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
    i18n::phonenumbers::PhoneNumber parsed;
    if (util->Parse(trimmed.toStdString(), "ZZ", &parsed) != PhoneNumberUtil::NO_PARSING_ERROR)
        return std::nullopt;
    std::string region;
    util->GetRegionCodeForNumber(parsed, &region);
    if (region.empty() || region == "ZZ")
        util->GetRegionCodeForCountryCode(parsed.country_code(), &region);
    if (region.empty() || region == "ZZ")
        return std::nullopt;
    std::string national;
    util->GetNationalSignificantNumber(parsed, &national);
    const QString isoCode = QString::fromStdString(region);
    const QString full = QLatin1Char('+') + QString::number(parsed.country_code()) + QString::fromStdString(national);
    // The table's dial code may carry an area code (the North American territories); a
    // number outside it keeps the plain calling code.
    QString dialCode = dialCodeForIsoCode(isoCode).value_or(QString());
    if (dialCode.isEmpty() || !full.startsWith(dialCode))
        dialCode = QLatin1Char('+') + QString::number(parsed.country_code());
    return PhoneNumber{full, dialCode, isoCode};
}

} // namespace velmor::app
