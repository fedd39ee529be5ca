// The status refresh (busy marks, markers, callbacks, the token it keeps, its refusals and
// the ended-plan path that switches the tunnel off), token deletion, and logout of a user
// and of an administrator.
#include "tests/account/account_harness.h"

#include "app/account/model/account_error.h"
#include "app/foundation/transport/api_exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmor::app::testing {
namespace {

// Gathers what the callbacks of one call reported. The names are appended in the order they ran,
// so comparing the whole vector catches a wrong order, a missing callback and one that runs twice.
// Both success and error stay empty when their callback did not run.
struct Outcome {
    std::vector<std::string> calls;
    std::optional<User> success;
    std::exception_ptr error;
};

// The callbacks hold a reference to outcome, so it must live until the refresh has finished.
// Fields other than the three callbacks keep their defaults, and each test sets the ones it needs
// on the returned options.
StatusRefreshOptions recording(Outcome& outcome)
{
    StatusRefreshOptions options;
    options.onDone = [&outcome] { outcome.calls.push_back("done"); };
    options.onSuccess = [&outcome](const User& session) {
        outcome.calls.push_back("success");
        outcome.success = session;
    };
    options.onError = [&outcome](std::exception_ptr error) {
        outcome.calls.push_back("error");
        outcome.error = std::move(error);
    };
    return options;
}

// The placeholder makes an error without a message fail the comparison with readable text, where
// reading an empty optional would not.
QString messageOf(const std::exception_ptr& error)
{
    return errorMessageOf(error).value_or(QStringLiteral("<no message>"));
}

TEST_F(AccountTest, RefreshInstallsStoresAndMarksTheSession)
{
    h.start();
    AccountReply reply;
    reply.devices = 2;
    // The two-second delay keeps the request open, so that advancing the clock by one second below
    // lands in the middle of it.
    h.m_service.reply(kStatusPath, reply.envelope(), std::chrono::seconds(2));

    Outcome outcome;
    StatusRefreshOptions options = recording(outcome);
    options.token = QStringLiteral("tok-alice");
    options.devices = true;
    options.used = true;
    options.node = QStringLiteral("Tokyo 1|vip");
    options.timeout = std::chrono::seconds(10);
    // The refresh is held in a variable and only later moved into run, which leaves room to look
    // at the marks before it completes.
    auto refresh = h.model().refreshUserStatus(options);
    // The mark is set while the request runs.
    h.m_clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(h.m_api->isInFlight(QStringLiteral("user_status")));
    // No refresh has finished in this test yet, so it is the call in flight that makes the status
    // count as not stale.
    EXPECT_FALSE(h.m_api->isStale(QStringLiteral("user_status"), {}, false, std::chrono::seconds(60)));
    h.run(std::move(refresh));

    EXPECT_FALSE(h.m_api->isInFlight(QStringLiteral("user_status")));
    const auto requests = h.m_service.requestsTo(kStatusPath);
    ASSERT_EQ(requests.size(), 1u);
    // The whole body is compared, so an additional field fails the test just as a missing one
    // does.
    EXPECT_EQ(requests[0].body, Json({{"token", "tok-alice"}, {"devices", true}, {"used", true}, {"node", "Tokyo 1|vip"}}));
    EXPECT_EQ(requests[0].timeout, std::chrono::milliseconds(10000));

    EXPECT_EQ(outcome.calls, (std::vector<std::string>{"done", "success"}));
    ASSERT_TRUE(outcome.success);
    EXPECT_EQ(outcome.success->uid, "1001");
    EXPECT_TRUE(h.model().isLoggedIn());
    EXPECT_EQ(h.model().session()->deviceCount, 2);
    // Installing the session and storing it must add up to a single notification.
    EXPECT_EQ(h.m_notifications, 1);

    const std::optional<Json> stored = h.storedRecord();
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["uid"], "1001");
    EXPECT_EQ((*stored)["token"], "tok-alice");

    const QString lang = h.m_api->currentLanguage();
    // A refresh that asked for devices leaves two markers, both kept under the current language.
    EXPECT_TRUE(h.m_api->fetchMarkers().marker(QStringLiteral("user_status"), lang));
    EXPECT_TRUE(h.m_api->fetchMarkers().marker(QStringLiteral("user_status_device"), lang));
}

