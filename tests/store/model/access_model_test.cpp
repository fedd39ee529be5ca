// The bought plans: which accesses are listed and in what order, the new-user and
// never-purchased decisions, the session's current access, failures, one order's access
// and the plan switch with its tunnel rule, all against scripted replies.
#include "app/account/model/account_error.h"
#include "app/foundation/async/spawn.h"
#include "app/shell/router/shell_seams.h"
#include "app/store/model/access_model.h"
#include "app/store/model/plan_switch.h"
#include "tests/account/account_harness.h"
#include "tests/support/virtual_time_test.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// The paths come from the app's own constants, so the scripted replies and the lookups by path
// keep matching when an endpoint changes.
const QString kAccesses = QString::fromLatin1(kAccessesPath);
const QString kOrderAccess = QString::fromLatin1(kOrderAccessPath);
const QString kSwitch = QString::fromLatin1(kPlanSwitchPath);
// Serves both as the account's creation time in signIn and as the default pay time in access, so
// an access built with defaults counts as paid at the very second of creation.
constexpr const char* kInit = "2024-01-01 10:00:00";

// The payamount field is text that itself holds JSON: an rmb of 990 is sent as the string
// {"rmb":990}, not as a nested object. Passing std::nullopt for paytime leaves the key out instead
// of writing a null.
Json access(const char* oid, const char* state, int rmb = 0, std::optional<const char*> paytime = kInit, int link = 1)
{
    Json map{{"oid", oid}, {"state", state}, {"payamount", Json{{"rmb", rmb}}.dump()}, {"link", link}};
    if (paytime)
        map["paytime"] = *paytime;
    return map;
}

Json okAccesses(Json list)
{
    return Json{{"data", {{"status", "ok"}, {"accesses", std::move(list)}}}};
}

QStringList oidsOf(const std::vector<Access>& list)
{
    QStringList oids;
    // An access without an oid shows up as "-", so it still takes its place in the list and a
    // comparison can't overlook it.
    for (const Access& item : list)
        oids << item.oid.value_or(QStringLiteral("-"));
    return oids;
}

class AccessModelTest : public VirtualTimeTest {
protected:
    AccessModelTest()
    {
        h.start();
        // Any key translates to itself in brackets, which keeps the tests free of language files
        // and makes translated text recognisable.
        shellSeams().translate = [](const QString& key, const std::optional<QString>&) {
            return QStringLiteral("[") + key + QStringLiteral("]");
        };
        makeModel();
    }

    void makeModel(bool withAccount = true)
    {
        AccessModel::Dependencies dependencies;
        dependencies.api = h.m_api;
        dependencies.request = h.m_service.routine();
        // The account is handed over as a function, so the model can be given a different answer
        // at a later load; ALoadWithoutAnAccountModelKeepsTheLists relies on this.
        dependencies.userModel = [this, withAccount]() -> UserModel* { return withAccount ? &h.model() : nullptr; };
        m_model = std::make_unique<AccessModel>(std::move(dependencies));
        // The spy is bound to the model just built, so its count starts at zero for that model. It
        // counts AccessModel::changed only; the account's own notifications are counted in
        // h.m_notifications.
        m_notifications = std::make_unique<QSignalSpy>(m_model.get(), &AccessModel::changed);
    }

    // Signs in the default account (order "ord-1"), created at kInit unless told otherwise.
    void signIn(std::optional<const char*> init = kInit)
    {
        AccountReply reply;
        reply.devices = 2;
        Json data = reply.data();
        // The creation time is written into the raw user map before User::fromResponse reads it,
        // so it takes the same way into the session as a server's value would.
        if (init)
            data["user"]["initime"] = *init;
        h.model().setSession(User::fromResponse(data));
        h.drain();
        // Cleared after the drain, so notifications caused by the sign-in itself don't appear in a
        // test's count.
        h.m_notifications = 0;
    }

    void load(Json list)
    {
        // One reply is scripted for each load, and the load is run to its end before this returns,
        // so callers can check the lists at once.
        h.m_service.reply(kAccesses, okAccesses(std::move(list)));
        h.run(m_model->load(QStringLiteral("tok-alice")));
    }

