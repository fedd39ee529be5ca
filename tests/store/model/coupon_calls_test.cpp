// The user's coupon lists and the gift-code redemption against scripted replies: the
// lists kept or left as they were, one load at a time, the redeem request on both API
// families with its messages, and the redemption's callbacks in the order they run.
#include "app/account/model/account_error.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/store/model/card_redeem.h"
#include "app/store/model/store_model.h"
#include "app/store/model/user_coupon_calls.h"
#include "tests/account/account_harness.h"
#include "tests/shell/shell_test_support.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// The path constants as QString, used both to script a reply and to look up the requests that
// reached the same path.
const QString kCoupons = QString::fromLatin1(kUserCouponsPath);
const QString kRedeem = QString::fromLatin1(kCardRedeemPath);
const QString kLegacyRedeem = QString::fromLatin1(kLegacyCardRedeemPath);

// Wraps a payload as a reply that arrived, under "data". A refusal is still such a reply, with
// status "fail" inside; the tables write transport-style failures out by hand under "error"
// instead.
ReplyEnvelope dataReply(Json data)
{
    return Json{{"data", std::move(data)}};
}

// Reduces coupons to their codes in list order, so one comparison checks the content and the order
// together.
QStringList codesOf(const std::vector<UserCoupon>& coupons)
{
    QStringList codes;
    for (const UserCoupon& coupon : coupons)
        codes << coupon.code;
    return codes;
}

// Runs the coupon calls on an account harness whose replies are scripted per path, with a
// signed-in user and a mounted home page. The store and the harness share one API client and one
// account model, so a redemption's effects can be read from h.
class CouponCallsTest : public AppRouterTest {
protected:
    CouponCallsTest()
    {
        // Putting the key in brackets makes a translated message visible:
        // "[redemption_code_invalid]" went through the lookup, while "card used" is the service's
        // own text passed on unchanged.
        shellSeams().translate = [](const QString& key, const std::optional<QString>&) {
            return QStringLiteral("[") + key + QStringLiteral("]");
        };
        // The version is static state that outlives a test, so it is set here and put back in the
        // destructor; the table of redeem requests switches it to "1" for some rows.
        ApiHosts::setApiVersion(QStringLiteral("3"));
        h.start();
        h.signIn();
        StoreModel::Dependencies dependencies;
        dependencies.api = h.m_api;
        dependencies.request = h.m_service.routine();
        // The store asks for the account model through this callback and gets a plain pointer into
        // h, so h must outlive the store.
        dependencies.userModel = [this] { return &h.model(); };
        m_store = std::make_unique<StoreModel>(std::move(dependencies));
        openGate();
        router().go(QStringLiteral("/"));
        settle();
        // Drops whatever was sent while starting, signing in and mounting the page, so the tests
        // count only their own requests.
        h.m_service.clear();
    }
    ~CouponCallsTest() override
    {
        // The store goes first, while the harness its callback points into still stands.
        m_store.reset();
        ApiHosts::setApiVersion(QStringLiteral("3"));
    }

    // A load that succeeded leaves a fetch marker for the current language. Only its presence is
    // checked here, not its age.
    [[nodiscard]] bool couponsFetched() const
    {
        return h.m_api->fetchMarkers()
            .marker(QString::fromLatin1(kUserCouponsMarker), h.m_api->currentLanguage())
            .has_value();
    }

    // Redeems `code`; the log holds the callbacks in the order they ran.
    QStringList redeem(const QString& code)
    {
        m_calls.clear();
        // The callbacks are passed as error, finally, success, but each appends to the log when it
        // runs, so the log shows the real order and not the argument order.
        h.run(redeemCard(
            *m_store, code,
            [this](std::exception_ptr error) {
                // A "-" in the log stands for an error that carries no message, which keeps it
                // apart from an error with an empty one.
                m_calls << QStringLiteral("error ") + errorMessageOf(error).value_or(QStringLiteral("-"));
            },
            [this] { m_calls << QStringLiteral("finally"); },
            [this](const Json& data) {
                m_calls << QStringLiteral("success ") + toQString(data.value("plan", std::string("-")));
            }));
        // Lets work that the redemption left on the event loop finish before the log is read.
        settle();
        return m_calls;
    }

    // Declared before m_store, because members are destroyed in reverse order and the store's
    // callback reads h.
    AccountHarness h{m_clock};
    std::unique_ptr<StoreModel> m_store;
    QStringList m_calls;
};