TEST_F(AccountTest, RefreshWithAMaximumAgeSkipsWhileFreshOrBusy)
{
    h.start();
    AccountReply reply;
    h.m_service.reply(kStatusPath, reply.envelope());
    h.run(h.model().refreshUserStatus());
    ASSERT_EQ(h.m_service.requests().size(), 1u);

    // Right after a refresh: nothing is asked and no callback runs.
    Outcome skipped;
    StatusRefreshOptions fresh = recording(skipped);
    // The test does not advance the clock after the first refresh, so its result is well within
    // these 60 seconds.
    fresh.maxAge = std::chrono::seconds(60);
    h.run(h.model().refreshUserStatus(fresh));
    EXPECT_EQ(h.m_service.requests().size(), 1u);
    EXPECT_TRUE(skipped.calls.empty());

    // Without a maximum age it always runs.
    h.m_service.reply(kStatusPath, reply.envelope());
    h.run(h.model().refreshUserStatus());
    EXPECT_EQ(h.m_service.requests().size(), 2u);

    // Once older than the maximum age it runs again.
    h.m_clock.advance(std::chrono::seconds(61));
    // The 61 seconds count from the second refresh, one more than the 60 of maxAge. The options
    // still record into skipped, which is why its calls were checked before this point.
    h.m_service.reply(kStatusPath, reply.envelope());
    h.run(h.model().refreshUserStatus(fresh));
    EXPECT_EQ(h.m_service.requests().size(), 3u);

    // While another account call is in flight (a sign-in), even a stale refresh waits.
    h.m_clock.advance(std::chrono::seconds(61));
    // By age alone the refresh would run, since another 61 seconds have passed, so only this mark
    // can explain the skip. It is set by hand with no request behind it, and would be gone at the
    // end only if the skipped refresh had cleared it.
    h.m_api->setInFlight(QStringLiteral("user_status"), true);
    Outcome busy;
    StatusRefreshOptions whileBusy = recording(busy);
    whileBusy.maxAge = std::chrono::seconds(60);
    h.run(h.model().refreshUserStatus(whileBusy));
    EXPECT_EQ(h.m_service.requests().size(), 3u);
    EXPECT_TRUE(busy.calls.empty());
    // The mark belongs to the other call.
    EXPECT_TRUE(h.m_api->isInFlight(QStringLiteral("user_status")));
}

TEST_F(AccountTest, RefreshKeepsTheTokenItAskedWithUnlessANewOneComes)
{
    h.start();
    struct Case {
        Json token;
        const char* installed;
    };
    // Only a non-empty string inside the reply's token map replaces the token that was sent. A
    // missing, empty or numeric one leaves "asked-with" in the session.
    const std::vector<Case> cases = {
        {Json{{"id", 1}}, "asked-with"},
        {Json{{"token", ""}, {"id", 1}}, "asked-with"},
        {Json{{"token", 12345}}, "asked-with"},
        {Json{{"token", "renewed"}}, "renewed"},
    };
    // The cases share one harness, and their order matters: the last one leaves "renewed" in the
    // session, which the check after the loop expects to be sent.
    for (const Case& c : cases) {
        Json data = AccountReply{}.data();
        data["token"] = c.token;
        h.m_service.reply(kStatusPath, Json{{"data", data}});
        StatusRefreshOptions options;
        options.token = QStringLiteral("asked-with");
        h.run(h.model().refreshUserStatus(options));
        ASSERT_TRUE(h.model().session());
        EXPECT_EQ(h.model().session()->token, c.installed) << c.token.dump();
    }
    // Without a given token, the session's is sent.
    h.m_service.clear();
    h.m_service.reply(kStatusPath, AccountReply{}.envelope());
    h.run(h.model().refreshUserStatus());
    EXPECT_EQ(h.m_service.requests().back().body["token"], "renewed");
}