    // Members are destroyed in reverse order: the spy first, then the model, and last the harness
    // whose service and account the model uses. Keep the harness declared first.
    AccountHarness h{m_clock};
    std::unique_ptr<AccessModel> m_model;
    std::unique_ptr<QSignalSpy> m_notifications;
};

TEST_F(AccessModelTest, TheListsAndThePurchaseFlagsFollowTheAccesses)
{
    // Together the rows give two rules, both applied only when at least one access is listed. The
    // user is new when the single listed access is free, belongs to the session's order and was
    // paid no later than one second after creation. The user has never purchased when no listed
    // access, enabled or disabled, has an amount above 0. So 10:00:01 against a creation at
    // 10:00:00 is still new, and 10:00:02 is not.
    const struct {
        const char* name;
        Json accesses;
        std::optional<const char*> init;
        QStringList enabled;
        QStringList disabled;
        // The flags set before the load; the load overwrites them only when it decides.
        bool newBefore;
        bool neverBefore;
        // Where the load decides, the starting flags are mostly the opposite of the expected ones,
        // so a load that forgot to write them would fail the row. In the first two rows both pairs
        // are equal because the load must leave them alone.
        bool newAfter;
        bool neverAfter;
    } cases[] = {
        {"paying and timeout are skipped", Json::array({access("ord-1", "paying"), access("ord-2", "timeout", 990)}),
         kInit, {}, {}, true, false, true, false},
        {"no accesses leave both flags", Json::array(), kInit, {}, {}, true, false, true, false},
        {"a free own order paid at creation", Json::array({access("ord-1", "enable")}), kInit, {"ord-1"}, {}, false,
         false, true, true},
        {"two such orders", Json::array({access("ord-1", "enable"), access("ord-1", "disable")}), kInit, {"ord-1"},
         {"ord-1"}, true, false, false, true},
        {"a paid order anywhere", Json::array({access("ord-1", "enable"), access("ord-9", "disable", 990)}), kInit,
         {"ord-1"}, {"ord-9"}, false, true, false, false},
        {"another order paid at creation", Json::array({access("ord-2", "enable")}), kInit, {"ord-2"}, {}, true, false,
         false, true},
        {"paid one second after creation", Json::array({access("ord-1", "enable", 0, "2024-01-01 10:00:01")}), kInit,
         {"ord-1"}, {}, false, false, true, true},
        {"paid two seconds after creation", Json::array({access("ord-1", "enable", 0, "2024-01-01 10:00:02")}), kInit,
         {"ord-1"}, {}, true, false, false, true},
        {"paid before creation", Json::array({access("ord-1", "enable", 0, "2023-12-31 09:00:00")}), kInit,
         {"ord-1"}, {}, false, false, true, true},
        {"no pay time", Json::array({access("ord-1", "enable", 0, std::nullopt)}), kInit, {"ord-1"}, {}, true, false,
         false, true},
        {"an account without a creation time", Json::array({access("ord-1", "enable")}), std::nullopt, {"ord-1"}, {},
         true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Signing in again for each row sets that row's creation time. The flags are set after it
        // and before the load, so the load meets exactly the values in the row.
        signIn(c.init);
        h.model().setNewUser(c.newBefore);
        h.model().setNeverPurchased(c.neverBefore);
        load(c.accesses);
        EXPECT_EQ(oidsOf(m_model->enabledAccesses()), c.enabled);
        EXPECT_EQ(oidsOf(m_model->disabledAccesses()), c.disabled);
        EXPECT_EQ(h.model().isNewUser(), c.newAfter);
        EXPECT_EQ(h.model().neverPurchased(), c.neverAfter);
        EXPECT_FALSE(m_model->loading());
    }
}

TEST_F(AccessModelTest, BothListsPutTheNewestPaymentFirstAndTheUnpaidLast)
{
    signIn();
    // Enabled and disabled accesses are mixed in the reply, and neither group arrives sorted.
    // Among the enabled, c (12:00) must move ahead of a (10:00), while b, which has no pay time
    // and arrives between them, drops behind both.
    load(Json::array({access("a", "enable", 0, "2024-02-01 10:00:00"), access("b", "enable", 0, std::nullopt),
                      access("c", "enable", 0, "2024-02-01 12:00:00"), access("d", "disable", 0, "2024-02-01 10:00:00"),
                      access("e", "disable", 0, std::nullopt), access("f", "disable", 0, "2024-02-01 12:00:00"),
                      access("g", "enable", 0, std::nullopt)}));
    EXPECT_EQ(oidsOf(m_model->enabledAccesses()), (QStringList{"c", "a", "b", "g"})) << "unpaid ones keep their order";
    EXPECT_EQ(oidsOf(m_model->disabledAccesses()), (QStringList{"f", "d", "e"}));
    // Filling both lists is one change to a listener: a load notifies once, not once for each
    // list.
    EXPECT_EQ(m_notifications->count(), 1);
}

TEST(AccessOrder, ComparesByPayTime)
{
    Access early;
    early.paytime = DateTime::fromMillisecondsSinceEpoch(1000, true);
    Access late;
    late.paytime = DateTime::fromMillisecondsSinceEpoch(2000, true);
    // An access with no pay time sorts after any paid one. Two unpaid ones compare false, as a
    // sort's comparison must for equal elements; that b stays ahead of g in the test above is
    // therefore owed to the sort keeping ties in order, not to this function.
    const Access unpaid;
    EXPECT_TRUE(compareAccessesByPayTime(late, early));
    EXPECT_FALSE(compareAccessesByPayTime(early, late));
    EXPECT_TRUE(compareAccessesByPayTime(early, unpaid));
    EXPECT_FALSE(compareAccessesByPayTime(unpaid, early));
    EXPECT_FALSE(compareAccessesByPayTime(unpaid, unpaid));
}

TEST_F(AccessModelTest, TheSessionsOrderBecomesItsCurrentAccessAndALinkChangeNotifies)
{
    signIn();
    // The session is signed in once and carried through the steps, so their order matters. The
    // first load gives it a current access where it had none, the second changes the link from 1
    // to 3, and both notify. The third brings 3 again and stays quiet.
    const struct {
        int link;
        int notifications;
    } steps[] = {{1, 1}, {3, 1}, {3, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.link);
        // This is the account's counter, not the m_notifications spy on the access model, which
        // isn't checked here.
        h.m_notifications = 0;
        // The foreign order stands first and has link 5, so picking the first access instead of
        // the one matching the session's oid would be noticed.
        load(Json::array({access("ord-7", "enable", 0, kInit, 5), access("ord-1", "enable", 990, kInit, step.link)}));
        ASSERT_TRUE(h.model().session()->currentAccess.has_value());
        EXPECT_EQ(h.model().session()->currentAccess->oid, QStringLiteral("ord-1"));
        EXPECT_EQ(h.model().session()->currentAccess->link, step.link);
        EXPECT_EQ(currentSession()->currentAccess->link, step.link) << "the app-wide copy follows";
        EXPECT_EQ(h.m_notifications, step.notifications);
    }
    EXPECT_EQ(m_model->findAccess(QStringLiteral("ord-7"))->link, 5);
    EXPECT_FALSE(m_model->findAccess(QStringLiteral("ord-8")).has_value());
}

TEST_F(AccessModelTest, AFailedRequestKeepsTheListsAndNotifies)
{
    signIn();
    // The two replies fail by different routes: one has a data map whose status is "fail", the
    // other has an error map in place of data. Both must end the same way.
    const struct {
        const char* name;
        Json reply;
    } failures[] = {
        {"a refusal", Json{{"data", {{"status", "fail"}, {"reason", "system busy"}}}}},
        {"an error reply", Json{{"error", {{"message", "bad gateway"}}}}},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        // A good load comes first in each round so that there is a list to keep, and the spy is
        // cleared after it so that only the failed load is counted.
        load(Json::array({access("ord-1", "enable")}));
        m_notifications->clear();
        h.m_service.reply(kAccesses, failure.reply);
        // The failure stays inside the load: nothing is raised to the caller, who learns of it
        // through the notification.
        h.run(m_model->load(QStringLiteral("tok-alice")));
        EXPECT_EQ(oidsOf(m_model->enabledAccesses()), QStringList{"ord-1"});
        EXPECT_FALSE(m_model->loading());
        EXPECT_EQ(m_notifications->count(), 1);
    }
}

TEST_F(AccessModelTest, ALoadWithoutAnAccountModelKeepsTheLists)
{
    signIn();
    load(Json::array({access("ord-1", "enable"), access("ord-2", "disable")}));
    AccessModel::Dependencies dependencies;
    dependencies.api = h.m_api;
    dependencies.request = h.m_service.routine();
    UserModel* account = &h.model();
    // The pointer is captured by reference, so setting account to nullptr below takes the account
    // away from a model that already exists. The variable is declared before the model and so
    // outlives it.
    dependencies.userModel = [&account] { return account; };
    AccessModel model(std::move(dependencies));
    h.m_service.reply(kAccesses, okAccesses(Json::array({access("ord-1", "enable")})));
    h.run(model.load(QStringLiteral("tok-alice")));
    ASSERT_EQ(model.enabledAccesses().size(), 1u);
    account = nullptr;
    QSignalSpy notified(&model, &AccessModel::changed);
    // The reply itself is valid and empty. Had it been applied, the list would be empty too, so
    // finding ord-1 still there shows that the reply was not used.
    h.m_service.reply(kAccesses, okAccesses(Json::array()));
    h.run(model.load(QStringLiteral("tok-alice")));
    EXPECT_EQ(oidsOf(model.enabledAccesses()), QStringList{"ord-1"});
    EXPECT_EQ(notified.count(), 1) << "the failure notifies";
}

TEST_F(AccessModelTest, ACallDuringALoadIsDropped)
{
    signIn();
    h.m_service.reply(kAccesses, okAccesses(Json::array({access("ord-1", "enable")})), 200ms);
    // Started without waiting, the load is left pending on its reply, which arrives after 200 ms
    // of virtual time. That leaves room to make a second call in between.
    spawn(m_model->load(QStringLiteral("tok-alice"), 5s));
    EXPECT_TRUE(m_model->loading());
    h.run(m_model->load(QStringLiteral("tok-alice")));
    EXPECT_TRUE(m_model->loading()) << "the second call did not wait for the first";
    // Moving the clock makes the delayed reply due, and the drain lets the waiting load finish.
    m_clock.advance(200ms);
    h.drain();
    EXPECT_FALSE(m_model->loading());
    const auto sent = h.m_service.requestsTo(kAccesses);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, (Json{{"token", "tok-alice"}}));
    // The duration given to load becomes the timeout of its request. Seeing 5 s here also shows
    // that the one request sent belongs to the first call, as the second gave no duration.
    EXPECT_EQ(sent[0].timeout, std::optional<std::chrono::milliseconds>(5s));
    EXPECT_EQ(oidsOf(m_model->enabledAccesses()), QStringList{"ord-1"});
}

