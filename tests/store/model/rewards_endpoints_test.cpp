// The stand-in's rewards programme through the account model's operations over HTTPS: the
// fixture's agents (none, in review, active with and without a wallet), the application,
// the wallet update and the withdrawal with its refusals, and the options as served.
#include "app/account/model/account_error.h"
#include "app/store/model/check_in.h"
#include "app/store/model/credit_calls.h"
#include "app/store/model/rewards_calls.h"
#include "standins/service/account_endpoints.h"
#include "standins/service/rewards_endpoints.h"
#include "tests/store/model/store_model_fixture.h"

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// A token with the uid it belongs to. The two must name the same account, since the token signs in
// while the uid is used to compare records and to change the account in the service.
struct FixtureUser {
    const char* token;
    const char* uid;
};
constexpr FixtureUser kFree{"standin-free-token", "5001"};
constexpr FixtureUser kRegular{kRegularToken, kRegularUid};
constexpr FixtureUser kVip{"standin-vip-token", "5003"};
constexpr FixtureUser kAdmin{"standin-admin-token", "5007"};

class RewardsEndpointsTest : public StoreModelTest {
protected:
    // Sends the model's requests through the fixture's client. The routine holds its own
    // shared_ptr, so the client stays alive as long as the routine does and nothing in it depends
    // on this test object.
    RewardsEndpointsTest()
    {
        const std::shared_ptr<ApiClient> api = m_api;
        h.useRoutine([api](QString path, RequestOptions options) { return api->request(std::move(path), std::move(options)); });
    }

    // The fetch state is reset after the sign-in so that marks left by the previous user's loads
    // cannot hold back the new user's.
    void signIn(const FixtureUser& user)
    {
        h.signInAs(user.token, user.uid);
        m_api->resetFetchState();
    }

    // Loads the record and returns what the model holds afterwards. No error callback is passed,
    // so a refused load shows up only as the record the model already had.
    std::optional<AgentStatus> status()
    {
        runTask(loadAgentStatus(h.model()), 15s);
        return h.model().agentStatus();
    }

    // The outcome starts as "ok" and only the error callback changes it, so "ok" here means that
    // no error was reported.
    QString apply()
    {
        QString outcome = QStringLiteral("ok");
        runTask(applyForAgent(h.model(), [&outcome](std::exception_ptr e) { outcome = messageOf(e); }), 15s);
        return outcome;
    }
    QString update(const char* email, const char* wallet)
    {
        QString outcome = QStringLiteral("ok");
        runTask(updateAgent(h.model(), QString::fromLatin1(email), QString::fromLatin1(wallet),
                            [&outcome](std::exception_ptr e) { outcome = messageOf(e); }),
                15s);
        return outcome;
    }
    // Unlike the two helpers above, this one starts empty and needs the success callback to say
    // "ok"; if neither callback runs, the result matches no expectation. When an accepted
    // withdrawal is followed by a failed refresh, both run and the later "ok" wins.
    QString withdraw(const char* optionId)
    {
        QString outcome;
        runTask(withdrawUsdt(
                    h.model(), QString::fromLatin1(optionId),
                    [&outcome](std::exception_ptr e) { outcome = messageOf(e); }, {},
                    [&outcome](const Json&) { outcome = QStringLiteral("ok"); }),
                15s);
        return outcome;
    }
    // Asks the service for the balance before reading it. Tests that want to see whether an
    // operation refreshed the balance by itself read h.model().points() directly instead.
    qint64 points()
    {
        runTask(h.model().refreshUserStatus(), 15s);
        return h.model().points();
    }
};