TEST_F(AccountTest, RefreshFailuresReachTheErrorCallback)
{
    struct Case {
        const char* what;
        ReplyEnvelope reply;
        const char* message;
    };
    // The reason "not time" on its own would count as an ended plan and install a session, as the
    // EndedPlan tests show. The uid "0" outweighs it, and the error reads "invalid token" instead
    // of repeating the reason.
    Json noAccount = AccountReply{}.data();
    noAccount["status"] = "fail";
    noAccount["reason"] = "not time";
    noAccount["user"]["uid"] = "0";
    Json otherReason = AccountReply{}.data();
    otherReason["status"] = "fail";
    otherReason["reason"] = "account frozen";
    // Removing the whole token map is an error, unlike a map without a usable token, for which the
    // refresh keeps the one it asked with.
    Json noTokenMap = AccountReply{}.data();
    noTokenMap.erase("token");
    Json missingUser = AccountReply{}.data();
    missingUser["status"] = "fail";
    missingUser.erase("user");
    const std::vector<Case> cases = {
        {"service error", Json{{"error", {{"message", "Network unreachable"}, {"reason", "x"}, {"error_code", "error_7"}}}},
         "Network unreachable"},
        {"no account in the reply", Json{{"data", noAccount}}, "invalid token"},
        {"no user in the reply", Json{{"data", missingUser}}, "invalid token"},
        {"refused", Json{{"data", otherReason}}, "account frozen"},
        {"no token map", Json{{"data", noTokenMap}}, "unexpected_error"},
        {"no data", Json{{"data", "text"}}, "unexpected_error"},
    };
    // Starting anew for each case keeps the counts separate: the single notification expected
    // below would otherwise add up from case to case.
    for (const Case& c : cases) {
        h.start();
        h.m_service.reply(kStatusPath, c.reply);
        Outcome outcome;
        h.run(h.model().refreshUserStatus(recording(outcome)));
        // The done callback comes first on failure too, so code that ends a busy state there runs
        // before the error is handled.
        EXPECT_EQ(outcome.calls, (std::vector<std::string>{"done", "error"})) << c.what;
        EXPECT_EQ(messageOf(outcome.error), c.message) << c.what;
        EXPECT_FALSE(h.model().session()) << c.what;
        EXPECT_FALSE(h.m_api->isInFlight(QStringLiteral("user_status"))) << c.what;
        EXPECT_EQ(h.m_notifications, 1) << c.what;
        EXPECT_FALSE(h.storedRecord()) << c.what;
    }
}

TEST_F(AccountTest, RefreshWithoutItsMessageHandsTheErrorOnAsItCame)
{
    h.start();
    Json otherReason = AccountReply{}.data();
    otherReason["status"] = "fail";
    otherReason["reason"] = "invalid user";
    h.m_service.reply(kStatusPath, Json{{"data", otherReason}});
    Outcome outcome;
    StatusRefreshOptions options = recording(outcome);
    // The callbacks still run in the same order with this switched off, and the reply's reason
    // arrives unchanged as the message.
    options.useMessage = false;
    h.run(h.model().refreshUserStatus(options));
    // The error goes to the caller as it came; nobody was signed in to log out.
    EXPECT_EQ(outcome.calls, (std::vector<std::string>{"done", "error"}));
    EXPECT_EQ(messageOf(outcome.error), "invalid user");
}

// The parameter is the reason the service gives with a "fail" status. Deriving from AccountTest
// gives these tests the same harness as the others.
class EndedPlan : public AccountTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EndedPlan, InstallsTheSessionAndSwitchesTheTunnelOff)
{
    h.start(AccountHarness::Mode::PacketTunnel);
    AccountReply plan;
    plan.type = QStringLiteral("vip");
    h.signIn(plan);
    h.bringTunnelUp();
    // Checked first so that "free_purchased" further down is known to be a change brought about by
    // the refresh.
    ASSERT_EQ(h.model().userClass(), "vip");

    // Only status and reason differ from the signed-in plan and the type is still "vip", so the
    // new user class must follow from the refusal.
    AccountReply ended = plan;
    ended.status = QStringLiteral("fail");
    ended.reason = QString::fromLatin1(GetParam());
    h.m_service.reply(kStatusPath, ended.envelope());
    Outcome outcome;
    h.run(h.model().refreshUserStatus(recording(outcome)));
    // Lets work that outlives the refresh finish before the runner's "off" calls are counted.
    h.drain();

