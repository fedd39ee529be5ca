// The account model's state: the signed-in test, the user class, installing a session and
// its side effects in order, the new-user and never-purchased flags, the stored session at
// start, and the audience test of menus and notices.
#include "tests/account/account_harness.h"

#include "app/foundation/config/config_seams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velmor::app::testing {
namespace {

// Starts from the session of a default AccountReply, a complete vip account, and overwrites just
// what the sign-in test varies. Each table row then differs from a working session only in the
// fields it names.
User sessionWith(std::optional<QString> uid, std::optional<QString> name, QString token, QString status,
                 std::optional<QString> reason = std::nullopt)
{
    AccountReply reply;
    User user = reply.session();
    user.uid = std::move(uid);
    user.name = std::move(name);
    user.token = std::move(token);
    // Status and reason live in the session's JSON data, not in typed members, so they are written
    // there as UTF-8 strings. The reason key is touched only when a row gives one.
    user.data["status"] = toUtf8String(status);
    if (reason)
        user.data["reason"] = toUtf8String(*reason);
    return user;
}

// A null, empty or "0" uid counts as no account, and an empty or absent name or an empty token
// also fails. A failed reply is still accepted for two exact reasons, "not time" and "not flow":
// the account is valid but its plan is used up. Status and reason are compared with case, so "OK"
// and "Not Time" are refused.
TEST_F(AccountTest, SignedInNeedsAnAccountANameATokenAndAnAcceptedReply)
{
    h.start();
    struct Case {
        const char* what;
        std::optional<QString> uid;
        std::optional<QString> name;
        QString token;
        QString status;
        std::optional<QString> reason;
        bool loggedIn;
    };
    const std::vector<Case> cases = {
        {"complete", "1001", "alice", "t", "ok", std::nullopt, true},
        {"uid 0", "0", "alice", "t", "ok", std::nullopt, false},
        {"empty uid", "", "alice", "t", "ok", std::nullopt, false},
        {"no uid", std::nullopt, "alice", "t", "ok", std::nullopt, false},
        {"empty name", "1001", "", "t", "ok", std::nullopt, false},
        {"no name", "1001", std::nullopt, "t", "ok", std::nullopt, false},
        {"no token", "1001", "alice", "", "ok", std::nullopt, false},
        {"failed reply", "1001", "alice", "t", "fail", "no data", false},
        {"plan ended", "1001", "alice", "t", "fail", "not time", true},
        {"traffic used up", "1001", "alice", "t", "fail", "not flow", true},
        {"reason in capitals", "1001", "alice", "t", "fail", "Not Time", false},
        {"status in capitals", "1001", "alice", "t", "OK", std::nullopt, false},
    };
    // One model serves all rows, so each setSession must fully replace the session of the row
    // before. A value carried over from a good row would show up as a wrong sign-in in the next.
    for (const Case& c : cases) {
        h.model().setSession(sessionWith(c.uid, c.name, c.token, c.status, c.reason));
        EXPECT_EQ(h.model().isLoggedIn(), c.loggedIn) << c.what;
        // Compares two booleans: with a session installed, the class is "guest" exactly when the
        // user is not signed in. The "plan ended" row therefore expects some class other than
        // guest, although its reply failed.
        EXPECT_EQ(h.model().userClass() == QLatin1String("guest"), !c.loggedIn) << c.what;
    }
    h.model().setSession(std::nullopt);
    EXPECT_FALSE(h.model().isLoggedIn());
}

// The rows pin the order of the decisions. No session gives "anonymous", a session that is not
// signed in gives "guest", and the new-user flag then wins over the plan. A running plan gives its
// own type; an ended or free one gives "free" if the never-purchased flag is set and
// "free_purchased" if not.
TEST_F(AccountTest, UserClassFollowsSessionPlanAndFlags)
{
    struct Case {
        const char* what;
        bool session;
        bool signedIn;
        QString type;
        QString endtime;
        std::optional<QString> reason;
        std::optional<bool> newUser;
        std::optional<bool> neverPurchased;
        QString userClass;
    };
    // The harness clock stands at 2024-01-01 00:00:00, so these two ends fall five months after it
    // and one month before it.
    const QString future = QStringLiteral("2024-06-01 00:00:00");
    const QString past = QStringLiteral("2023-12-01 00:00:00");
    // Empty braces mean the value is absent. For "vip past its end", the end of 2023-12-01 lies
    // before the clock and no purchase flag is stored, so the result is "free_purchased". "vip
    // with plan ended" has a future end, but its reason "not time" ends the plan anyway, and the
    // stored flag makes it "free".
    const std::vector<Case> cases = {
        {"no session", false, false, "vip", future, {}, {}, {}, "anonymous"},
        {"guest session", true, false, "vip", future, {}, {}, {}, "guest"},
        {"new account", true, true, "vip", future, {}, true, {}, "new"},
        {"vip", true, true, "vip", future, {}, {}, {}, "vip"},
        {"regular", true, true, "regular", future, {}, {}, {}, "regular"},
        {"vip past its end", true, true, "vip", past, {}, {}, {}, "free_purchased"},
        {"free, purchase flag unset", true, true, "free", future, {}, {}, {}, "free_purchased"},
        {"free, never purchased", true, true, "free", future, {}, {}, true, "free"},
        {"vip with plan ended", true, true, "vip", future, "not time", {}, true, "free"},
        {"vip with traffic used up", true, true, "vip", future, "not flow", {}, false, "free_purchased"},
        {"new beats an ended plan", true, true, "vip", past, {}, true, true, "new"},
    };
    for (const Case& c : cases) {
        // A new store for each row keeps flags written by an earlier row out of this one. The
        // flags reach the model only through these preferences, so they are written before start.
        h.m_preferenceStore = std::make_shared<fakes::FakePreferenceStore>();
        h.m_preferences = std::make_shared<Preferences>(h.m_preferenceStore, Preferences::Hooks{});
        if (c.newUser)
            h.run(h.m_preferences->setBool(QStringLiteral("isNewUser"), *c.newUser));
        if (c.neverPurchased)
            h.run(h.m_preferences->setBool(QStringLiteral("userNeverPurchased"), *c.neverPurchased));
        h.start();
        if (c.session) {
            AccountReply reply;
            reply.type = c.type;
            reply.endtime = c.endtime;
            // An ended plan arrives as a failed reply with a reason, which still counts as signed
            // in, so the class falls back to a free one and not to "guest".
            if (c.reason) {
                reply.status = QStringLiteral("fail");
                reply.reason = c.reason;
            }
            if (!c.signedIn)
                reply.uid = QStringLiteral("0");
            h.model().setSession(reply.session());
        }
        EXPECT_EQ(h.model().userClass(), c.userClass) << c.what;
    }
}

// Remaining time is the plan's end minus the clock's now. It is zero without a session, without an
// end, and when less than a second is left.
TEST_F(AccountTest, RemainingTimeUnderOneSecondIsZero)
{
    h.start();
    EXPECT_EQ(h.model().remainingTime(), std::chrono::microseconds::zero());
    AccountReply reply;
    reply.endtime = QStringLiteral("2024-01-01 00:00:00.500"); // half a second after the clock's now
    h.model().setSession(reply.session());
    EXPECT_EQ(h.model().remainingTime(), std::chrono::microseconds::zero());
    // From one second up the fraction is kept: 2.5 seconds stay 2500 ms and are not cut to 2000.
    reply.endtime = QStringLiteral("2024-01-01 00:00:02.500");
    h.model().setSession(reply.session());
    EXPECT_EQ(h.model().remainingTime(), std::chrono::milliseconds(2500));
    // The reply's type is still vip here. A missing end counts as a plan that is over, not as one
    // without limit, so the class drops to "free_purchased".
    User noEnd = reply.session();
    noEnd.endTime.reset();
    h.model().setSession(noEnd);
    EXPECT_EQ(h.model().remainingTime(), std::chrono::microseconds::zero());
    EXPECT_EQ(h.model().userClass(), "free_purchased");
}

// The side effects of installing a session, in the order they happen.
class SetSessionOrder : public AccountTest {
protected:
    // Replaces the seams that setSession calls with hooks that write to the harness log. Entries
    // with "installed=" also record which session was current at that moment, so the log shows
    // whether a step ran before or after the swap.
    void SetUp() override
    {
        h.start(AccountHarness::Mode::Helper);
        // Only "ord-known" resolves to an access. Any other order is looked up and logged but
        // yields nothing, which the new-user test uses for its second case.
        accountSeams().findAccess = [this](const QString& oid) -> std::optional<Access> {
            h.m_log.push_back("findAccess:" + oid.toStdString() + " installed=" + installedUid());
            if (oid == QLatin1String("ord-known"))
                return Access::fromJson(Json{{"oid", toUtf8String(oid)}});
            return std::nullopt;
        };
        configSeams().loadRemoteMenus = [this] { h.m_log.push_back("menus installed=" + installedUid()); };
        accountSeams().prefetchPlacementAds = [this] { h.m_log.push_back("ads"); };
        accountSeams().checkInStatus = [this] { h.m_log.push_back("checkIn installed=" + installedUid()); };
    }

