// Byte counts, money amounts and dates as text.
#include "app/foundation/models/formatters.h"
#include "app/foundation/text/iso8601.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmor::app {
namespace {

// The unit is chosen before rounding, and the quotient is then rounded to a whole number with
// halves going up in size. So 1536 / 1024 = 1.5 gives "2 KB" and 1535 gives "1 KB", while 1048575
// is still below 1024 squared, stays in KB and rounds to "1024 KB" rather than "1 MB".
TEST(FormatBytes, UsesTheLargestPowerOf1024AndIsExactAtThePowers)
{
    struct Case {
        qint64 count;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 B"},
        {1, "1 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "2 KB"},
        {1535, "1 KB"},
        {1048575, "1024 KB"},
        {1048576, "1 MB"},
        {1073741824, "1 GB"},
        {qint64{1} << 40, "1 TB"},
        {qint64{1} << 50, "1 PB"},
        {qint64{1} << 60, "1 EB"},
        {(qint64{1} << 60) - 1, "1024 PB"},
        {std::numeric_limits<qint64>::max(), "8 EB"},
        {-1536, "-2 KB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatBytes(c.count), QString::fromLatin1(c.text)) << c.count;
        // A double holds every integer only up to 2^53. Beyond that a cast can change the value:
        // 2^60 - 1 would become 2^60 and print "1 EB" instead of "1024 PB".
        if (c.count >= 0 && c.count <= (qint64{1} << 53)) {
            EXPECT_EQ(formatBytes(static_cast<double>(c.count)), QString::fromLatin1(c.text)) << c.count;
        }
    }
    EXPECT_EQ(formatBytes(1536), QStringLiteral("2 KB")); // a plain int picks the integer form
}

TEST(FormatBytes, HandlesRealCountsAndTheEdges)
{
    struct Case {
        double count;
        const char* text;
    };
    // YB is the last unit, so 2^90 / 2^80 prints as "1024 YB". NaN has no size to compare and
    // keeps the unit B.
    const Case cases[] = {
        {0.4, "0 B"},
        {0.5, "1 B"},
        {1536.0, "2 KB"},
        {1.5 * 1048576.0, "2 MB"},
        {std::ldexp(1.0, 80), "1 YB"},
        {std::ldexp(1.0, 90), "1024 YB"},
        {std::ldexp(3.0, 70), "3 ZB"},
        {-2048.0, "-2 KB"},
        {std::nan(""), "NaN B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatBytes(c.count), QString::fromLatin1(c.text)) << c.count;
}

TEST(FormatCurrency, ShowsTheCodeSymbolWithUpToTwoOrExactlyTheGivenDigits)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    struct Case {
        double amount;
        std::optional<QString> currency;
        std::optional<int> digits;
        const QLocale* locale;
        const char* text;
    };
    // A missing currency gives the same sign as rmb and cny, and a code with no known symbol is
    // printed as it is. The locale sets the separators and the side the symbol stands on.
    const Case cases[] = {
        {12.5, QStringLiteral("rmb"), std::nullopt, &us, "\u00A512.5"},
        {12.5, std::nullopt, std::nullopt, &us, "\u00A512.5"},
        {12.5, QStringLiteral("usd"), 2, &us, "$12.50"},
        {12.0, QStringLiteral("USD"), std::nullopt, &us, "$12"},
        {12.999, QStringLiteral("usd"), std::nullopt, &us, "$13"},
        {12.345, QStringLiteral("cny"), std::nullopt, &us, "\u00A512.35"},
        {1234567.5, QStringLiteral("usd"), std::nullopt, &us, "$1,234,567.5"},
        {1234.5, QStringLiteral("eur"), 2, &de, "1.234,50\u00A0\u20AC"},
        {99.0, QStringLiteral("xyz"), 0, &us, "XYZ99"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatCurrency(c.amount, c.currency, c.digits, *c.locale), QString::fromUtf8(c.text)) << c.text;
    }
}

TEST(FormatDate, ShowsTheDateButNeverBeforeTheAccountStart)
{
    const auto date = tryParseDateTime(u"2024-03-05T10:00:00Z");
    const auto start = tryParseDateTime(u"2024-04-01T00:00:00Z");
    const auto earlierStart = tryParseDateTime(u"2023-01-01T00:00:00Z");
    // An empty optional is valid input for formatDate, so a failed parse would quietly test
    // another case.
    ASSERT_TRUE(date && start && earlierStart);
    EXPECT_EQ(formatDate(date), QStringLiteral("2024-03-05"));
    EXPECT_EQ(formatDate(date, start), QStringLiteral("2024-04-01"));
    EXPECT_EQ(formatDate(date, earlierStart), QStringLiteral("2024-03-05"));
    // The start date only raises an existing date; it never stands in for a missing one.
    EXPECT_EQ(formatDate(std::nullopt, start), QString());
}

} // namespace
} // namespace velmor::app
