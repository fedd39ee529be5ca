// The stand-in's bought plans: the regular user's accesses in every state, an order with
// its pending upgrade, which answers and pays as an order of its own, a paid order listed as
// bought, and plan switches that the service accepts, accepts for a plan without traffic,
// or refuses.
#include "app/store/model/access_model.h"
#include "app/store/model/plan_switch.h"
#include "standins/service/access_endpoints.h"
#include "standins/service/account_endpoints.h"
#include "tests/store/model/store_model_fixture.h"

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

class AccessEndpointsTest : public StoreModelTest {
protected:
    AccessEndpointsTest()
    {
        // The routine holds its own copy of the shared pointer, so it keeps the client alive by
        // itself and needs nothing from the fixture.
        const std::shared_ptr<ApiClient> api = m_api;
        h.useRoutine([api](QString path, RequestOptions options) { return api->request(std::move(path), std::move(options)); });
        h.signInAs(kRegularToken, kRegularUid);
        // The session is dereferenced and copied, so signing in has to come first. The edited copy
        // takes effect only once it is set back on the model.
        User session = *h.model().session();
        session.oid = QStringLiteral("ord-5002");
        h.model().setSession(session);
        AccessModel::Dependencies dependencies;
        dependencies.api = m_api;
        // The user model is handed over as a callback that captures this, so the AccessModel must
        // not outlive the fixture. Being a member, it doesn't.
        dependencies.userModel = [this] { return &h.model(); };
        m_accesses = std::make_unique<AccessModel>(std::move(dependencies));
    }

    void loadAccesses() { runTask(m_accesses->load(QString::fromLatin1(kRegularToken)), 15s); }

    // Turns both callbacks into text: a failure adds "error" and its message, a success adds
    // "switched", the session's oid and its reason, with "-" when there is none. Comparing the
    // list with a single entry therefore also proves that exactly one callback ran, and ran once.
    QStringList switchTo(const char* oid)
    {
        QStringList outcome;
        auto switching = switchPlan(
            h.model(), QString::fromLatin1(oid),
            [&outcome](std::exception_ptr error) { outcome << QStringLiteral("error ") + messageOf(error); },
            [&outcome](const User& session) {
                outcome << QStringLiteral("switched ") + session.oid.value_or(QString()) + QLatin1Char(' ')
                        + session.reason().value_or(QStringLiteral("-"));
            });
        // The callbacks refer to the local list, so the task has to run here, before the list is
        // returned.
        runTask(std::move(switching), 15s);
        return outcome;
    }

    // Keeps the list's order, so the comparisons check the sorting as well as the content. An
    // access without an oid shows up as "-" instead of being dropped.
    static QStringList oidsOf(const std::vector<Access>& list)
    {
        QStringList oids;
        for (const Access& item : list)
            oids << item.oid.value_or(QStringLiteral("-"));
        return oids;
    }

    std::unique_ptr<AccessModel> m_accesses;
};

TEST_F(AccessEndpointsTest, TheRegularUserListsItsPlansAndTheCurrentOneIsAttached)
{
    for (const char* kind : {"3", "1"}) {
        SCOPED_TRACE(kind);
        useApiKind(QString::fromLatin1(kind));
        loadAccesses();
        // The order matters here: the duration check below picks ord-5002 by its index, 1.
        EXPECT_EQ(oidsOf(m_accesses->enabledAccesses()), (QStringList{"ord-5002-b", "ord-5002", "ord-5002-c"}));
        EXPECT_EQ(oidsOf(m_accesses->disabledAccesses()), QStringList{"ord-5002-d"});
        ASSERT_TRUE(h.model().session()->currentAccess.has_value());
        EXPECT_EQ(h.model().session()->currentAccess->link, 3);
        // 30 days × 24 × 3600 = 2592000.
        EXPECT_EQ(m_accesses->enabledAccesses()[1].time, 2592000) << "durations come in seconds";
        EXPECT_FALSE(h.model().neverPurchased());
    }
}