    // A "fail" status with one of these reasons ends in the success callback, because the session
    // itself remains valid.
    EXPECT_EQ(outcome.calls, (std::vector<std::string>{"done", "success"}));
    EXPECT_TRUE(h.model().isLoggedIn());
    EXPECT_EQ(h.model().userClass(), "free_purchased");
    EXPECT_EQ(h.runner().countOf("off"), 1);
    EXPECT_FALSE(h.connection().tunneled());
    // The reply is stored together with its reason, so the record still tells why the plan ended.
    EXPECT_EQ((*h.storedRecord())["data"]["reason"], GetParam());
}

// Each reason becomes a test of its own. The token deletion test treats the same two as replies
// that still carry a valid session.
INSTANTIATE_TEST_SUITE_P(Reasons, EndedPlan, ::testing::Values("not time", "not flow"));

// The counterpart of EndedPlan: with the same mode and a tunnel that is up, an ordinary reply must
// not cause a switch-off.
TEST_F(AccountTest, RefreshWithAPlanLeftLeavesTheTunnelUp)
{
    h.start(AccountHarness::Mode::PacketTunnel);
    h.signIn();
    h.bringTunnelUp();
    h.m_service.reply(kStatusPath, AccountReply{}.envelope());
    h.run(h.model().refreshUserStatus());
    h.drain();
    EXPECT_EQ(h.runner().countOf("off"), 0);
    EXPECT_TRUE(h.connection().tunneled());
}

TEST_F(AccountTest, SignUpRefreshMarksTheAccountNew)
{
    h.start();
    h.m_service.reply(kStatusPath, AccountReply{}.envelope());
    StatusRefreshOptions options;
    // The reply is the default one, so the "new" class can only come from this option.
    options.markNew = true;
    h.run(h.model().refreshUserStatus(options));
    h.drain();
    EXPECT_TRUE(h.model().isNewUser());
    EXPECT_TRUE(h.model().neverPurchased());
    EXPECT_EQ(h.model().userClass(), "new");

    // A refresh that is no sign-up leaves the flags alone.
    h.start();
    h.m_service.reply(kStatusPath, AccountReply{}.envelope());
    h.run(h.model().refreshUserStatus());
    // The same default reply gives "vip" here, which confirms that the service did not supply the
    // "new" class above.
    EXPECT_EQ(h.model().userClass(), "vip");
}

TEST_F(AccountTest, LogoutOfAUserDeletesItsDeviceTokenWithoutInstallingTheReply)
{
    h.start(AccountHarness::Mode::PacketTunnel);
    AccountReply reply;
    reply.tokenId = 42;
    h.signIn(reply);
    // Signing in through the harness does not write the record, as the refused cases of the token
    // deletion test show. It is saved here so that an empty store after logout means something was
    // removed.
    ASSERT_TRUE(h.run(saveUserRecord(*h.model().session(), h.m_secure)));
    h.bringTunnelUp();
    // The service answers the deletion with a fresh session, which must not come back.
    h.m_service.reply(kTokenDeletePath, AccountReply{}.envelope());

    bool done = false;
    h.run(h.model().logout(false, [&done] { done = true; }));
    // These checks come before the drain on purpose: the local part of the logout has to be
    // complete when the call returns, whatever becomes of the deletion request.
    EXPECT_TRUE(done);
    EXPECT_FALSE(h.model().session());
    EXPECT_FALSE(currentSession());
    EXPECT_EQ(h.model().userClass(), "anonymous");
    EXPECT_FALSE(h.storedRecord());
    // The switch-off was awaited.
    EXPECT_EQ(h.runner().countOf("off"), 1);
    EXPECT_FALSE(h.connection().tunneled());
    EXPECT_GE(h.m_notifications, 1);

    // After the drain the deletion has been answered, so the repeated session and store checks
    // would catch a reply that signs the user back in.
    h.drain();
    const auto deletions = h.m_service.requestsTo(kTokenDeletePath);
    ASSERT_EQ(deletions.size(), 1u);
    // The request still names the token and id of the session that logout has already dropped, so
    // both have to be kept for it.
    EXPECT_EQ(deletions[0].body, Json({{"token", "tok-alice"}, {"tid", 42}}));
    EXPECT_FALSE(h.model().session());
    EXPECT_FALSE(h.storedRecord());
}