TEST_F(RewardsEndpointsTest, TheFixtureAgentsAnswerTheirRecords)
{
    // The regular user has no record at all, so its wallet column is not compared; the other rows
    // must also carry the uid that signed in.
    const struct {
        FixtureUser user;
        std::optional<QString> status;
        QString wallet;
    } cases[] = {
        {kRegular, std::nullopt, QString()},
        {kFree, QStringLiteral("in_review"), QString()},
        {kVip, QStringLiteral("active"), QString()},
        {kAdmin, QStringLiteral("active"), QStringLiteral("TQ4kV9xStandinPayoutsAddr1234567AB")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user.uid);
        signIn(c.user);
        const std::optional<AgentStatus> record = status();
        EXPECT_EQ(record ? std::optional<QString>(record->status) : std::nullopt, c.status);
        if (record) {
            EXPECT_EQ(record->uid, QString::fromLatin1(c.user.uid));
            EXPECT_EQ(record->usdtWalletAddress, c.wallet);
        }
    }
}

// 34 characters starting with T, in Base58, which has no lowercase l and no 0; hence the digits in
// "Wa11et". One of the refused wallets below is this one with the final D replaced by a 0.
constexpr const char* kTronWallet = "TVipPayoutsWa11etAddr123456789ABCD";

TEST_F(RewardsEndpointsTest, AnActiveAgentSavesItsWalletAndWithdrawsPoints)
{
    signIn(kVip);
    // A withdrawal passes the service's reason on as it is, while an update turns the same reason
    // into the key "invalid_withdrawal_info_msg", as the loop below expects.
    EXPECT_EQ(withdraw("w50"), QStringLiteral("invalid withdrawal info")) << "no wallet yet";
    // The service judges the address: only a wallet that can be paid is kept.
    for (const char* refused : {"", "   ", "not-a-wallet!!", "TVipWallet0001", "TVipPayoutsWa11etAddr123456789ABC0",
                                "0x12345", "0xZZ34567890abcdef1234567890abcdef12345678"}) {
        // The refused values fail in different ways: empty, blank, odd characters, too short, a
        // character outside Base58, and two 0x forms. The last has the proper 40 characters after
        // 0x, but Z is not a hexadecimal digit.
        SCOPED_TRACE(refused);
        EXPECT_EQ(update("vip@example.com", refused), QStringLiteral("invalid_withdrawal_info_msg"));
    }
    EXPECT_EQ(withdraw("w50"), QStringLiteral("invalid withdrawal info")) << "still no wallet";
    // The other accepted form, 0x with 40 hexadecimal digits. The update that follows replaces it,
    // so it is not the wallet checked afterwards.
    EXPECT_EQ(update("vip@example.com", "0x52908400098527886E0F7030069857D2E4169EE7"), QStringLiteral("ok"));
    // The pointer refers to a temporary byte array that lives until the end of the full
    // expression, long enough for update() to copy it into a QString.
    EXPECT_EQ(update("vip@example.com", (QStringLiteral("  ") + QString::fromLatin1(kTronWallet) + QStringLiteral(" "))
                                            .toLatin1()
                                            .constData()),
              QStringLiteral("ok"));
    EXPECT_EQ(h.model().agentStatus()->usdtWalletAddress, QString::fromLatin1(kTronWallet)) << "kept trimmed";
    // Clearing the model's copy first forces the next check to depend on the service; a record
    // still held locally would hide a load that brought nothing.
    h.model().setAgentStatus(std::nullopt);
    EXPECT_EQ(status()->usdtWalletAddress, QString::fromLatin1(kTronWallet)) << "the service keeps it";

    const qint64 before = points();
    EXPECT_EQ(before, 99) << "the fixture's score is in tenths";
    EXPECT_EQ(withdraw("w50"), QStringLiteral("ok"));
    // Read without points(), so the balance of 49 can only come from the refresh inside the
    // withdrawal. With 49 left, the next withdrawal of 50 is refused.
    EXPECT_EQ(h.model().points(), before - 50) << "the refresh after the withdrawal brings the balance";
    EXPECT_EQ(withdraw("w50"), QStringLiteral("not enough score"));
    EXPECT_EQ(withdraw("nope"), QStringLiteral("not found option"));
    // An option whose points are no number pays nothing out and takes nothing.
    EXPECT_EQ(withdraw("wodd"), QStringLiteral("invalid option"));
    // Asks the service again: after the three refusals the balance is still 49, so none of them
    // took points.
    EXPECT_EQ(points(), before - 50);

    // A wallet the service holds that cannot be paid (set behind the update's back) is refused too.
    auto& rewards = *m_harness.service().endpointModule<standins::RewardsEndpoints>();
    // This is a copy, so changing it does nothing until setAgent() stores it back. Writing it this
    // way goes round the address check that update() meets.
    standins::RewardsEndpoints::Json record = rewards.agent(kVip.uid);
    record["usdt_wallet_address"] = "not-a-wallet!!";
    rewards.setAgent(kVip.uid, record);
    // Raises the score to 20000 tenths, which is 2000 points. With the 49 left from before, the
    // withdrawal could be refused for its points and say nothing about the wallet.
    m_harness.service().endpointModule<standins::AccountEndpoints>()->changeAccount(
        kVip.uid, [](standins::AccountEndpoints::Json& account) { account["user"]["score"] = "20000"; });
    EXPECT_EQ(withdraw("w50"), QStringLiteral("invalid withdrawal info"));
}