    // Reads the application-wide currentSession() and not the model, so the hooks see what other
    // code would see during the step. "none" stands both for no session and for a session without
    // a uid.
    std::string installedUid() const
    {
        const auto& session = currentSession();
        return session && session->uid ? session->uid->toStdString() : "none";
    }
};

TEST_F(SetSessionOrder, NewAccountRunsEveryStepInOrder)
{
    // Puts an entry in the list first, so that finding it empty later proves it was cleared.
    h.model().shareHistory().push_back({{"id", 1}});
    AccountReply reply;
    reply.oid = QStringLiteral("ord-known");
    h.model().setSession(reply.session());

    // "installed=none" on the first entry shows that the order is looked up before the new session
    // becomes current. The menus and the check-in run after the swap and see 1001. The userId and
    // property entries come from the harness, not from the hooks in SetUp.
    EXPECT_EQ(h.m_log, (std::vector<std::string>{
                           "findAccess:ord-known installed=none",
                           "userId:1001",
                           "menus installed=1001",
                           "ads",
                           "property:user_type=vip",
                           "checkIn installed=1001",
                       }));
    // These assertions stop the test before the dereferences below if the session or its access is
    // absent.
    ASSERT_TRUE(h.model().session());
    ASSERT_TRUE(h.model().session()->currentAccess);
    EXPECT_EQ(h.model().session()->currentAccess->oid, "ord-known");
    EXPECT_EQ(currentSession()->uid, "1001");
    EXPECT_EQ(h.m_status.values()["uid"], "1001");
    EXPECT_EQ(h.m_status.values()["name"], "alice");
    EXPECT_EQ(h.m_status.values()["user_type"], "vip");
    // A new account empties the previous account's lists.
    EXPECT_TRUE(h.model().shareHistory().empty());
    // setSession itself never notifies.
    EXPECT_EQ(h.m_notifications, 0);

    // Helper mode with the tunnel down: the runner learns the new credentials.
    h.drain();
    const auto calls = h.runner().callsOf("set_token");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(h.runner().settings().at("token"), "tok-alice");
    // The runner's "uid" setting carries the account name, "alice", and not the numeric uid 1001.
    EXPECT_EQ(h.runner().settings().at("uid"), "alice");
}

// A refresh of the same uid may lack values that the installed session has. setSession must carry
// the device count, check-in figures and access over to the new session, and must leave the user's
// lists alone.
TEST_F(SetSessionOrder, SameAccountRefreshedKeepsItsStateAndStepsBack)
{
    AccountReply reply;
    reply.oid = QStringLiteral("ord-known");
    reply.devices = 2;
    h.model().setSession(reply.session());
    // Built from the reply and not from the installed session, so it has none of the check-in
    // values set on withCheckIn. The device count is removed as well, so the 2 expected later can
    // only come from the session being replaced.
    User refreshed = reply.session();
    refreshed.tokens.clear();
    refreshed.deviceCount.reset();
    // Copied from the installed session, so it keeps the access found for the order while the
    // check-in figures are added.
    User withCheckIn = *h.model().session();
    withCheckIn.checkedInCount = 3;
    withCheckIn.checkInLimit = 5;
    h.model().setSession(withCheckIn);
    h.model().shareHistory().push_back({{"id", 1}});
    h.drain();
    // Clearing comes after the drain. Work still queued from the first two installs would
    // otherwise land in the log or the call list and be blamed on the refresh.
    h.m_log.clear();
    h.runner().clearCalls();

    // The failure message below calls front() on the log, which is valid only because gtest
    // evaluates a streamed message when the check fails, that is, when the log is not empty.
    h.model().setSession(refreshed);
    // Same account, same order, same class: nothing to look up, announce or push.
    EXPECT_TRUE(h.m_log.empty()) << h.m_log.front();
    const User& installed = *h.model().session();
    EXPECT_EQ(installed.deviceCount, 2);
    EXPECT_EQ(installed.checkedInCount, 3);
    EXPECT_EQ(installed.checkInLimit, 5);
    ASSERT_TRUE(installed.currentAccess);
    EXPECT_EQ(installed.currentAccess->oid, "ord-known");
    EXPECT_EQ(h.model().shareHistory().size(), 1u);
    h.drain();
    EXPECT_EQ(h.runner().countOf("set_token"), 0);
}

// The uid stays 1001 while the class goes from vip to free_purchased, because "not flow" ends the
// plan. Menus, ads and the user_type property follow the class; the user id and the check-in
// follow the account and are not repeated.
TEST_F(SetSessionOrder, ClassChangeOfTheSameAccountIsAnnounced)
{
    AccountReply reply;
    // Without an order there is no access to look up, so no findAccess entry appears in the log.
    reply.oid.reset();
    h.model().setSession(reply.session());
    h.m_log.clear();
    reply.status = QStringLiteral("fail");
    reply.reason = QStringLiteral("not flow");
    h.model().setSession(reply.session());
    EXPECT_EQ(h.m_log, (std::vector<std::string>{"menus installed=1001", "ads", "property:user_type=free_purchased"}));
}

// An order number alone is not enough: the flag goes only when findAccess returns an access for
// it. "ord-known" clears the flag, "ord-unknown" leaves the user new.
TEST_F(SetSessionOrder, NewUserFlagClearsOnlyWhenAnOrderIsAttached)
{
    struct Case {
        const char* oid;
        bool stillNew;
    };
    for (const Case c : {Case{"ord-known", false}, Case{"ord-unknown", true}}) {
        h.start(AccountHarness::Mode::Helper);
        AccountReply first;
        first.oid.reset();
        h.model().setSession(first.session());
        h.model().setNewUser(true);
        ASSERT_EQ(h.model().userClass(), "new");
        h.drain();
        // The flag must really be in the store first, or its absence in the known-order case below
        // would prove nothing.
        ASSERT_EQ(h.m_preferenceStore->value(QStringLiteral("isNewUser")).has_value(), true);

        AccountReply withOrder;
        withOrder.oid = QString::fromLatin1(c.oid);
        h.model().setSession(withOrder.session());
        h.drain();
        EXPECT_EQ(h.model().isNewUser(), c.stillNew) << c.oid;
        EXPECT_EQ(h.model().userClass() == QLatin1String("new"), c.stillNew) << c.oid;
        // Clearing removes the key from the store and does not write false, so the check is for
        // the presence of a value.
        EXPECT_EQ(h.m_preferenceStore->value(QStringLiteral("isNewUser")).has_value(), c.stillNew) << c.oid;
    }
}

// A push needs three things together: helper mode, a tunnel that is down and a different account.
// Each zero row takes away one of them.
TEST_F(AccountTest, CredentialsGoToTheHelperOnlyWhenTheyMatter)
{
    struct Case {
        const char* what;
        AccountHarness::Mode mode;
        bool tunnelUp;
        bool otherAccount;
        int pushes;
    };
    const std::vector<Case> cases = {
        {"helper, down, new account", AccountHarness::Mode::Helper, false, true, 1},
        {"helper, down, same account", AccountHarness::Mode::Helper, false, false, 0},
        {"helper, up, new account", AccountHarness::Mode::Helper, true, true, 0},
        {"packet tunnel, down, new account", AccountHarness::Mode::PacketTunnel, false, true, 0},
    };
    for (const Case& c : cases) {
        h.start(c.mode);
        h.signIn();
        if (c.tunnelUp)
            h.bringTunnelUp();
        AccountReply next;
        if (c.otherAccount)
            next.uid = QStringLiteral("2002");
        h.model().setSession(next.session());
        h.drain();
        // The "same account" row expects 0, so the count must hold nothing from signIn's own
        // install.
        EXPECT_EQ(h.runner().countOf("set_token"), c.pushes) << c.what;
    }
}

// Data that belongs to one user must not be shown to the next. Clearing the fetch markers along
// with the lists matters too: a marker left behind would say that the emptied list had already
// been fetched.
TEST_F(AccountTest, AnotherAccountEmptiesTheUserListsAndForgetsTheirMarkers)
{
    h.start();
    h.signIn();
    // Markers are looked up by key and language, so the checks below need the language that was
    // current when they were set.
    const QString lang = h.m_api->currentLanguage();
    for (const char* key : {"share_history", "store_credits", "user_coupons", "in_app_message", "user_status_device", "node_list"})
        h.m_api->markFetched(QString::fromLatin1(key));
    h.m_api->markFetched(QStringLiteral("user_status"));
    h.model().usableCoupons().push_back(UserCoupon::fromJson({{"code", "A"}}));
    h.model().unusableCoupons().push_back(UserCoupon::fromJson({{"code", "U"}, {"used_time", "2026-01-02 03:04:05"}}));
    h.model().storeCredits().push_back(StoreCredit::fromJson({{"number", "B"}}));
    h.model().inAppMessages()["en"] = Json::array({{{"id", 1}}});
    h.model().setUnreadInAppMessageCount(3);
    h.model().setAgentStatus(AgentStatus::fromJson(Json{{"status", "approved"}, {"email", ""}}));

    AccountReply other;
    // The changed uid is what makes this another account; the lists are emptied inside setSession,
    // with no separate call.
    other.uid = QStringLiteral("2002");
    other.type = QStringLiteral("regular");
    h.model().setSession(other.session());

    EXPECT_TRUE(h.model().usableCoupons().empty());
    EXPECT_TRUE(h.model().unusableCoupons().empty());
    EXPECT_TRUE(h.model().storeCredits().empty());
    EXPECT_TRUE(h.model().inAppMessages().empty());
    EXPECT_EQ(h.model().unreadInAppMessageCount(), 0);
    EXPECT_FALSE(h.model().agentStatus());
    const FetchMarkers& markers = h.m_api->fetchMarkers();
    for (const char* key : {"share_history", "store_credits", "user_coupons", "in_app_message", "user_status_device", "node_list"})
        EXPECT_FALSE(markers.marker(QString::fromLatin1(key), lang)) << key;
    // The refresh marker itself belongs to the refresh.
    EXPECT_TRUE(markers.marker(QStringLiteral("user_status"), lang));
}

// The email is filled in when the record is set, so the sign-in has to come first. An empty string
// counts as having none, and an address of the record's own is kept.
TEST_F(AccountTest, AgentStatusTakesTheSessionEmailWhenItHasNone)
{
    h.start();
    AccountReply reply;
    reply.email = QStringLiteral("alice@example.com");
    h.signIn(reply);
    h.model().setAgentStatus(AgentStatus::fromJson(Json{{"status", "approved"}, {"email", ""}}));
    EXPECT_EQ(h.model().agentStatus()->email, QStringLiteral("alice@example.com"));
    h.model().setAgentStatus(AgentStatus::fromJson(Json{{"status", "approved"}, {"email", "agent@example.com"}}));
    EXPECT_EQ(h.model().agentStatus()->email, QStringLiteral("agent@example.com"));
    // The record's status rides on every analytics event; without a record it is null.
    EXPECT_EQ(h.m_analytics->defaultParameters()["agent_status"], "approved");
    h.model().setAgentStatus(std::nullopt);
    EXPECT_TRUE(h.m_analytics->defaultParameters()["agent_status"].is_null());
}

// Setting a flag always changes it in memory, but the store and the user_type property follow only
// if the resulting class differs. The checks drain first, so that a pending write has reached the
// store.
TEST_F(AccountTest, FlagsArePersistedOnlyWhenTheyChangeTheClass)
{
    h.start();
    // Anonymous: the class stays "anonymous", so nothing is written.
    h.model().setNewUser(true);
    h.drain();
    EXPECT_TRUE(h.model().isNewUser());
    EXPECT_FALSE(h.m_preferenceStore->value(QStringLiteral("isNewUser")));
    EXPECT_EQ(h.model().userClass(), "anonymous");

    // Takes back the flag held in memory. Left set, it would make the class "new" after signing in
    // and hide the free classes tested next.
    h.model().setNewUser(false);
    AccountReply free;
    free.type = QStringLiteral("free");
    h.signIn(free);
    ASSERT_EQ(h.model().userClass(), "free_purchased");

    h.model().setNeverPurchased(true);
    h.drain();
    EXPECT_EQ(h.model().userClass(), "free");
    EXPECT_EQ(h.m_preferenceStore->value(QStringLiteral("userNeverPurchased")), engine::plugins::PreferenceStore::Value(true));
    // Searches the whole log, since signing in has already left entries of its own there.
    EXPECT_NE(std::find(h.m_log.begin(), h.m_log.end(), "property:user_type=free"), h.m_log.end());

    // The class returns from "free" to "free_purchased", so the store is updated; the key is
    // removed, not set to false.
    h.model().setNeverPurchased(false);
    h.drain();
    EXPECT_FALSE(h.m_preferenceStore->value(QStringLiteral("userNeverPurchased")));

    // A sign-up marks both flags.
    const User marked = h.model().markNewAccount(free.session());
    EXPECT_EQ(marked.uid, "1001");
    EXPECT_TRUE(h.model().isNewUser());
    EXPECT_TRUE(h.model().neverPurchased());
    // The session installed by signIn is still in place, so the flags alone move the class to
    // "new", ahead of the "free" that never-purchased would give.
    EXPECT_EQ(h.model().userClass(), "new");
}

// The record has to be stored before start, because the load begins there; storedSessionLoaded()
// then gives its result.
TEST_F(AccountTest, StoredSessionIsInstalledAtStart)
{
    AccountReply reply;
    h.storeRecord(reply.session().toJson());
    h.start(AccountHarness::Mode::Helper, /*loadStoredSession=*/true);
    const std::optional<User> loaded = h.run(h.model().storedSessionLoaded());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->uid, "1001");
    EXPECT_TRUE(h.model().isLoggedIn());
    EXPECT_EQ(h.model().userClass(), "vip");
    EXPECT_EQ(currentSession()->token, "tok-alice");

