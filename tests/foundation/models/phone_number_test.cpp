// The phone-number value and the country table behind it.
#include "app/foundation/models/country_table.h"
#include "app/foundation/models/phone_number.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>

namespace velmor::app {
namespace {

std::optional<QString> q(const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    return QString::fromLatin1(text);
}

TEST(CountryTable, ListsEveryCountryOnceWithItsDialCode)
{
    const auto& table = countryTable();
    ASSERT_GT(table.size(), 200u);
    std::set<QString> seen;
    for (const Country& country : table) {
        EXPECT_EQ(country.alpha2Code.size(), 2) << country.alpha2Code.toStdString();
        EXPECT_TRUE(country.dialCode.startsWith(u'+')) << country.alpha2Code.toStdString();
        EXPECT_TRUE(seen.insert(country.alpha2Code).second) << country.alpha2Code.toStdString();
    }
    struct Case {
        const char* prefix;
        const char* iso;
    };
    const Case cases[] = {
        {"+86", "CN"}, {"86", "CN"},    {"+1", "US"},     {"+7", "RU"},  {"+44", "GB"},
        {"+852", "HK"}, {"+1268", "AG"}, {"+1876", "JM"}, {"+999", nullptr}, {"+", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isoCodeForDialCode(QString::fromLatin1(c.prefix)), q(c.iso)) << c.prefix;
}

struct PhoneCase {
    const char* json;
    const char* phone;
    const char* dialCode;
    const char* isoCode;
};

void PrintTo(const PhoneCase& c, std::ostream* os)
{
    *os << c.json;
}

class PhoneNumberFromJson : public ::testing::TestWithParam<PhoneCase> {};

TEST_P(PhoneNumberFromJson, SettlesTheDialCodeAgainstTheCountryTable)
{
    const PhoneCase& c = GetParam();
    const auto number = PhoneNumber::fromJson(Json::parse(c.json));
    ASSERT_TRUE(number.has_value()) << c.json;
    EXPECT_EQ(number->phoneNumber, q(c.phone)) << c.json;
    EXPECT_EQ(number->dialCode, q(c.dialCode)) << c.json;
    EXPECT_EQ(number->isoCode, q(c.isoCode)) << c.json;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, PhoneNumberFromJson,
    ::testing::Values(
        // A national number with codes: the dial code goes in front.
        PhoneCase{R"({"phone": "13800138000", "dialCode": "86", "isoCode": "CN"})", "+8613800138000", "+86", "CN"},
        PhoneCase{R"({"phone": "+8613800138000", "dialCode": "+86", "isoCode": "CN"})", "+8613800138000", "+86",
                  "CN"},
        // Only a phone: the five-character prefix names no country, so the search goes on
        // to the first shorter prefix that does (both codes must be present to stop).
        PhoneCase{R"({"phone": "+14155550123"})", "+14155550123", "+1", "US"},
        PhoneCase{R"({"phone": "+8613800138000"})", "+8613800138000", "+86", "CN"},
        PhoneCase{R"({"phone": "+12685550123"})", "+12685550123", "+1", "US"},
        // A given ISO code stops the search where the table names it.
        PhoneCase{R"({"phone": "+12685550123", "isoCode": "AG"})", "+12685550123", "+1268", "AG"},
        PhoneCase{R"({"phone": "+8613800138000", "isoCode": "CN"})", "+8613800138000", "+86", "CN"},
        // A dial code that never names the ISO code shrinks to nothing.
        PhoneCase{R"({"phone": "+8613800138000", "isoCode": "ZZ"})", "+8613800138000", nullptr, "ZZ"},
        // A dial code that the phone does not begin with is taken from the phone.
        PhoneCase{R"({"phone": "+447700900123", "dialCode": "+86"})", "+447700900123", "+44", "GB"},
        // Numbers and short texts.
        PhoneCase{R"({"phone": 13800138000, "dialCode": 86, "isoCode": "CN"})", "+8613800138000", "+86", "CN"},
        // The first lookup is never taken as the ISO code, so a number that is only its
        // dial code finds none.
        PhoneCase{R"({"phone": "+7"})", "+7", nullptr, nullptr},
        PhoneCase{R"({"phone": "12345"})", "12345", nullptr, nullptr},
        PhoneCase{R"({"phone": "", "dialCode": ""})", "+", nullptr, nullptr}));

TEST(PhoneNumber, FromJsonGivesNoneWithoutAPlainPhone)
{
    EXPECT_FALSE(PhoneNumber::fromJson(Json::parse(R"({"isoCode": "CN"})")).has_value());
    EXPECT_FALSE(PhoneNumber::fromJson(Json::parse(R"({"phone": null})")).has_value());
    EXPECT_FALSE(PhoneNumber::fromJson(Json::parse(
                     R"({"phone": {"__type": "PhoneNumber", "phoneNumber": "+86138", "dialCode": "+86", "isoCode": "CN"}})"))
                     .has_value());
    EXPECT_FALSE(PhoneNumber::fromJson(Json::array()).has_value());
}

} // namespace
} // namespace velmor::app
