/*
 * Builds PhoneNumber values from a country, from typed digits or from a JSON map, and derives the
 * national and plus-less forms from them. The number and dial code are kept as text with a leading
 * "+", so the parts are split by comparing prefixes.
 */
#include "app/foundation/models/phone_number.h"

#include "app/foundation/models/country_table.h"
#include "app/foundation/text/text_form.h"

namespace velmor::app {
namespace {

// Recognises a whole phone-number value stored where fromJson() expects plain text.
bool isTaggedPhoneNumber(const Json& value)
{
    if (!value.is_object())
        return false;
    const auto tag = value.find("__type");
    return tag != value.end() && tag->is_string() && tag->get_ref<const std::string&>() == "PhoneNumber";
}

} // namespace

QString PhoneNumber::nationalPart() const
{
    if (!phoneNumber)
        return QString();
    // With dial code "+44", "+44791" gives "791"; a number that does not begin with the dial code
    // comes back whole.
    if (dialCode && phoneNumber->startsWith(*dialCode))
        return phoneNumber->mid(dialCode->size());
    return *phoneNumber;
}

std::optional<QString> PhoneNumber::fullNumberWithoutPlus() const
{
    if (!phoneNumber || nationalPart().isEmpty())
        return std::nullopt;
    return phoneNumber->startsWith(u'+') ? phoneNumber->mid(1) : *phoneNumber;
}

PhoneNumber PhoneNumber::ofCountry(const QString& isoCode)
{
    return PhoneNumber{std::nullopt, dialCodeForIsoCode(isoCode), isoCode};
}

PhoneNumber PhoneNumber::withDigits(const QString& isoCode, const QString& dialCode, const QString& digits)
{
    PhoneNumber number{std::nullopt, dialCode.isEmpty() ? std::nullopt : std::optional<QString>(dialCode), isoCode};
    // Without digits the number stays unset instead of holding only the dial code.
    if (!digits.isEmpty())
        number.phoneNumber = dialCode + digits;
    return number;
}

std::optional<PhoneNumber> PhoneNumber::fromJson(const Json& map)
{
    if (!map.is_object())
        return std::nullopt;
    const auto phoneIt = map.find("phone");
    if (phoneIt == map.end() || phoneIt->is_null() || isTaggedPhoneNumber(*phoneIt))
        return std::nullopt;

    std::optional<QString> isoCode = textOfKey(map, "isoCode");
    std::optional<QString> dialCode = textOfKey(map, "dialCode");
    QString phone = textForm(*phoneIt);

    // Both texts get their "+" first, because the prefix test and the table search below compare
    // them as written.
    if (dialCode && !dialCode->startsWith(u'+'))
        dialCode = QLatin1Char('+') + *dialCode;
    if (dialCode && !phone.startsWith(u'+'))
        phone = *dialCode + phone;
    // Takes "+" and up to four digits as a first guess, which the loop then shortens: "+44791"
    // starts as "+4479".
    if (phone.startsWith(u'+') && (!dialCode || !phone.startsWith(*dialCode)))
        dialCode = phone.left(5);

    if (dialCode) {
        // Shorten the dial code until the table names the ISO code for it. Both codes must
        // be present to count as a match: a prefix that names no country never "equals" a
        // missing ISO code, so the search goes on to a shorter prefix that names one.
        std::optional<QString> found = isoCodeForDialCode(*dialCode);
        while (!dialCode->isEmpty()) {
            if (found && isoCode && *found == *isoCode)
                break;
            dialCode->chop(1);
            found = isoCodeForDialCode(*dialCode);
            if (found && !isoCode)
                isoCode = found;
        }
        // No prefix matched, so the number is kept without a dial code.
        if (dialCode->isEmpty())
            dialCode.reset();
    }
    return PhoneNumber{phone, dialCode, isoCode};
}

} // namespace velmor::app