    // Loading again announces the installed session.
    h.start();
    const std::optional<User> again = h.run(h.model().loadStoredSession());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->token, "tok-alice");
    // setSession sends no notification itself, so this one comes from the load.
    EXPECT_EQ(h.m_notifications, 1);
}

// The old store keeps its record for uid 1001, so reading from it by mistake would return
// "tok-alice" and fail the last check.
TEST_F(AccountTest, AReplacedSecureStoreIsWhereTheSessionIsReadFromThen)
{
    AccountReply oldReply;
    h.storeRecord(oldReply.session().toJson());
    h.start();

    AccountReply newReply;
    newReply.uid = QStringLiteral("2002");
    newReply.token = QStringLiteral("tok-bob");
    // AppCipher is given its key as Base64 text, here of 32 equal bytes. The record is written
    // through this same store, so it is read back with the key that encrypted it.
    auto replaced = std::make_shared<SecureStore>(
        h.m_securePlugin.open(engine::plugins::SecureStoreOptions{QStringLiteral("zorvane_app_config_service"), true}),
        AppCipher(QString::fromLatin1(QByteArray(32, 'k').toBase64())));
    ASSERT_TRUE(h.run(replaced->write(QStringLiteral("user"), toQString(newReply.session().toJson().dump()))));
    h.model().setSecureStore(replaced);

    const std::optional<User> loaded = h.run(h.model().loadStoredSession());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->token, "tok-bob");
}