TEST_F(AccessModelTest, AResetEmptiesTheListsSilently)
{
    signIn();
    load(Json::array({access("ord-1", "enable"), access("ord-2", "disable")}));
    // The count is remembered rather than cleared, and must be the same after the reset. The
    // stored reply is dropped together with both lists.
    const int notified = m_notifications->count();
    m_model->reset();
    EXPECT_TRUE(m_model->enabledAccesses().empty());
    EXPECT_TRUE(m_model->disabledAccesses().empty());
    EXPECT_TRUE(m_model->lastReply().empty());
    EXPECT_EQ(m_notifications->count(), notified);
}

TEST_F(AccessModelTest, AnOrdersAccessAndItsUpgrade)
{
    signIn();
    // Unlike the lists, which skip accesses in state "paying", this lookup hands such an upgrade
    // back. An access that is text instead of an object, or a refusal, gives an empty result and
    // raises nothing.
    const struct {
        const char* name;
        bool includeUpgrade;
        Json reply;
        std::optional<QString> order;
        std::optional<QString> upgrade;
    } cases[] = {
        {"both", true,
         Json{{"data", {{"status", "ok"}, {"access", access("o1", "enable")}, {"upgrade_access", access("u1", "paying")}}}},
         QStringLiteral("o1"), QStringLiteral("u1")},
        {"an access that is no object", false, Json{{"data", {{"status", "ok"}, {"access", "o1"}}}}, std::nullopt,
         std::nullopt},
        {"a refusal", false, Json{{"data", {{"status", "fail"}, {"reason", "not found oid"}}}}, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without clearing, requests of earlier rows would add up and the check for exactly one
        // would fail from the second row on.
        h.m_service.clear();
        h.m_service.reply(kOrderAccess, c.reply);
        const OrderAccess found = h.run(m_model->orderAccess(QStringLiteral("o1"), QStringLiteral("tok"), c.includeUpgrade));
        EXPECT_EQ(found.order ? found.order->oid : std::nullopt, c.order);
        EXPECT_EQ(found.upgrade ? found.upgrade->oid : std::nullopt, c.upgrade);
        Json body{{"oid", "o1"}, {"token", "tok"}};
        // The upgrade is asked for with the text "true", not a boolean, and the key is left out
        // altogether when it isn't wanted.
        if (c.includeUpgrade)
            body["include_upgrade_access"] = "true";
        ASSERT_EQ(h.m_service.requestsTo(kOrderAccess).size(), 1u);
        EXPECT_EQ(h.m_service.requestsTo(kOrderAccess)[0].body, body);
    }
    EXPECT_EQ(m_notifications->count(), 0) << "an order's failure notifies nobody";
}

class PlanSwitchTest : public AccessModelTest {
protected:
    // Collects what the callbacks of one switch reported. An offsAtSuccess of -1 means that
    // onSuccess never ran, which keeps it apart from 0, a success with no "off" command before it.
    struct Outcome {
        QStringList errors;
        std::vector<QString> switchedTo;
        // The tunnel's "off" commands when onSuccess ran.
        int offsAtSuccess = -1;
    };

    Outcome switchTo(const char* oid)
    {
        Outcome outcome;
        auto switching = switchPlan(
            h.model(), QString::fromLatin1(oid),
            [&outcome](std::exception_ptr error) {
                outcome.errors << errorMessageOf(error).value_or(QStringLiteral("<none>"));
            },
            [this, &outcome](const User& session) {
                outcome.switchedTo.push_back(session.oid.value_or(QString()));
                // Counted inside the callback and not after the run, because the tests must tell
                // whether the tunnel was stopped before the success was announced.
                outcome.offsAtSuccess = h.runner().countOf("off");
            });
        // Refused switches are also expected to end as Ran: the outcome says that the call took
        // place, while a refusal is reported through the error callback.
        EXPECT_EQ(h.run(std::move(switching)), CallOutcome::Ran);
        h.drain();
        return outcome;
    }

    static Json switchReply(const char* status, std::optional<const char*> reason, const char* oid)
    {
        AccountReply reply;
        reply.status = QString::fromLatin1(status);
        if (reason)
            reply.reason = QString::fromLatin1(*reason);
        reply.oid = QString::fromLatin1(oid);
        // This token differs from the sign-in's "tok-alice", so a test can tell whether the
        // session in the reply was taken over.
        reply.token = QStringLiteral("tok-switched");
        return reply.envelope();
    }
};

TEST_F(PlanSwitchTest, AnAcceptedSwitchInstallsTheNewPlanAndARunOutOneStopsTheTunnelFirst)
{
    // A "fail" whose reason is "not flow" or "not time" still installs the new plan, but the
    // tunnel gets one "off" command first. With "ok" the tunnel is left running.
    const struct {
        const char* name;
        const char* status;
        std::optional<const char*> reason;
        int offs;
    } cases[] = {
        {"ok", "ok", std::nullopt, 0},
        {"no traffic left", "fail", "not flow", 1},
        {"no time left", "fail", "not time", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The round before left the session on ord-2 with the switched token, so each row signs in
        // anew to start from ord-1 and "tok-alice".
        signIn();
        h.bringTunnelUp();
        // Requests sent while signing in and bringing the tunnel up are forgotten here, so the
        // counts below cover the switch alone.
        h.m_service.clear();
        h.m_service.reply(kSwitch, switchReply(c.status, c.reason, "ord-2"));
        AccountReply status;
        status.status = QString::fromLatin1(c.status);
        status.reason = c.reason ? std::optional<QString>(QString::fromLatin1(*c.reason)) : std::nullopt;
        status.oid = QStringLiteral("ord-2");
        status.token = QStringLiteral("tok-switched");
        // Three devices against the two of signIn, so a session with three tokens can't be left
        // over from before the switch.
        status.devices = 3;
        h.m_service.reply(kStatusPath, status.envelope());

        const Outcome outcome = switchTo("ord-2");
        EXPECT_EQ(outcome.errors, QStringList());
        EXPECT_EQ(outcome.switchedTo, std::vector<QString>{QStringLiteral("ord-2")});
        EXPECT_EQ(outcome.offsAtSuccess, c.offs);
        EXPECT_EQ(h.model().session()->oid, QStringLiteral("ord-2"));
        EXPECT_EQ(h.model().session()->tokens.size(), 3u) << "the devices came with the session";
        const auto sent = h.m_service.requestsTo(kSwitch);
        ASSERT_EQ(sent.size(), 1u);
        // The switch is asked for with the old token and names the wanted order; the status
        // request that follows must already carry the token from the switch's reply.
        EXPECT_EQ(sent[0].body, (Json{{"token", "tok-alice"}, {"oid", "ord-2"}}));
        ASSERT_EQ(h.m_service.requestsTo(kStatusPath).size(), 1u);
        EXPECT_EQ(h.m_service.requestsTo(kStatusPath)[0].body.value("token", ""), "tok-switched");
        ASSERT_TRUE(h.storedRecord().has_value());
        EXPECT_EQ(h.storedRecord()->dump().find("ord-2") != std::string::npos, true);
        // The status fetched during the switch counts as current, so its marker must not be left
        // stale.
        EXPECT_FALSE(h.m_api->isStale(QString::fromLatin1(UserModel::kStatusMarker)));
        EXPECT_GE(h.m_notifications, 1);
    }
}

TEST_F(PlanSwitchTest, ARefusedSwitchChangesNothing)
{
    // Both replies must leave the session alone. The first is a full reply with a token of its
    // own, yet its reason isn't one of the two run-out reasons, so that token must not replace
    // "tok-alice". The second carries both a message and a reason, and the message is the one
    // reported.
    const struct {
        const char* name;
        Json reply;
        QString error;
    } cases[] = {
        {"an unknown order", switchReply("fail", "not found oid", "ord-1"), QStringLiteral("not found oid")},
        {"an error reply", Json{{"error", {{"message", "system busy"}, {"reason", "busy"}}}}, QStringLiteral("system busy")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signIn();
        h.bringTunnelUp();
        h.m_service.clear();
        h.m_service.reply(kSwitch, c.reply);
        const Outcome outcome = switchTo("ord-9");
        EXPECT_EQ(outcome.errors, QStringList{c.error});
        EXPECT_TRUE(outcome.switchedTo.empty());
        EXPECT_EQ(h.model().session()->oid, QStringLiteral("ord-1"));
        EXPECT_EQ(h.model().session()->token, QStringLiteral("tok-alice"));
        EXPECT_TRUE(h.m_service.requestsTo(kStatusPath).empty()) << "no session is fetched";
        EXPECT_EQ(h.runner().countOf("off"), 0);
    }
}

} // namespace
} // namespace velmor::app::testing