TEST_F(AccountTest, LogoutKeepingTheDeviceTokenSendsNothing)
{
    h.start();
    h.signIn();
    h.run(h.model().logout(/*keepDeviceToken=*/true));
    // Gives a deletion that was started in the background the chance to show up before the
    // requests are checked.
    h.drain();
    EXPECT_FALSE(h.model().session());
    EXPECT_TRUE(h.m_service.requests().empty());
}

TEST_F(AccountTest, LogoutBeforeAnyHostAnsweredChangesNothing)
{
    h.start();
    h.signIn();
    ApiHosts::setHostAnswered(false);
    bool done = false;
    // The logout is given up as a whole: the session stays, and not even the done callback runs,
    // so a caller cannot count on it.
    h.run(h.model().logout(false, [&done] { done = true; }));
    EXPECT_FALSE(done);
    EXPECT_TRUE(h.model().isLoggedIn());
    EXPECT_EQ(h.m_notifications, 0);
    EXPECT_TRUE(h.m_service.requests().empty());
}

TEST_F(AccountTest, LogoutOfAnAdministratorKeepsTheRolesButNoCredentials)
{
    h.start();
    int resets = 0;
    accountSeams().resetStoreModels = [&resets] { ++resets; };
    AccountReply admin;
    // The roles come as one comma-separated text and are split and lower-cased: "Admin,tester" is
    // stored below as "admin" and "tester".
    admin.roles = QStringLiteral("Admin,tester");
    h.signIn(admin);
    ASSERT_TRUE(h.model().hasRole(QStringLiteral("admin")));
    h.m_service.reply(kTokenDeletePath, AccountReply{}.envelope());
    h.run(h.model().logout());
    h.drain();
    EXPECT_EQ(resets, 1);

    const std::optional<Json> stored = h.storedRecord();
    // For an ordinary user the record is gone after logout. An administrator's stays, with uid and
    // roles kept while the token and the reply data are emptied.
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["data"], Json::object());
    EXPECT_EQ((*stored)["token"], "");
    EXPECT_EQ((*stored)["roles"], Json::array({"admin", "tester"}));
    EXPECT_EQ((*stored)["uid"], "1001");
    EXPECT_EQ(h.m_service.requestsTo(kTokenDeletePath).size(), 1u);

    // The next start stays anonymous and remembers the role.
    h.start(AccountHarness::Mode::Helper, /*loadStoredSession=*/true);
    // The record survives the restart but holds no token, so loading it yields no session and only
    // the roles are taken over.
    EXPECT_FALSE(h.run(h.model().storedSessionLoaded()));
    EXPECT_EQ(h.model().userClass(), "anonymous");
    EXPECT_EQ(h.model().rememberedRoles(), (QStringList{"admin", "tester"}));
}