// With neither data nor token the record cannot be a session. Its roles are kept in
// rememberedRoles(), but hasRole() stays false, so remembering a role does not grant it.
TEST_F(AccountTest, AdministratorsRolesOnlyRecordIsRememberedNotInstalled)
{
    AccountReply reply;
    reply.roles = QStringLiteral("admin");
    Json record = reply.session().toJson();
    record["data"] = Json::object();
    record["token"] = "";
    h.storeRecord(record);
    h.start(AccountHarness::Mode::Helper, /*loadStoredSession=*/true);
    EXPECT_FALSE(h.run(h.model().storedSessionLoaded()));
    EXPECT_FALSE(h.model().session());
    EXPECT_EQ(h.model().userClass(), "anonymous");
    EXPECT_EQ(h.model().rememberedRoles(), QStringList{"admin"});
    EXPECT_FALSE(h.model().hasRole(QStringLiteral("admin")));
}

// Covers text that does not parse, and JSON that parses but is an array or a string where an
// object is needed. Each must end as "no session", not as an error that escapes the load.
TEST_F(AccountTest, UnreadableStoredRecordLeavesNoSession)
{
    for (const char* text : {"not json", "[1, 2]", "\"user\""}) {
        // Written straight to the secure store, since storeRecord is given JSON and could not hold
        // the first text.
        ASSERT_TRUE(h.run(h.m_secure->write(QStringLiteral("user"), QString::fromLatin1(text))));
        h.start(AccountHarness::Mode::Helper, /*loadStoredSession=*/true);
        EXPECT_FALSE(h.run(h.model().storedSessionLoaded())) << text;
        EXPECT_FALSE(h.model().session()) << text;
    }
}