TEST_F(RewardsEndpointsTest, RefusalsFollowTheRecordAndThePoints)
{
    signIn(kRegular);
    EXPECT_EQ(apply(), QStringLiteral("not enough score")) << "5 points are below the fixture's 10";
    // With no record and with one in review the withdrawal gives the same reason, so only an
    // active agent gets as far as the wallet and points checks.
    EXPECT_EQ(withdraw("w50"), QStringLiteral("not active agent"));
    // The wallet here is much too short to be payable, yet the refusal named is about the record.
    EXPECT_EQ(update("a@example.com", "TWallet"), QStringLiteral("not_active_agent_msg"));

    signIn(kFree);
    EXPECT_EQ(withdraw("w50"), QStringLiteral("not active agent")) << "in review";

    signIn(kAdmin);
    // The admin is active and has a wallet, which leaves the points as the reason for the refusal.
    EXPECT_EQ(withdraw("w500"), QStringLiteral("not enough score"));

    // An account with the points and no record applies and is then in review.
    auto& rewards = *m_harness.service().endpointModule<standins::RewardsEndpoints>();
    // A null record takes the agent away from the service, so the free user, in review until now,
    // can apply as if for the first time. The new sign-in then starts it with a reset fetch state.
    rewards.setAgent(kFree.uid, nullptr);
    signIn(kFree);
    EXPECT_EQ(apply(), QStringLiteral("ok"));
    // No load is made in between: the application's own answer puts the record in the model. The
    // caller passes no email, so the address comes from the account.
    EXPECT_TRUE(h.model().agentStatus()->isInReview());
    EXPECT_EQ(h.model().agentStatus()->email, QStringLiteral("free@example.com"));
}

TEST_F(RewardsEndpointsTest, TheOptionsAreServedAsTheServiceSendsThem)
{
    signIn(kVip);
    runTask(loadWithdrawalOptions(h.model()), 15s);
    const std::vector<RedeemOption>& options = h.model().withdrawalOptions();
    // Asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].points, 50);
    // Amounts of this currency are in millionths, so 5000000 is 5 USDT. The next option gets its
    // amount from the "rmb" field, and the last one stays in the list with 0 points.
    EXPECT_EQ(options[0].amount, 5000000);
    EXPECT_EQ(options[1].amount, 30000000) << "from rmb";
    EXPECT_EQ(options[2].points, 0) << "points that are no number";
    EXPECT_EQ(options[0].currency, QStringLiteral("usdt"));
}

