/*
 * Checks how loosely typed service numbers turn into qint64. The first table calls the conversion
 * on doubles, once cutting and once rounding, and expects nullopt where no qint64 can hold the
 * value. The second goes through a Json map, where decimal text counts as a number too and a value
 * that does not fit comes out as 0.
 */
#include "app/store/records/record_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmor::app::testing {
namespace {

namespace fields = store_fields;

// Every service number a record makes whole goes through one rule, which never casts a
// value that does not fit.
TEST(RecordFields, ServiceNumbersBecomeWholeOnlyWhenTheyFit)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    // -2^63 is exact as a double, so the lowest qint64 still converts, while 2^63 is one past the
    // highest.
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    const struct {
        const char* what;
        double value;
        std::optional<qint64> truncated;
        std::optional<qint64> rounded;
    } cases[] = {
        {"a fraction", 2.5, 2, 3},
        {"a negative fraction", -2.5, -2, -3},
        {"just under a half", 1.49, 1, 1},
        {"zero", 0.0, 0, 0},
        {"past 32 bits", 5000000000.0, 5000000000, 5000000000},
        {"the lowest integer", -9223372036854775808.0, kMin, kMin},
        {"2^63 does not fit", 9223372036854775808.0, std::nullopt, std::nullopt},
        {"1e300", 1e300, std::nullopt, std::nullopt},
        {"-1e300", -1e300, std::nullopt, std::nullopt},
        {"NaN", kNaN, std::nullopt, std::nullopt},
        {"infinity", kInfinity, std::nullopt, std::nullopt},
        {"minus infinity", -kInfinity, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fields::whole(c.value), c.truncated);
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
        EXPECT_EQ(fields::whole(c.value, fields::Whole::Rounded), c.rounded);
    }
}

TEST(RecordFields, ANumberOutOfRangeReadsAsZero)
{
    const struct {
        const char* what;
        Json value;
        qint64 number;
    } cases[] = {
        {"a fraction", 12.9, 12},
        {"a decimal text", "-7.5", -7},
        {"past 32 bits as text", "5000000000", 5000000000},
        {"1e300", 1e300, 0},
        {"1e300 as text", "1e300", 0},
        {"-1e19", -1e19, 0},
        {"not a number", "abc", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The text "-7.5" is cut toward zero to -7, not floored to -8. A caller cannot tell a real
        // 0 from "abc" or 1e300.
        EXPECT_EQ(fields::number(Json{{"n", c.value}}, "n"), c.number);
    }
}

} // namespace
} // namespace velmor::app::testing