TEST_F(AccountTest, TokenDeletionInstallsTheSessionOfEveryReplyButARefusal)
{
    struct Case {
        const char* what;
        ReplyEnvelope reply;
        bool installed;
        const char* message;
    };
    AccountReply fewer;
    // One device in the reply against three in the signed-in session: the device count later tells
    // which of the two sessions is installed.
    fewer.devices = 1;
    Json refused = fewer.data();
    refused["status"] = "fail";
    refused["reason"] = "token not found";
    Json silent = fewer.data();
    silent.erase("status");
    // Sessions that stay valid, with their plan or data used up.
    Json outOfTime = refused;
    outOfTime["reason"] = "not time";
    Json outOfData = refused;
    outOfData["reason"] = "not flow";
    // The status is left as it was, so it is the missing token map that makes this a refusal, with
    // the reply's reason as the message.
    Json noSession = fewer.data();
    noSession.erase("token");
    noSession["reason"] = "no token";
    const std::vector<Case> cases = {
        {"ok", fewer.envelope(), true, ""},
        {"not time", Json{{"data", outOfTime}}, true, ""},
        {"not flow", Json{{"data", outOfData}}, true, ""},
        // Whatever its status, a reply that carries a session is no refusal.
        {"no status", Json{{"data", silent}}, true, ""},
        {"refused", Json{{"data", refused}}, false, "token not found"},
        {"no session", Json{{"data", noSession}}, false, "no token"},
        {"service error", Json{{"error", {{"message", "Timed out"}, {"reason", "timeout"}}}}, false, "Timed out"},
    };
    for (const Case& c : cases) {
        h.start();
        h.m_service.clear();
        // Starting again does not empty the secure store. Without this, the record written by an
        // "ok" case would still be there when a refused case expects none.
        ASSERT_TRUE(h.run(h.m_secure->write(QStringLiteral("user"), std::nullopt)));
        AccountReply three;
        three.devices = 3;
        h.signIn(three);
        h.m_service.reply(kTokenDeletePath, c.reply);
        std::optional<User> success;
        std::exception_ptr error;
        h.run(h.model().removeDeviceToken(
            QStringLiteral("101"), std::nullopt, [&success](const User& user) { success = user; },
            [&error](std::exception_ptr e) { error = std::move(e); }));
        const auto requests = h.m_service.requestsTo(kTokenDeletePath);
        ASSERT_EQ(requests.size(), 1u) << c.what;
        // The id is passed in as text and must go out as a number, "101" becoming 101.
        EXPECT_EQ(requests[0].body, Json({{"token", "tok-alice"}, {"tid", 101}})) << c.what;
        // A refusal leaves the signed-in session with its three devices in place, and does not log
        // the user out.
        EXPECT_EQ(h.model().session()->deviceCount, c.installed ? 1 : 3) << c.what;
        EXPECT_EQ(success.has_value(), c.installed) << c.what;
        EXPECT_EQ(h.storedRecord().has_value(), c.installed) << c.what;
        if (!c.installed) {
            EXPECT_EQ(messageOf(error), c.message) << c.what;
        }
        // The mark has to be cleared after refusals and service errors as well, since a leftover
        // one would block the next deletion.
        EXPECT_FALSE(h.m_api->isInFlight(QStringLiteral("user_status"))) << c.what;
    }
}

TEST_F(AccountTest, TokenDeletionWaitsForNoOtherAccountCall)
{
    h.start();
    h.signIn();
    // With the mark set, the deletion returns at once without a request. It is dropped and not
    // queued, as nothing here ever clears the mark.
    h.m_api->setInFlight(QStringLiteral("user_status"), true);
    h.run(h.model().removeDeviceToken(QStringLiteral("5")));
    EXPECT_TRUE(h.m_service.requests().empty());
}

TEST_F(AccountTest, ErrorsWithoutATextMessageBecomeTheUnexpectedError)
{
    h.start();
    // Other keys come back unchanged, so a lookup with the wrong key would show up in the message.
    shellSeams().translate = [](const QString& key, const std::optional<QString>&) {
        return key == QLatin1String("unexpected_error") ? QStringLiteral("Something went wrong") : key;
    };
    std::vector<std::string> calls;
    std::exception_ptr received;
    // The call takes the error callback before the done callback but runs them the other way
    // round. Both have run when it returns, so no drain is needed. The text of the runtime_error
    // is not passed on; the translated message takes its place.
    h.model().handleUserError(
        std::make_exception_ptr(std::runtime_error("json type error")),
        [&](std::exception_ptr e) {
            calls.push_back("error");
            received = std::move(e);
        },
        [&] { calls.push_back("done"); });
    EXPECT_EQ(calls, (std::vector<std::string>{"done", "error"}));
    EXPECT_EQ(messageOf(received), "Something went wrong");
    EXPECT_EQ(h.m_notifications, 1);

    // An error with a message reaches the callback as it is, and notify can be turned off.
    h.m_notifications = 0;
    // An empty done callback is accepted here. The counter was set back to zero just before, so
    // the last check covers this call alone.
    h.model().handleUserError(std::make_exception_ptr(ApiException(QStringLiteral("Wrong password"))),
                              [&](std::exception_ptr e) { received = std::move(e); }, {}, true, false);
    EXPECT_EQ(messageOf(received), "Wrong password");
    EXPECT_EQ(h.m_notifications, 0);
}

} // namespace
} // namespace velmor::app::testing