// Each case starts with K as the usable coupon and U as the used one. A result of K and U
// therefore means the lists were left alone, and two empty lists mean they were replaced with
// nothing.
TEST_F(CouponCallsTest, TheLoadReplacesBothListsOrKeepsThemWhenItFails)
{
    const Json twoAndOne{{"status", "ok"},
                         {"unused_coupons", Json::array({{{"code", "A"}}, {{"code", "B"}}})},
                         {"used_coupons", Json::array({{{"code", "C"}, {"used_time", "2026-03-01 10:00:00"}}})}};
    const struct {
        const char* what;
        ReplyEnvelope reply;
        QStringList usable;
        QStringList used;
        bool fetched;
    } cases[] = {
        {"both lists in their order", dataReply(twoAndOne), {"A", "B"}, {"C"}, true},
        {"absent lists are empty", dataReply({{"status", "ok"}}), {}, {}, true},
        {"a refusal keeps the lists", dataReply({{"status", "fail"}, {"reason", "system busy"}}), {"K"}, {"U"}, false},
        {"an error reply keeps the lists", Json{{"error", {{"message", "offline"}, {"reason", "net"}}}}, {"K"}, {"U"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Forgets the marker of the case before. The two successful cases come first, so without
        // this the refusal would still find their marker and look fetched.
        h.m_api->markFetched(QString::fromLatin1(kUserCouponsMarker), QString(), /*forget=*/true);
        h.model().usableCoupons() = {UserCoupon::fromJson({{"code", "K"}})};
        h.model().unusableCoupons() = {UserCoupon::fromJson({{"code", "U"}, {"used_time", "2026-01-01 00:00:00"}})};
        h.m_service.reply(kCoupons, c.reply);
        // Counted afresh for each case, so a successful load must notify exactly once.
        h.m_notifications = 0;
        h.run(loadUserCoupons(h.model()));
        EXPECT_EQ(codesOf(h.model().usableCoupons()), c.usable);
        EXPECT_EQ(codesOf(h.model().unusableCoupons()), c.used);
        EXPECT_EQ(couponsFetched(), c.fetched);
        // The in-flight state has to end after a failure too; if it stayed set, later loads would
        // be held back.
        EXPECT_FALSE(h.m_api->isInFlight(QString::fromLatin1(kUserCouponsMarker)));
        if (c.fetched)
            EXPECT_EQ(h.m_notifications, 1);
    }
    const auto sent = h.m_service.requestsTo(kCoupons);
    ASSERT_FALSE(sent.empty());
    // The whole body is compared: the signed-in user's token and nothing else.
    EXPECT_EQ(sent.back().body, (Json{{"token", "tok-alice"}}));
}

TEST_F(CouponCallsTest, OnlyALoadInFlightKeepsAnotherFromBeingSent)
{
    const Json empty{{"status", "ok"}};
    // The delay keeps the first load waiting for its reply while the second one is started and
    // finished.
    h.m_service.reply(kCoupons, dataReply(empty), 100ms);
    auto first = loadUserCoupons(h.model());
    auto second = loadUserCoupons(h.model());
    // The second load is run to its end first. The marker is still in flight afterwards, which
    // shows that the second returned without waiting for the first and did not clear its state.
    h.run(std::move(second));
    EXPECT_TRUE(h.m_api->isInFlight(QString::fromLatin1(kUserCouponsMarker)));
    h.run(std::move(first));
    EXPECT_EQ(h.m_service.requestsTo(kCoupons).size(), 1u);
    // A finished load does not make the lists fresh: the next call asks again.
    h.m_service.reply(kCoupons, dataReply(empty));
    h.run(loadUserCoupons(h.model()));
    EXPECT_EQ(h.m_service.requestsTo(kCoupons).size(), 2u);
}

// Each row gives the API family, the code and the reply. A row without a reply also has an empty
// path, which marks the case where no request may leave.
TEST_F(CouponCallsTest, TheRedeemRequestNamesUnknownCodesAndSendsNoEmptyCode)
{
    const struct {
        const char* what;
        const char* apiKind;
        const char* code;
        std::optional<ReplyEnvelope> reply;
        QString path;
        QString outcome;
    } cases[] = {
        {"an empty code", "3", "", std::nullopt, QString(), "error [redemption_code_required]"},
        {"a redeemed code", "3", "GIFT-1", dataReply({{"status", "ok"}, {"plan", "week"}}), kRedeem, "ok week"},
        {"the legacy family", "1", "GIFT-1", dataReply({{"status", "ok"}, {"plan", "week"}}), kLegacyRedeem,
         "ok week"},
        {"not found", "3", "NOPE", dataReply({{"status", "fail"}, {"reason", "not found"}}), kRedeem,
         "error [redemption_code_invalid]"},
        {"record not found", "1", "NOPE", dataReply({{"status", "fail"}, {"reason", "record not found"}}),
         kLegacyRedeem, "error [redemption_code_invalid]"},
        {"another refusal keeps its reason", "3", "USED-1", dataReply({{"status", "fail"}, {"reason", "card used"}}),
         kRedeem, "error card used"},
        {"an error reply", "3", "GIFT-1", Json{{"error", {{"message", "offline"}, {"reason", "net"}}}}, kRedeem,
         "error offline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The family decides the path: "3" must use kRedeem and "1" must use kLegacyRedeem.
        ApiHosts::setApiVersion(QString::fromLatin1(c.apiKind));
        h.m_service.clear();
        if (c.reply)
            h.m_service.reply(c.path, *c.reply);
        QString outcome;
        // The request either returns the reply's data or throws. Both ends are folded into one
        // text, such as "ok week" or "error card used", so a row needs a single expected value.
        try {
            const Json data =
                h.run(redeemCardRequest(h.m_service.routine(), QStringLiteral("tok"), QString::fromLatin1(c.code)));
            outcome = QStringLiteral("ok ") + toQString(data.value("plan", std::string()));
        } catch (...) {
            outcome = QStringLiteral("error ") + errorMessageOf(std::current_exception()).value_or(QString());
        }
        EXPECT_EQ(outcome, c.outcome);
        const auto sent = h.m_service.requests();
        if (c.path.isEmpty()) {
            EXPECT_TRUE(sent.empty());
            // Nothing was sent, so there is no first request to inspect below.
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent.front().path, c.path);
        // Comparing the dumped texts pins the body to these two keys, cardno before token, on both
        // families.
        EXPECT_EQ(sent.front().body.dump(), Json({{"cardno", c.code}, {"token", "tok"}}).dump());
    }
}

TEST_F(CouponCallsTest, ARedemptionRefreshesTheStatusThenFinishesAndSucceeds)
{
    // The refreshed account has a type that the test can read back from the model, which proves
    // the status reply was installed and not merely fetched.
    AccountReply fresh;
    fresh.type = QStringLiteral("regular");
    h.m_service.reply(kRedeem, dataReply({{"status", "ok"}, {"plan", "week"}}));
    h.m_service.reply(kStatusPath, fresh.envelope());
    // The success callback comes last, after the status refresh and after "finally".
    EXPECT_EQ(redeem(QStringLiteral("GIFT-1")), (QStringList{"finally", "success week"}));
    EXPECT_EQ(h.m_service.requestsTo(kStatusPath).size(), 1u);
    EXPECT_EQ(h.model().accessType(), QStringLiteral("regular")) << "the refreshed session is installed";

    // The code is spent once the service said so: a failed refresh still ends in success.
    h.m_service.reply(kRedeem, dataReply({{"status", "ok"}, {"plan", "month"}}));
    h.m_service.reply(kStatusPath, Json{{"error", {{"message", "offline"}, {"reason", "net"}}}});
    EXPECT_EQ(redeem(QStringLiteral("GIFT-2")), (QStringList{"finally", "success month"}));
}

// On a refusal "finally" still runs before the error callback, the same order as on success. No
// status request goes out and the user stays signed in.
TEST_F(CouponCallsTest, ARefusedRedemptionFinishesFirstAndRefreshesNothing)
{
    const struct {
        const char* what;
        const char* code;
        std::optional<ReplyEnvelope> reply;
        QStringList calls;
    } cases[] = {
        {"an empty code", "", std::nullopt, {"finally", "error [redemption_code_required]"}},
        {"an unknown code", "NOPE", dataReply({{"status", "fail"}, {"reason", "not found"}}),
         {"finally", "error [redemption_code_invalid]"}},
        {"a used code", "USED-1", dataReply({{"status", "fail"}, {"reason", "card used"}}),
         {"finally", "error card used"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The empty code gets no scripted reply, since it is refused before a request is made.
        if (c.reply)
            h.m_service.reply(kRedeem, *c.reply);
        EXPECT_EQ(redeem(QString::fromLatin1(c.code)), c.calls);
        // The request log is not cleared between cases, so this covers the earlier cases as well.
        EXPECT_TRUE(h.m_service.requestsTo(kStatusPath).empty());
        EXPECT_TRUE(h.model().isLoggedIn());
    }
}

TEST_F(CouponCallsTest, AnEndedSessionGoesToTheAccountInsteadOfTheErrorCallback)
{
    h.m_service.reply(kRedeem, dataReply({{"status", "fail"}, {"reason", "invalid token"}}));
    // A reply stands ready for the logout path too, in case ending the session calls it.
    h.m_service.reply(QStringLiteral("/api/v3/user/logout"), dataReply({{"status", "ok"}}));
    // Neither the error nor the success callback runs. The caller learns only that the call
    // finished, and the account shows the dialog.
    EXPECT_EQ(redeem(QStringLiteral("GIFT-1")), (QStringList{"finally"}));
    EXPECT_TRUE(h.model().invalidSessionDialogShown());
}

TEST_F(CouponCallsTest, WithoutANavigatorNothingIsSentAndTheCallerStillFinishes)
{
    // Removing the router takes the navigator away; settling lets the teardown complete before the
    // redemption starts.
    m_router.reset();
    settle();
    // Only "finally" runs, so a caller that resets its busy state there is not left waiting.
    EXPECT_EQ(redeem(QStringLiteral("GIFT-1")), (QStringList{"finally"}));
    EXPECT_TRUE(h.m_service.requestsTo(kRedeem).empty());
}

} // namespace
} // namespace velmor::app::testing
