// The rewards programme's operations on the account model against scripted replies: the
// agent record's status, application and update with their refusals, the withdrawal
// options and the withdrawal with its status refresh, in the order the callbacks run.
#include "app/account/model/account_error.h"
#include "app/store/model/rewards_calls.h"
#include "app/store/model/rewards_requests.h"
#include "tests/account/account_harness.h"
#include "tests/support/virtual_time_test.h"

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

const QString kStatus = QString::fromLatin1(kAgentStatusPath);
const QString kApply = QString::fromLatin1(kAgentApplyPath);
const QString kUpdate = QString::fromLatin1(kAgentUpdatePath);
const QString kOptions = QString::fromLatin1(kWithdrawalOptionsPath);
const QString kWithdraw = QString::fromLatin1(kWithdrawPath);

// Wraps a payload the way the service answers. A refusal travels inside "data" too, as status
// "fail" with a reason; only the rows with a top-level "error" object stand for a request that
// itself went wrong.
ReplyEnvelope dataReply(Json data)
{
    return Json{{"data", std::move(data)}};
}

// Builds an agent record with each value as a string, id and uid included. An empty wallet means
// none is saved, and passing an empty email is how a test reaches the fallback to the session's
// address.
Json agentMap(const char* status, const char* wallet = "", const char* email = "agent@example.com")
{
    return Json{{"id", "31"}, {"uid", "1001"}, {"email", email}, {"usdt_wallet_address", wallet}, {"status", status}};
}

class RewardsCallsTest : public VirtualTimeTest {
protected:
    // The harness is started before the sign-in. The email signed in with here is the one a record
    // without an address is expected to take over.
    RewardsCallsTest()
    {
        h.start();
        AccountReply reply;
        reply.email = QStringLiteral("alice@example.com");
        h.signIn(reply);
    }

    // Callbacks that write what ran, in order, into the log.
    ErrorCallback onError()
    {
        // An exception that carries no message is logged as "-", so the entry still appears in the
        // log and the comparison shows that the error callback ran.
        return [this](std::exception_ptr error) {
            m_calls << QStringLiteral("error ") + errorMessageOf(error).value_or(QStringLiteral("-"));
        };
    }
    DoneCallback onDone()
    {
        return [this] { m_calls << QStringLiteral("done"); };
    }
    AgentCallback onAgent()
    {
        // A callback run without a record logs "agent none", which keeps it apart from a callback
        // that never ran and so leaves no entry.
        return [this](const std::optional<AgentStatus>& status) {
            m_calls << QStringLiteral("agent ") + (status ? status->status : QStringLiteral("none"));
        };
    }

    AccountHarness h{m_clock};
    // One log shared by the three kinds of callback, so comparing the list checks their relative
    // order as well as their number. Tests clear it before each run.
    QStringList m_calls;
};