TEST_F(AccessEndpointsTest, AnOrderAnswersItsPendingUpgrade)
{
    // The last argument asks for the upgrade as well. The call further down leaves it out and gets
    // no upgrade, although the same order still has one pending.
    const OrderAccess withUpgrade =
        runTask(m_accesses->orderAccess(QStringLiteral("ord-5002"), QString::fromLatin1(kRegularToken), true), 15s);
    ASSERT_TRUE(withUpgrade.order && withUpgrade.upgrade);
    EXPECT_EQ(withUpgrade.order->state, QStringLiteral("enable"));
    EXPECT_EQ(withUpgrade.upgrade->oid, QStringLiteral("ord-5002-up"));
    EXPECT_EQ(withUpgrade.upgrade->state, QStringLiteral("paying"));
    EXPECT_EQ(withUpgrade.upgrade->payurl, QString::fromStdString(endpoints().paySiteUrl() + "/pay/ord-5002-up"))
        << "an upgrade being paid keeps its pay link";
    EXPECT_FALSE(withUpgrade.order->payurl.has_value()) << "a running order has none";
    const OrderAccess without =
        runTask(m_accesses->orderAccess(QStringLiteral("ord-5002"), QString::fromLatin1(kRegularToken)), 15s);
    EXPECT_TRUE(without.order.has_value());
    EXPECT_FALSE(without.upgrade.has_value());
    // An unknown order id is expected to give an empty order, not an exception.
    const OrderAccess unknown =
        runTask(m_accesses->orderAccess(QStringLiteral("ord-none"), QString::fromLatin1(kRegularToken)), 15s);
    EXPECT_FALSE(unknown.order.has_value());
}

// The fixture's upgrade being paid is an order like any other: asked for by its own id it
// answers its state, its pay page pays it, and the next question sees it paid.
TEST_F(AccessEndpointsTest, AnUpgradeBeingPaidAnswersForItselfAndCanBePaid)
{
    const QString token = QString::fromLatin1(kRegularToken);
    const OrderAccess paying = runTask(m_accesses->orderAccess(QStringLiteral("ord-5002-up"), token), 15s);
    ASSERT_TRUE(paying.order.has_value()) << "the upgrade's own order id is known";
    EXPECT_EQ(paying.order->state, QStringLiteral("paying"));
    EXPECT_EQ(paying.order->link, 3);
    // Read straight from the service, because the link back to the replaced order is checked on
    // the raw record.
    const Json booked = endpoints().order("ord-5002-up");
    ASSERT_TRUE(booked.is_object());
    EXPECT_EQ(booked["payurl"], endpoints().paySiteUrl() + "/pay/ord-5002-up") << "it has a pay page";
    EXPECT_EQ(booked["upgrading_from_oid"], "ord-5002");

    // Changing the state on the service plays the part of the payment. The answer fetched earlier
    // is a snapshot, so the order has to be asked for again.
    ASSERT_TRUE(endpoints().setOrderState("ord-5002-up", "enable"));
    const OrderAccess paid = runTask(m_accesses->orderAccess(QStringLiteral("ord-5002-up"), token), 15s);
    ASSERT_TRUE(paid.order.has_value());
    EXPECT_EQ(paid.order->state, QStringLiteral("enable"));
    EXPECT_TRUE(paid.order->paytime.has_value());
    const OrderAccess running = runTask(m_accesses->orderAccess(QStringLiteral("ord-5002"), token, true), 15s);
    EXPECT_FALSE(running.upgrade.has_value()) << "a paid upgrade is no longer being paid";
    // The upgrade replaced its order: "My plans" lists the old one as ended, the new one as
    // the plan in use.
    loadAccesses();
    EXPECT_TRUE(oidsOf(m_accesses->disabledAccesses()).contains(QStringLiteral("ord-5002")));
    const Json account = m_harness.service().endpointModule<standins::AccountEndpoints>()->user(kRegularToken);
    // The end time is compared on the service's raw account data: the old plan has to end at the
    // very moment its upgrade was paid. An access without an oid reads as an empty string and is
    // passed over.
    for (const Json& access : account["accesses"]) {
        if (access.value("oid", "") == "ord-5002")
            EXPECT_EQ(access["end"], endpoints().order("ord-5002-up")["paytime"]) << "it ended when the upgrade was paid";
    }
    EXPECT_FALSE(oidsOf(m_accesses->enabledAccesses()).contains(QStringLiteral("ord-5002")));
    EXPECT_TRUE(oidsOf(m_accesses->enabledAccesses()).contains(QStringLiteral("ord-5002-up")));
    // The account itself must also point to the new order, not just the lists.
    EXPECT_EQ(m_harness.service().endpointModule<standins::AccountEndpoints>()->user(kRegularToken)["user"]["oid"], "ord-5002-up");
}