// Platform tokens are matched with case, so "MacOS" fails, while class tokens ignore case and
// underscores. The channel accepts the wildcards * and ?. A class must match as a whole: "free"
// does not match "free_purchased".
TEST_F(AccountTest, AudienceTokensMatchPlatformChannelAndClass)
{
    h.start();
    configSeams().identity = [] {
        AppIdentityView identity;
        identity.channel = QStringLiteral("seo_google");
        identity.bundleId = QStringLiteral("com.brellonet.app");
        return identity;
    };
    struct Case {
        const char* token;
        const char* userClass; // "anonymous", "guest", "free_purchased" or "vip"
        bool matches;
    };
    const std::vector<Case> cases = {
        {"macos", "anonymous", true},
        {"MacOS", "anonymous", false},
        {"seo_google", "anonymous", true},
        {"seo*", "anonymous", true},
        {"se?_google", "anonymous", true},
        {"ads*", "anonymous", false},
        {"com.brellonet.app", "anonymous", true},
        {"LoggedIn", "vip", true},
        {"logged_in", "free_purchased", true},
        {"loggedin", "guest", false},
        {"loggedout", "guest", true},
        {"loggedout", "anonymous", true},
        {"LOGGED-OUT", "vip", false},
        {"free_purchased", "free_purchased", true},
        {"freepurchased", "free_purchased", true},
        {"free", "free_purchased", false},
        {"vip", "vip", true},
        {"VIP", "vip", true},
        {"appreview", "vip", false}, // the review switch is off
    };
    for (const Case& c : cases) {
        const std::string wanted = c.userClass;
        if (wanted == "anonymous") {
            h.model().setSession(std::nullopt);
        } else {
            AccountReply reply;
            if (wanted == "guest")
                reply.uid = QStringLiteral("0");
            // The never-purchased flag is not set in this test, so type "free" comes out as
            // "free_purchased". A "vip" row needs no change to the default reply.
            if (wanted == "free_purchased")
                reply.type = QStringLiteral("free");
            h.model().setSession(reply.session());
        }
        // Confirms that the row reached the class it names, so a mismatch below is about the token
        // and not the setup.
        ASSERT_EQ(h.model().userClass().toStdString(), wanted);
        EXPECT_EQ(audienceTokenMatches(QString::fromLatin1(c.token), &h.model()), c.matches)
            << c.token << " / " << c.userClass;
        // The app's model stands in when none is given.
        EXPECT_EQ(audienceTokenMatches(QString::fromLatin1(c.token)), c.matches) << c.token;
    }
    // Normalizing lowers the case and drops the underscore, the space and the digit.
    EXPECT_EQ(normalizeAudienceTag(QStringLiteral("Free_Purchased 2")), "freepurchased");

    // Without any account model only the platform and channel tokens can match.
    setAppUserModel(nullptr);
    // A model without a session does match "loggedout", as the anonymous row shows; having no
    // model at all is a different state and matches no user token.
    EXPECT_FALSE(audienceTokenMatches(QStringLiteral("loggedout")));
    EXPECT_TRUE(audienceTokenMatches(QStringLiteral("macos")));
}

// The same hooks are asked before and after signIn, so they must read the session at the time of
// the call and not keep a copy from start.
TEST_F(AccountTest, HooksLetOtherRoomsReadTheSession)
{
    h.start();
    EXPECT_FALSE(shellSeams().isLoggedIn());
    EXPECT_FALSE(configSeams().signedInUser());
    h.signIn();
    EXPECT_TRUE(shellSeams().isLoggedIn());
    const std::optional<SignedInUserView> user = configSeams().signedInUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->token, "tok-alice");
    EXPECT_EQ(user->uid, "1001");
    EXPECT_EQ(user->name, "alice");
}

} // namespace
} // namespace velmor::app::testing
