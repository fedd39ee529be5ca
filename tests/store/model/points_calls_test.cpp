// The points against scripted replies: a history item's normalisation and the history's
// order, the history load's markers, and the redemption of both families with its order
// of callbacks and its refusals.
#include "app/account/model/account_error.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/store/model/rewards_calls.h"
#include "app/store/model/rewards_requests.h"
#include "tests/account/account_harness.h"
#include "tests/support/virtual_time_test.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

// Runs the points calls against replies scripted per path, on a virtual clock. The item tests need
// no service: they change a Json item in place and compare the whole result. The call tests use a
// harness that is started and signed in, script the reply before running the call, and then read
// the model, the recorded requests or a log of the callbacks. That log is a list of texts, so one
// comparison checks which callbacks fired, with what and in which order.
const QString kRedeem = QString::fromLatin1(kRedeemPointsPath);
const QString kHistory = QString::fromLatin1(kPointsHistoryPath);

// Puts the payload under "data", where a good reply carries it. Replies with an error map are
// written out by hand, since "error" stands at the top level beside where "data" would be.
ReplyEnvelope pointsReply(Json data)
{
    return Json{{"data", std::move(data)}};
}

TEST(PointsHistoryItem, TakesItsActivityFromTheTypeAndItsSubjectFromTheDesc)
{
    // The cases fix which source of the activity wins: one inside a desc object, then the item's
    // own, then the table entry for the type, then the type itself, and at last "not_applicable".
    // So "old" gives way to "desc_key", while "own_key" holds against "redeem_sc". A desc object
    // also has its fields copied into the item, and its English name, Week, becomes activityItem;
    // the desc text stays as sent.
    const struct {
        const char* what;
        Json item;
        Json expected;
    } cases[] = {
        {"a gift-code redemption", {{"type", "redeem_sc"}}, {{"type", "redeem_sc"}, {"activity", "history_redeem"}}},
        {"an own activity stays", {{"type", "redeem_sc"}, {"activity", "own_key"}},
         {{"type", "redeem_sc"}, {"activity", "own_key"}}},
        {"an unknown type is its own activity", {{"type", "bonus"}}, {{"type", "bonus"}, {"activity", "bonus"}}},
        {"neither type nor activity", Json::object(), {{"type", "not_applicable"}, {"activity", "not_applicable"}}},
        {"a plain desc is the subject", {{"type", "referral"}, {"desc", "bob"}},
         {{"type", "referral"}, {"desc", "bob"}, {"activityItem", "bob"}, {"activity", "history_user_signup"}}},
        {"a desc that only looks like JSON adds nothing", {{"type", "referral"}, {"desc", "{not json"}},
         {{"type", "referral"}, {"desc", "{not json"}, {"activity", "history_user_signup"}}},
        {"a desc object names the subject and overrides the item",
         {{"type", "redeem"}, {"activity", "old"}, {"desc", R"({"name": {"en": "Week", "cn": "周"}, "activity": "desc_key", "cardno": "PC1"})"}},
         {{"type", "redeem"},
          {"activity", "desc_key"},
          {"desc", R"({"name": {"en": "Week", "cn": "周"}, "activity": "desc_key", "cardno": "PC1"})"},
          {"activityItem", "Week"},
          {"name", {{"en", "Week"}, {"cn", "周"}}},
          {"cardno", "PC1"}}},
        {"a date that does not read is none", {{"type", "adjustment"}, {"created", "soon"}},
         {{"type", "adjustment"}, {"created", "soon"}, {"activity", "point_adjustment_desc"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The item is changed in place and the table is const, so each case works on a copy.
        Json item = c.item;
        normalizePointsHistoryItem(item);
        // The whole object is compared, so a key added by mistake fails as surely as a missing
        // one. The order of keys plays no part.
        EXPECT_EQ(item, c.expected) << item.dump();
    }
    // The text names no zone, and 09:15 stays 09:15 in the UTC form; reading it as local time
    // would shift the hour on most machines.
    Json dated{{"created", "2024-06-01 09:15:00"}};
    normalizePointsHistoryItem(dated);
    const std::optional<DateTime> when = pointsHistoryDate(dated);
    ASSERT_TRUE(when);
    EXPECT_EQ(utcIsoText(*when), QStringLiteral("2024-06-01T09:15:00.000Z")) << "service times are UTC";
}

TEST(PointsHistoryItem, KnowsEveryTypeOfTheTable)
{
    // Several types may share an activity: both "redeem" and "redeem_sc" give "history_redeem", so
    // the type cannot be recovered from the activity.
    const std::pair<const char*, const char*> table[] = {
        {"referral", "history_user_signup"},          {"redeem", "history_redeem"},
        {"redeem_sc", "history_redeem"},              {"redeem_usdt", "history_withdraw"},
        {"referee_buy", "referee_buy_desc"},          {"adjustment", "point_adjustment_desc"},
        {"redeem_lucky_spin", "history_lucky_spin_redeem"}, {"reward_lucky_spin", "history_lucky_spin_reward"},
    };
    for (const auto& [type, activity] : table)
        EXPECT_EQ(pointsHistoryActivity(QString::fromLatin1(type)), QString::fromLatin1(activity)) << type;
}

class PointsCallsTest : public VirtualTimeTest {
protected:
    PointsCallsTest()
    {
        // Starting comes before signing in. The signed-in account supplies the token tok-alice
        // that the redeem body must carry.
        h.start();
        h.signIn();
    }

    QStringList redeem(const char* method)
    {
        QStringList calls;
        // The callbacks hold the local list by reference, so the run has to finish before the list
        // is returned. A reply without a cardno is logged as "success -", which sets it apart from
        // a success that never came.
        h.run(redeemPoints(
            h.model(), QStringLiteral("301"), QString::fromLatin1(method),
            [&calls](std::exception_ptr error) { calls << QStringLiteral("error ") + errorMessageOf(error).value_or(""); },
            [&calls] { calls << QStringLiteral("done"); },
            [&calls](const Json& data) { calls << QStringLiteral("success ") + toQString(data.value("cardno", "-")); }));
        return calls;
    }

    // Takes the clock of the base class, which is constructed before this member, so the reference
    // is valid here.
    AccountHarness h{m_clock};
};

TEST_F(PointsCallsTest, TheHistorySortsNewestFirstWithUndatedItemsLastAndReloadsEachTime)
{
    const Json items = Json::array({{{"id", "undated"}, {"type", "referral"}},
                                    {{"id", "older"}, {"type", "referral"}, {"created", "2024-05-01 08:00:00"}},
                                    {{"id", "newer"}, {"type", "referral"}, {"created", "2024-06-01 08:00:00"}},
                                    {{"id", "undated2"}, {"type", "redeem"}}});
    // Any reply without an error map counts, whatever its status.
    h.m_service.reply(kHistory, pointsReply({{"status", "fail"}, {"points_histories", items}}));
    h.run(loadPointsHistory(h.model()));
    QStringList ids;
    for (const Json& item : h.model().shareHistory())
        ids << toQString(item["id"].get<std::string>());
    // June comes before May, and the two items without a date follow in the order they were sent,
    // so the sort has to be stable.
    EXPECT_EQ(ids, (QStringList{"newer", "older", "undated", "undated2"}));
    // A marker left in flight would hold back the next load, and the second request below would
    // never go out.
    EXPECT_FALSE(h.m_api->isInFlight(QString::fromLatin1(kPointsHistoryMarker)));

    // Never marked fetched: the next call asks again; a failure keeps the list.
    h.m_service.reply(kHistory, Json{{"error", {{"message", "offline"}, {"reason", "net"}}}});
    h.run(loadPointsHistory(h.model()));
    EXPECT_EQ(h.m_service.requestsTo(kHistory).size(), 2u);
    // Still the four items of the first load: a failure must not empty a list already on show.
    EXPECT_EQ(h.model().shareHistory().size(), 4u);
    h.m_service.reply(kHistory, pointsReply({{"status", "ok"}}));
    h.run(loadPointsHistory(h.model()));
    // Here the reply is good but has no points_histories, which counts as an empty history and
    // replaces the four items, unlike the failure before it.
    EXPECT_TRUE(h.model().shareHistory().empty());
}

TEST_F(PointsCallsTest, AGiftCodeRedeemSkipsTheRefreshAndAPlanRedeemRefreshesFirst)
{
    h.m_service.reply(kRedeem, pointsReply({{"status", "ok"}, {"cardno", "PC1"}}));
    EXPECT_EQ(redeem("store_credit"), (QStringList{"done", "success PC1"}));
    // With "store_credit" no account status is asked for, so success follows without a second
    // request.
    EXPECT_TRUE(h.m_service.requestsTo(kStatusPath).empty());
    const Json body = h.m_service.requestsTo(kRedeem).front().body;
    // Compared as a whole, so an extra field in the body fails too.
    EXPECT_EQ(body, (Json{{"pid", "301"}, {"token", "tok-alice"}, {"redeem_method", "store_credit"}}));

    h.m_service.reply(kRedeem, pointsReply({{"status", "ok"}}));
    h.m_service.reply(kStatusPath, AccountReply{}.envelope());
    EXPECT_EQ(redeem("plan"), (QStringList{"done", "success -"}));
    // This is the first status request of the test, since the gift-code redemption sent none.
    EXPECT_EQ(h.m_service.requestsTo(kStatusPath).size(), 1u);

    h.m_service.reply(kRedeem, pointsReply({{"status", "ok"}}));
    h.m_service.reply(kStatusPath, Json{{"error", {{"message", "offline"}, {"reason", "net"}}}});
    // The redemption itself went through, so "done" is still logged; the refresh stands between it
    // and success, and its error takes success's place.
    EXPECT_EQ(redeem("plan"), (QStringList{"done", "error offline"})) << "a failed refresh shows no success";

    h.m_service.reply(kRedeem, pointsReply({{"status", "fail"}, {"reason", "not enough score"}}));
    // A "fail" status inside the data is a refusal here and its reason becomes the error text,
    // whereas the history load pays no heed to the status. "done" is logged on a refusal as well.
    EXPECT_EQ(redeem("plan"), (QStringList{"done", "error not enough score"}));
}

} // namespace
} // namespace velmor::app::testing