// A paid order is listed as the access its buyer bought: its plan's name and duration, the
// devices bought, and its pay time and end.
TEST_F(AccessEndpointsTest, APaidOrderIsListedAsTheAccessItsBuyerBought)
{
    const PayResult result = pay(QStringLiteral("creditcard"), Json{{"pid", "101"}, {"currency", nullptr}, {"link", "1"}});
    ASSERT_EQ(result.results.size(), 1u);
    // The service chooses the new order's id, so it is taken from the pay result and used to find
    // the access among the fixture's own plans.
    const std::string oid = result.results[0]["oid"].get<std::string>();
    ASSERT_TRUE(endpoints().setOrderState(oid, "enable"));
    loadAccesses();
    const auto& enabled = m_accesses->enabledAccesses();
    const auto it = std::find_if(enabled.begin(), enabled.end(),
                                 [&oid](const Access& access) { return access.oid == QString::fromStdString(oid); });
    ASSERT_NE(it, enabled.end());
    // The expected name comes from the service's own plan record, so the test doesn't repeat the
    // plan's wording.
    const Plan monthly = Plan::fromJson(*endpoints().plan("101"), std::nullopt);
    EXPECT_EQ(it->displayName(), monthly.displayName());
    EXPECT_EQ(it->link, 4) << "the plan's 3 devices and the one bought";
    // 44640 minutes are 31 × 24 × 60, which makes 2678400 seconds.
    EXPECT_EQ(it->time, 44640 * 60) << "31 days, in seconds";
    ASSERT_TRUE(it->paytime && it->end);
    // In milliseconds the duration is 2678400000, more than a 32-bit int can hold, hence the LL on
    // the first factor.
    EXPECT_EQ(it->end->millisecondsSinceEpoch() - it->paytime->millisecondsSinceEpoch(), 44640LL * 60 * 1000);
    EXPECT_EQ(it->app, QStringLiteral("brello")) << "the app it was bought from";
}

TEST_F(AccessEndpointsTest, AnUpgradeBeingPaidIsCancelledOnce)
{
    const QString token = QString::fromLatin1(kRegularToken);
    const struct {
        const char* kind;
        const char* oid;
        // The rows share one service and depend on their order: the first cancels the upgrade of
        // ord-5002, so the second, asking again through the other api kind, must get false.
        bool cancelled;
    } cases[] = {{"1", "ord-5002", true}, {"3", "ord-5002", false}, {"3", "ord-5002-b", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.oid);
        useApiKind(QString::fromLatin1(c.kind));
        EXPECT_EQ(runTask(m_accesses->cancelUpgrade(QString::fromLatin1(c.oid), token), 15s), c.cancelled);
    }
    // The upgrade is asked for explicitly; without the flag it would be missing even if the
    // cancellation had failed.
    const OrderAccess after = runTask(m_accesses->orderAccess(QStringLiteral("ord-5002"), token, true), 15s);
    ASSERT_TRUE(after.order.has_value());
    EXPECT_FALSE(after.upgrade.has_value()) << "the cancelled upgrade is gone";
}

TEST_F(AccessEndpointsTest, SwitchesAreAcceptedRefusedOrLeaveAPlanWithoutTraffic)
{
    EXPECT_EQ(switchTo("ord-5002-b"), QStringList{"switched ord-5002-b -"});
    EXPECT_EQ(h.model().session()->oid, QStringLiteral("ord-5002-b"));
    // The current access is read only after a fresh load, which attaches the one matching the
    // session's new order.
    loadAccesses();
    EXPECT_EQ(h.model().session()->currentAccess->link, 1) << "the switched plan's devices";

    // The missing traffic arrives as the session's reason through the success callback, so the
    // switch still counts as done.
    EXPECT_EQ(switchTo("ord-5002-c"), QStringList{"switched ord-5002-c not flow"});
    EXPECT_TRUE(h.model().isLoggedIn()) << "a plan without traffic keeps the session";

    // Both an unknown order and the one listed as disabled get the same message. The session must
    // stay on ord-5002-c, the last accepted switch, so this loop relies on the steps above.
    for (const char* refused : {"ord-unknown", "ord-5002-d"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(switchTo(refused), QStringList{"error not found oid"});
        EXPECT_EQ(h.model().session()->oid, QStringLiteral("ord-5002-c"));
    }
}

} // namespace
} // namespace velmor::app::testing
