/*
 * Checks the reading of two records from JSON maps: an agent's status and an option for redeeming
 * points. Numbers and text are both accepted and brought to the type of the field, and unusable
 * values fall back to empty text, 0 or unset instead of failing. The redeem cases run through one
 * table, with a map and the expected fields in each row.
 */
#include "app/store/records/agent_status.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

TEST(AgentStatusRecord, ReadsEveryFieldAsTextAndMissingOnesAsEmpty)
{
    // id comes as a number and uid as text; both are held as text.
    const AgentStatus full = AgentStatus::fromJson(Json{{"id", 7},
                                                        {"uid", "5003"},
                                                        {"email", "a@example.com"},
                                                        {"usdt_wallet_address", "TWallet"},
                                                        {"status", "active"},
                                                        {"activated_at", "2024-03-01 08:00:00"}});
    EXPECT_EQ(full.id, QStringLiteral("7"));
    EXPECT_EQ(full.uid, QStringLiteral("5003"));
    EXPECT_EQ(full.email, QStringLiteral("a@example.com"));
    EXPECT_EQ(full.usdtWalletAddress, QStringLiteral("TWallet"));
    // Both answers follow from the status text, here "active".
    EXPECT_TRUE(full.isActive());
    EXPECT_FALSE(full.isInReview());
    EXPECT_EQ(full.activatedAt, QStringLiteral("2024-03-01 08:00:00"));

    // A null email and a missing wallet address end up the same, as empty text.
    const AgentStatus sparse = AgentStatus::fromJson(Json{{"status", "in_review"}, {"email", nullptr}});
    EXPECT_TRUE(sparse.isInReview());
    EXPECT_TRUE(sparse.email.isEmpty());
    EXPECT_TRUE(sparse.usdtWalletAddress.isEmpty());
    // A list has no fields to read, so the result equals a default-made record.
    EXPECT_EQ(AgentStatus::fromJson(Json::array()), AgentStatus{});

    // The argument replaces the email alone; what is not given keeps its value.
    const AgentStatus copy = full.copyWith(QStringLiteral("b@example.com"));
    EXPECT_EQ(copy.email, QStringLiteral("b@example.com"));
    EXPECT_EQ(copy.usdtWalletAddress, full.usdtWalletAddress);
}

TEST(RedeemOptionRecord, ReadsPointsAndTheAmountWithItsFallback)
{
    const struct {
        const char* what;
        Json map;
        const char* id;
        qint64 points;
        qint64 amount;
        // Stays unset when the key is missing, unlike the agent's text fields, which become empty.
        std::optional<QString> currency;
    } cases[] = {
        {"texts", {{"id", "w1"}, {"points", "500"}, {"amount", "20"}, {"currency", "usdt"}}, "w1", 500, 20, QStringLiteral("usdt")},
        {"numbers", {{"id", 3}, {"points", 100}, {"amount", 5000000}}, "3", 100, 5000000, std::nullopt},
        {"rmb fills the amount", {{"id", "w2"}, {"points", "800"}, {"rmb", "50"}}, "w2", 800, 50, std::nullopt},
        {"an amount that is no integer falls back to rmb", {{"id", "w3"}, {"amount", "x"}, {"rmb", 7}}, "w3", 0, 7,
         std::nullopt},
        {"neither gives 0", {{"id", "w4"}, {"points", "10"}}, "w4", 10, 0, std::nullopt},
        {"points that are no number", {{"id", "w5"}, {"points", "abc"}, {"amount", 1}}, "w5", 0, 1, std::nullopt},
        {"a fraction is no integer", {{"id", "w6"}, {"points", 12.5}}, "w6", 0, 0, std::nullopt},
        {"no id", {{"points", 1}}, "", 1, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // amount goes first, and rmb steps in when amount is missing or unreadable: "x" with an
        // rmb of 7 gives 7. points has no second source, so "abc" gives 0, and so does 12.5, which
        // is refused rather than cut to 12.
        const RedeemOption option = RedeemOption::fromJson(c.map);
        EXPECT_EQ(option.id, QString::fromLatin1(c.id));
        EXPECT_EQ(option.points, c.points);
        EXPECT_EQ(option.amount, c.amount);
        EXPECT_EQ(option.currency, c.currency);
    }
}

// The second option shares only the id and is equal; the third shares points and amount and is
// not. An option whose values have changed therefore still matches its earlier reading.
TEST(RedeemOptionRecord, OptionsAreEqualByIdAlone)
{
    const RedeemOption a = RedeemOption::fromJson(Json{{"id", "w1"}, {"points", 500}, {"amount", 20}});
    const RedeemOption sameId = RedeemOption::fromJson(Json{{"id", "w1"}, {"points", 900}, {"amount", 99}});
    const RedeemOption other = RedeemOption::fromJson(Json{{"id", "w2"}, {"points", 500}, {"amount", 20}});
    EXPECT_TRUE(a.equals(sameId));
    EXPECT_FALSE(a.equals(other));
}

} // namespace
} // namespace velmor::app::testing