TEST_F(RewardsCallsTest, TheStatusLoadKeepsTheRecordAndTakesNotActiveAgentAsAnAnswer)
{
    // Each row starts from an "in_review" record. A kept record therefore still reads "in_review",
    // while an answer without one must leave nullopt. The fetched flag decides both whether the
    // callback runs and whether the fetch marker is set.
    const struct {
        const char* what;
        Json data;
        std::optional<QString> status;
        bool fetched;
    } cases[] = {
        {"an active record", {{"status", "ok"}, {"agent", agentMap("active", "TWallet")}}, QStringLiteral("active"), true},
        {"not active agent without a record", {{"status", "fail"}, {"reason", "not active agent"}}, std::nullopt, true},
        {"ok with no map", {{"status", "ok"}, {"agent", "none"}}, std::nullopt, true},
        {"another refusal keeps the record", {{"status", "fail"}, {"reason", "system busy"}}, QStringLiteral("in_review"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the marker the previous row may have left; otherwise the marker check below could
        // pass on an older load.
        h.m_api->markFetched(QString::fromLatin1(kAgentStatusMarker), QString(), /*forget=*/true);
        h.model().setAgentStatus(AgentStatus::fromJson(agentMap("in_review")));
        h.m_service.reply(kStatus, dataReply(c.data));
        m_calls.clear();
        h.run(loadAgentStatus(h.model(), std::nullopt, onAgent()));
        // Both sides are compared as optionals, so a missing record is a normal value here and the
        // model's empty optional is never dereferenced.
        EXPECT_EQ(h.model().agentStatus() ? std::optional<QString>(h.model().agentStatus()->status) : std::nullopt,
                  c.status);
        // A refusal other than "not active agent" runs no callback and sets no marker, so the next
        // load will ask again; the three answered rows run it exactly once.
        EXPECT_EQ(m_calls.size(), c.fetched ? 1 : 0) << m_calls.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(h.m_api->fetchMarkers().marker(QString::fromLatin1(kAgentStatusMarker), h.m_api->currentLanguage())
                      .has_value(),
                  c.fetched);
        // Checked after the refusal as well as the answers: the in-flight mark has to be released
        // on each of these outcomes.
        EXPECT_FALSE(h.m_api->isInFlight(QString::fromLatin1(kAgentStatusMarker)));
    }
    // A fresh record is not asked for again within the age.
    const std::size_t sent = h.m_service.requestsTo(kStatus).size();
    // The marker is stamped right before the load, so its age lies within the 60 seconds passed.
    // Requests are compared with the count taken before, because the rows above have already sent
    // some.
    h.m_api->markFetched(QString::fromLatin1(kAgentStatusMarker));
    h.run(loadAgentStatus(h.model(), 60s));
    EXPECT_EQ(h.m_service.requestsTo(kStatus).size(), sent);
}

TEST_F(RewardsCallsTest, TheKeptRecordTakesTheSessionEmailWhenItHasNone)
{
    h.m_service.reply(kStatus, dataReply({{"status", "ok"}, {"agent", agentMap("active", "TWallet", "")}}));
    h.run(loadAgentStatus(h.model()));
    ASSERT_TRUE(h.model().agentStatus());
    EXPECT_EQ(h.model().agentStatus()->email, QStringLiteral("alice@example.com"));
    // Keeping a record also sets the analytics default parameter, so later events carry the
    // agent's status without asking the model.
    EXPECT_EQ(h.m_analytics->defaultParameters()["agent_status"], "active");
}

TEST_F(RewardsCallsTest, ApplicationsAndUpdatesRunDoneFirstAndMapTheirRefusals)
{
    // In each row "done" comes before the outcome. For updates, two known reasons turn into
    // message keys, such as "not active agent" into "not_active_agent_msg"; other reasons, and the
    // application's "not enough score", arrive unchanged.
    const struct {
        const char* what;
        bool update;
        ReplyEnvelope reply;
        QStringList calls;
        // The model is seeded with an "active" record. A refusal or an error leaves that in place,
        // an "ok" with a record replaces it, and an "ok" without one clears it to nullopt.
        std::optional<QString> keptStatus;
    } cases[] = {
        {"an application", false, dataReply({{"status", "ok"}, {"agent", agentMap("in_review")}}),
         {"done", "agent in_review"}, QStringLiteral("in_review")},
        {"an application answered without a record", false, dataReply({{"status", "ok"}}), {"done", "agent none"},
         std::nullopt},
        {"not enough score", false, dataReply({{"status", "fail"}, {"reason", "not enough score"}}),
         {"done", "error not enough score"}, QStringLiteral("active")},
        {"an update", true, dataReply({{"status", "ok"}, {"agent", agentMap("active", "TNew")}}),
         {"done", "agent active"}, QStringLiteral("active")},
        {"invalid withdrawal info", true, dataReply({{"status", "fail"}, {"reason", "invalid withdrawal info"}}),
         {"done", "error invalid_withdrawal_info_msg"}, QStringLiteral("active")},
        {"not active agent", true, dataReply({{"status", "fail"}, {"reason", "not active agent"}}),
         {"done", "error not_active_agent_msg"}, QStringLiteral("active")},
        {"another reason as it comes", true, dataReply({{"status", "fail"}, {"reason", "system busy"}}),
         {"done", "error system busy"}, QStringLiteral("active")},
        {"an error reply", true, Json{{"error", {{"message", "offline"}, {"reason", "net"}}}}, {"done", "error offline"},
         QStringLiteral("active")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        h.model().setAgentStatus(AgentStatus::fromJson(agentMap("active", "TOld")));
        // The body check further down takes the first request to the update path, so requests of
        // earlier rows must be gone before this one runs.
        h.m_service.clear();
        h.m_service.reply(c.update ? kUpdate : kApply, c.reply);
        m_calls.clear();
        // Counted after the seeding above, so a notification from the setter cannot satisfy the
        // check. The check asks for at least one more, not for an exact number, and holds for
        // refusals too.
        const int notificationsBefore = h.m_notifications;
        if (c.update)
            h.run(updateAgent(h.model(), QStringLiteral(" me@example.com "), QStringLiteral(" TNew "), onError(),
                              onDone(), onAgent()));
        else
            h.run(applyForAgent(h.model(), onError(), onDone(), onAgent()));
        EXPECT_EQ(m_calls, c.calls);
        EXPECT_EQ(h.model().agentStatus() ? std::optional<QString>(h.model().agentStatus()->status) : std::nullopt,
                  c.keptStatus);
        EXPECT_GT(h.m_notifications, notificationsBefore);
        if (c.update) {
            // Sent as typed, blanks and all.
            const Json body = h.m_service.requestsTo(kUpdate).front().body;
            EXPECT_EQ(body["email"], " me@example.com ");
            EXPECT_EQ(body["usdt_wallet_address"], " TNew ");
        }
    }
}

TEST_F(RewardsCallsTest, TheOptionsReplaceTheListAndAFailedLoadKeepsIt)
{
    // The second option has points that are no number and no amount. It stays in the list with its
    // points read as 0, and the first one's amount is taken from "rmb", "20" giving 20.
    h.m_service.reply(kOptions, dataReply({{"status", "ok"},
                                           {"options",
                                            Json::array({{{"id", "w1"}, {"points", "500"}, {"rmb", "20"}},
                                                         {{"id", "w2"}, {"points", "abc"}}})}}));
    h.run(loadWithdrawalOptions(h.model()));
    ASSERT_EQ(h.model().withdrawalOptions().size(), 2u);
    EXPECT_EQ(h.model().withdrawalOptions()[0].amount, 20);
    EXPECT_EQ(h.model().withdrawalOptions()[1].points, 0);

    h.m_service.reply(kOptions, dataReply({{"status", "fail"}, {"reason", "system busy"}}));
    h.run(loadWithdrawalOptions(h.model()));
    EXPECT_EQ(h.model().withdrawalOptions().size(), 2u);

    // An "ok" without options is an answer, not a failure, so the two options kept through the
    // refusal are now removed. The load passes no age and is sent again although an earlier one
    // succeeded.
    h.m_service.reply(kOptions, dataReply({{"status", "ok"}}));
    h.run(loadWithdrawalOptions(h.model()));
    EXPECT_TRUE(h.model().withdrawalOptions().empty());
    EXPECT_TRUE(h.m_api->fetchMarkers()
                    .marker(QString::fromLatin1(kWithdrawalOptionsMarker), h.m_api->currentLanguage())
                    .has_value());
}

TEST_F(RewardsCallsTest, AWithdrawalRefreshesTheStatusAndSucceedsWhateverTheRefreshGave)
{
    // Runs one withdrawal on a cleared log and returns a copy of it. The success entry carries the
    // option id from the reply, which shows that the payload reaches the callback; a missing id
    // would be logged as empty instead of throwing.
    const auto withdraw = [this] {
        m_calls.clear();
        h.run(withdrawUsdt(h.model(), QStringLiteral("w1"), onError(), onDone(), [this](const Json& data) {
            m_calls << QStringLiteral("success ") + toQString(data.value("option_id", std::string()));
        }));
        return m_calls;
    };
    const Json ok{{"status", "ok"}, {"option_id", "w1"}};

    AccountReply fresh;
    h.m_service.reply(kWithdraw, dataReply(ok));
    // This is the account status that the withdrawal refreshes afterwards, a different path from
    // kStatus above, which serves the agent record.
    h.m_service.reply(kStatusPath, fresh.envelope());
    EXPECT_EQ(withdraw(), (QStringList{"done", "success w1"}));
    EXPECT_EQ(h.m_service.requestsTo(kWithdraw).front().body["option_id"], "w1");

    h.m_service.reply(kWithdraw, dataReply(ok));
    // The withdrawal is accepted and only the refresh fails. Its error is reported, yet the
    // success callback still follows, because the points have been paid out whatever the refresh
    // gave.
    h.m_service.reply(kStatusPath, Json{{"error", {{"message", "offline"}, {"reason", "net"}}}});
    EXPECT_EQ(withdraw(), (QStringList{"done", "error offline", "success w1"}));

    h.m_service.reply(kWithdraw, dataReply({{"status", "fail"}, {"reason", "not active agent"}}));
    // Two refreshes have already been asked for by the withdrawals above, so the refusal is judged
    // by the count not growing.
    const std::size_t refreshes = h.m_service.requestsTo(kStatusPath).size();
    EXPECT_EQ(withdraw(), (QStringList{"done", "error not active agent"}));
    EXPECT_EQ(h.m_service.requestsTo(kStatusPath).size(), refreshes) << "a refused withdrawal refreshes nothing";
}

} // namespace
} // namespace velmor::app::testing