TEST_F(RewardsEndpointsTest, APlanRedeemAddsThePlanAndAGiftCodeRedeemAnswersTheCode)
{
    for (const char* kind : {"3", "1"}) {
        SCOPED_TRACE(kind);
        useApiKind(QString::fromLatin1(kind));
        // Each round spends 1000 points, so the score is set back to 20000 tenths at the start;
        // the second round would otherwise begin below the expected 2000.
        m_harness.service().endpointModule<standins::AccountEndpoints>()->changeAccount(
            kVip.uid, [](standins::AccountEndpoints::Json& account) { account["user"]["score"] = "20000"; });
        signIn(kVip);
        const qint64 before = points();
        EXPECT_EQ(before, 2000);
        // Both callbacks append to one list, so the comparison demands exactly one success and no
        // error.
        QStringList outcome;
        runTask(redeemPoints(
                    h.model(), QStringLiteral("301"), QStringLiteral("plan"),
                    [&outcome](std::exception_ptr e) { outcome << messageOf(e); }, {},
                    [&outcome](const Json&) { outcome << QStringLiteral("ok"); }),
                15s);
        EXPECT_EQ(outcome, QStringList{"ok"});
        // 2000 less 500 leaves 1500 in the model without a separate refresh, so the redemption has
        // brought the new balance itself. The gift code below costs another 500 and leaves 1000.
        EXPECT_EQ(h.model().points(), before - 500) << "5000 points of price cost 500";
        EXPECT_EQ(h.model().accessType(), QStringLiteral("regular")) << "the point plan is in use";

        // Stays null if the redemption is refused, since no error callback is given; contains() on
        // a null value is false, so the assertion then stops the test.
        Json reply;
        runTask(redeemPoints(h.model(), QStringLiteral("301"), QStringLiteral("store_credit"), {}, {},
                             [&reply](const Json& data) { reply = data; }),
                15s);
        ASSERT_TRUE(reply.contains("card"));
        EXPECT_EQ(reply["cardno"], reply["card"]["number"]);
        EXPECT_EQ(points(), before - 1000);
    }
    // This account has 5 points, far below the 500 the plan costs.
    signIn(kRegular);
    QString refused;
    runTask(redeemPoints(h.model(), QStringLiteral("301"), QStringLiteral("plan"),
                         [&refused](std::exception_ptr e) { refused = messageOf(e); }),
            15s);
    EXPECT_EQ(refused, QStringLiteral("not enough score"));
}

TEST_F(RewardsEndpointsTest, TheRegularUserReadsItsHistoryInBothFamilies)
{
    for (const char* kind : {"3", "1"}) {
        SCOPED_TRACE(kind);
        useApiKind(QString::fromLatin1(kind));
        signIn(kRegular);
        runTask(loadPointsHistory(h.model()), 15s);
        const Json& history = h.model().shareHistory();
        // Has to hold before front() and back() are used, which are undefined on an empty array.
        ASSERT_EQ(history.size(), 9u);
        EXPECT_EQ(history.front()["type"], "reward_lucky_spin") << "newest first";
        EXPECT_FALSE(history.back().contains("date")) << "the undated item last";
        QStringList activities;
        for (const Json& item : history)
            activities << toQString(item["activity"].get<std::string>());
        // Looks the names up in the collected list, so their order among the nine items does not
        // matter.
        for (const char* activity : {"history_user_signup", "referee_buy_desc", "history_redeem", "history_withdraw",
                                     "point_adjustment_desc", "history_lucky_spin_redeem", "history_lucky_spin_reward"})
            EXPECT_TRUE(activities.contains(QString::fromLatin1(activity))) << activity;
    }
    signIn(kVip);
    runTask(loadPointsHistory(h.model()), 15s);
    EXPECT_TRUE(h.model().shareHistory().empty());

    // A gift code a history item names is one of the account's credits.
    signIn(kRegular);
    runTask(loadPointsHistory(h.model()), 15s);
    // Both lists are needed, as each code named in the history is looked up among the credits'
    // numbers.
    runTask(loadStoreCredits(h.model()), 15s);
    QStringList numbers;
    for (const StoreCredit& credit : h.model().storeCredits())
        numbers << credit.number;
    // Counts the items that name a code. Without it the loop would pass on a history where no item
    // has one.
    int named = 0;
    for (const Json& item : h.model().shareHistory()) {
        if (!item.contains("cardno"))
            continue;
        ++named;
        EXPECT_TRUE(numbers.contains(toQString(item["cardno"].get<std::string>()))) << item.dump();
    }
    EXPECT_GT(named, 0) << "the fixture's gift code redemption names its code";
}

