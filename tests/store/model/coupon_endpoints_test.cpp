// The user coupons and the gift-code redemption against the stand-in service over HTTPS:
// the fixture's coupons of each discount type read into the account model, and a code
// redeemed on both API families (its plan booked for the account, the credit marked used),
// then refused as used or unknown.
#include "app/store/model/access_model.h"
#include "app/store/model/card_redeem.h"
#include "app/store/model/store_calls.h"
#include "app/store/model/user_coupon_calls.h"
#include "standins/service/credit_endpoints.h"
#include "tests/store/model/store_model_fixture.h"

#include <algorithm>

namespace velmor::app::testing {
namespace {

class CouponEndpointsTest : public StoreModelTest {
protected:
    CouponEndpointsTest()
    {
        // The routine is installed before the sign-in and the store model is made after it, so the
        // store finds an account that is already signed in.
        h.useRoutine(requestsThrough(m_api));
        h.signInAs(kRegularToken, kRegularUid);
        makeModel();
        mountHomePage();
    }

    // The service's own view of the credits, used to check that a redemption changed the record
    // there. The module is dereferenced unchecked, so it has to be mounted.
    [[nodiscard]] standins::CreditEndpoints& credits() const
    {
        return *m_harness.service().endpointModule<standins::CreditEndpoints>();
    }

    // Logs the callbacks in the order they run. A success is logged with the card number nested in
    // the reply; a reply without one would log "success " and fail the comparison.
    QStringList redeem(const QString& code)
    {
        QStringList calls;
        auto redeeming = redeemCard(
            *m_model, code, [&calls](std::exception_ptr error) { calls << QStringLiteral("error ") + messageOf(error); },
            [&calls] { calls << QStringLiteral("finally"); },
            [&calls](const Json& data) {
                calls << QStringLiteral("success ") + toQString(data.value("card", Json::object()).value("number", ""));
            });
        runTask(std::move(redeeming), std::chrono::seconds(15));
        settle();
        return calls;
    }

    // Picks the orders of one account that were paid with a credit, leaving other payment methods
    // out. The service's order is kept, so the last entry can be read as the newest.
    [[nodiscard]] std::vector<Json> giftOrdersOf(const std::string& uid) const
    {
        std::vector<Json> found;
        for (const Json& order : bookedOrders()) {
            if (order.value("uid", "") == uid && order.value("method", "") == "store_credit")
                found.push_back(order);
        }
        return found;
    }
};

TEST_F(CouponEndpointsTest, TheFixturesCouponsReadWithEveryDiscountType)
{
    runTask(loadUserCoupons(h.model()), std::chrono::seconds(15));
    const std::vector<UserCoupon>& usable = h.model().usableCoupons();
    // Asserted and not just expected, because the loop below uses the same index for the table of
    // four rows.
    ASSERT_EQ(usable.size(), 4u);
    const struct {
        const char* code;
        const char* type;
        double amount;
        double minimum;
    } expected[] = {
        {"SPRING15", "percentage", 15, 30},
        {"SAVE5", "fixed", 5, 0},
        {"PLUS3", "extra_days", 4320, 0.01},
        {"ODDONE", "fixed", 0, 0},
    };
    // The table lists the coupons in the order the service sends them, so a changed order fails
    // here too.
    for (std::size_t i = 0; i < usable.size(); ++i) {
        SCOPED_TRACE(expected[i].code);
        EXPECT_EQ(usable[i].code, QString::fromLatin1(expected[i].code));
        EXPECT_EQ(usable[i].discountType, QString::fromLatin1(expected[i].type));
        EXPECT_DOUBLE_EQ(usable[i].discountAmount, expected[i].amount);
        EXPECT_DOUBLE_EQ(usable[i].minimumOrderAmount, expected[i].minimum);
        EXPECT_TRUE(usable[i].isUsable());
    }
    EXPECT_TRUE(usable[0].desc.is_object()) << "a description map in a text is read as the map";
    ASSERT_EQ(h.model().unusableCoupons().size(), 1u);
    // The one used coupon must land in the other list and answer false from isUsable.
    EXPECT_EQ(h.model().unusableCoupons()[0].code, QStringLiteral("WELCOME100"));
    EXPECT_FALSE(h.model().unusableCoupons()[0].isUsable());
}

TEST_F(CouponEndpointsTest, ARedeemedCodeBooksItsPlanAndCannotBeRedeemedAgain)
{
    const struct {
        const char* family;
        const char* code;
        const char* pid;
    } cases[] = {{"3", "GC5003GIFT", "201"}, {"1", "GC5002PLAIN", "301"}};
    // Both families redeem for the same account, one after the other, each with a code of its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        useApiKind(QString::fromLatin1(c.family));
        // Counted inside the loop because the orders add up: the first case goes from its starting
        // count to one more, and the second starts from there.
        const std::size_t booked = giftOrdersOf(kRegularUid).size();
        EXPECT_EQ(redeem(QString::fromLatin1(c.code)),
                  (QStringList{"finally", QStringLiteral("success ") + QString::fromLatin1(c.code)}));
        const std::optional<standins::CreditEndpoints::Credit> credit = credits().credit(c.code);
        // A missing credit stops the test before the optional is dereferenced.
        ASSERT_TRUE(credit.has_value());
        EXPECT_EQ(credit->record.value("state", ""), "used");
        EXPECT_EQ(credit->record.value("redeemer", ""), kRegularUid);
        const std::vector<Json> orders = giftOrdersOf(kRegularUid);
        // Exactly one new order must exist, which also makes back() below the order of this
        // redemption.
        ASSERT_EQ(orders.size(), booked + 1);
        EXPECT_EQ(orders.back().value("pid", ""), c.pid);
        EXPECT_EQ(orders.back().value("state", ""), "enable");
        // The plan is among the account's plans, as the my-plans page lists them.
        AccessModel::Dependencies dependencies;
        dependencies.api = m_api;
        dependencies.userModel = [this] { return &h.model(); };
        // A new model has nothing loaded yet, so the order found in it must have come from the
        // service.
        AccessModel accesses(std::move(dependencies));
        runTask(accesses.load(QString::fromLatin1(kRegularToken)), std::chrono::seconds(15));
        const QString oid = QString::fromStdString(orders.back().value("oid", ""));
        EXPECT_TRUE(std::any_of(accesses.enabledAccesses().begin(), accesses.enabledAccesses().end(),
                                [&oid](const Access& access) { return access.oid == oid; }))
            << oid.toStdString();

        // A used code keeps the service's words, while an unknown one becomes a translated text,
        // shown by the brackets.
        EXPECT_EQ(redeem(QString::fromLatin1(c.code)), (QStringList{"finally", "error card used"}));
        EXPECT_EQ(redeem(QStringLiteral("NO-SUCH-CODE")), (QStringList{"finally", "error [redemption_code_invalid]"}));
        // Neither refusal may book anything, so the count is still one above where this case
        // began.
        EXPECT_EQ(giftOrdersOf(kRegularUid).size(), booked + 1);
    }
}

} // namespace
} // namespace velmor::app::testing
