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

// A whole international number: its region by the metadata, the region's dial code (with
// an area code where the table has one) and the national part after it.
TEST(PhoneNumber, ParsesAWholeInternationalNumber)
{
    const struct {
        const char* text;
        std::optional<PhoneNumber> expected;
    } cases[] = {
        {"+44 20 7946 0000", PhoneNumber{QStringLiteral("+442079460000"), QStringLiteral("+44"), QStringLiteral("GB")}},
        {" +86 139-0000-0008", PhoneNumber{QStringLiteral("+8613900000008"), QStringLiteral("+86"), QStringLiteral("CN")}},
        {"+1 268 464 1234", PhoneNumber{QStringLiteral("+12684641234"), QStringLiteral("+1268"), QStringLiteral("AG")}},
        // Too short for any region's rules: the calling code's main region.
        {"+8613", PhoneNumber{QStringLiteral("+8613"), QStringLiteral("+86"), QStringLiteral("CN")}},
        {"13900000008", std::nullopt},
        {"+", std::nullopt},
        {"+999 123", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseInternationalPhoneNumber(QString::fromUtf8(c.text)), c.expected) << c.text;

    const PhoneNumber ag{QStringLiteral("+12684641234"), QStringLiteral("+1268"), QStringLiteral("AG")};
    EXPECT_EQ(ag.nationalPart(), QStringLiteral("4641234"));
    EXPECT_EQ(ag.fullNumberWithoutPlus(), QStringLiteral("12684641234"));
    EXPECT_EQ(PhoneNumber::ofCountry(QStringLiteral("HK")), (PhoneNumber{std::nullopt, QStringLiteral("+852"), QStringLiteral("HK")}));
    EXPECT_EQ(PhoneNumber::ofCountry(QStringLiteral("HK")).fullNumberWithoutPlus(), std::nullopt);
}

TEST(CountryTable, DialCodesAndNames)
{
    EXPECT_EQ(dialCodeForIsoCode(u"AG"), QStringLiteral("+1268"));
    EXPECT_EQ(dialCodeForIsoCode(u"XX"), std::nullopt);
    EXPECT_EQ(countryDisplayName(QStringLiteral("JP"), QStringLiteral("en")), QStringLiteral("Japan"));
    EXPECT_EQ(countryDisplayName(QStringLiteral("JP"), QStringLiteral("zh_hans")), QStringLiteral("日本"));
    EXPECT_EQ(countryDisplayName(QStringLiteral("JP"), QStringLiteral("in")), QStringLiteral("Jepang")) << "\"in\" is read as \"id\"";
}

} // namespace
} // namespace velmor::app