// What an account does shows in its history afterwards, as the service records it: a
// redemption of each kind with its plan (and its gift code), a withdrawal with its amount,
// a check-in's reward.
TEST_F(RewardsEndpointsTest, TheHistoryRecordsRedemptionsWithdrawalsAndCheckIns)
{
    // 2000 points cover the 50 of the withdrawal and the two redemptions of 500 each, so nothing
    // below is refused for its points.
    m_harness.service().endpointModule<standins::AccountEndpoints>()->changeAccount(
        kAdmin.uid, [](standins::AccountEndpoints::Json& account) { account["user"]["score"] = "20000"; });
    signIn(kAdmin);
    runTask(loadPointsHistory(h.model()), 15s);
    // An empty start means that each item found at the end was recorded by the operations in
    // between.
    ASSERT_TRUE(h.model().shareHistory().empty());

    ASSERT_EQ(withdraw("w50"), QStringLiteral("ok"));
    runTask(redeemPoints(h.model(), QStringLiteral("301"), QStringLiteral("plan"), {}, {}, {}), 15s);
    Json gift;
    runTask(redeemPoints(h.model(), QStringLiteral("301"), QStringLiteral("store_credit"), {}, {},
                         [&gift](const Json& data) { gift = data; }),
            15s);
    ASSERT_TRUE(gift.contains("cardno"));
    QString checkedIn = QStringLiteral("ok");
    runTask(checkIn(h.model(), [&checkedIn](std::exception_ptr e) { checkedIn = messageOf(e); }, {}, {}), 15s);

    // The history was already loaded above; dropping the fetch state keeps that load's marks from
    // standing in for a new one.
    m_api->resetFetchState();
    runTask(loadPointsHistory(h.model()), 15s);
    // Keyed by type, so a later item of the same type would replace an earlier one. That is enough
    // here because each operation in this test records its own type.
    std::map<std::string, Json> byType;
    for (const Json& item : h.model().shareHistory())
        byType[item.value("type", "")] = item;
    // Presence is asserted before the fields are read, because operator[] on a map adds a null
    // entry for a missing key. Spending is recorded with negative points, here -50, and the
    // check-in's reward with positive ones.
    ASSERT_TRUE(byType.count("redeem_usdt")) << Json(h.model().shareHistory()).dump();
    EXPECT_EQ(byType["redeem_usdt"]["points"], -50);
    EXPECT_EQ(byType["redeem_usdt"]["status"], "pending");
    EXPECT_EQ(byType["redeem_usdt"]["amount"], "5000000");
    EXPECT_EQ(byType["redeem_usdt"]["activity"], "history_withdraw");
    ASSERT_TRUE(byType.count("redeem"));
    EXPECT_EQ(byType["redeem"]["points"], -500);
    EXPECT_EQ(byType["redeem"]["activityItem"], "A week for points");
    ASSERT_TRUE(byType.count("redeem_sc"));
    EXPECT_EQ(byType["redeem_sc"]["cardno"], gift["cardno"]) << "the chip leads to the code issued";
    // The check-in's fields are read only if it went through; a refusal is reported with its
    // message instead of as a row of failures on a missing item.
    if (checkedIn == QLatin1String("ok")) {
        ASSERT_TRUE(byType.count("checkin"));
        EXPECT_EQ(byType["checkin"]["activity"], "history_checkin");
        EXPECT_EQ(byType["checkin"]["points"], 1) << "the fixture's 10 tenths";
    } else {
        ADD_FAILURE() << "the admin's check-in was refused: " << checkedIn.toStdString();
    }
    for (const Json& item : h.model().shareHistory())
        EXPECT_TRUE(item.contains("date")) << "every recorded item is dated: " << item.dump();
}

} // namespace
} // namespace velmor::app::testing
