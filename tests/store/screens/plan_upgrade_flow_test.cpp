// The plan upgrade page from end to end on the stand-in service, through the route table
// with the store screens installed as the app installs them: an order whose upgrade waits
// for its money goes to that payment, and a fresh upgrade books the difference and opens
// its payment page in place of the upgrade page.
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/route_table.h"
#include "app/store/model/access_model.h"
#include "app/store/model/access_requests.h"
#include "app/store/model/store_calls.h"
#include "app/store/records/store_records_install.h"
#include "app/store/screens/payment_pending_page_state.h"
#include "app/store/screens/plan_upgrade_page_state.h"
#include "app/store/screens/store_screens_install.h"
#include "standins/service/access_endpoints.h"
#include "tests/shell/fake_url_launcher.h"
#include "tests/store/model/store_model_fixture.h"

namespace velmor::app::testing {
namespace {

constexpr const char* kUpgradedOid = "ord-5002";

class PlanUpgradeFlowTest : public StoreModelTest {
protected:
    PlanUpgradeFlowTest()
    {
        h.useRoutine(requestsThrough(m_api));
        h.signInAs(kRegularToken, kRegularUid);
        std::optional<User> session = h.model().session();
        session->oid = QString::fromLatin1(kUpgradedOid);
        h.model().setSession(session);
        // Orders travel in the route's extra in their recorded form.
        installStoreRecords();
        m_appId = AppContext::appId();
        AppContext::setAppId(QStringLiteral("brello"));
        AccessModel::Dependencies dependencies;
        dependencies.api = m_api;
        dependencies.userModel = [this] { return &h.model(); };
        m_accesses = std::make_unique<AccessModel>(std::move(dependencies));
        setAppUserModel(&h.model());
        setAppStoreModel(m_model.get());
        setAppAccessModel(m_accesses.get());
        installStoreScreens(*m_accesses);
        openGate();
        router().go(QStringLiteral("/"));
        settle();
    }
    ~PlanUpgradeFlowTest() override
    {
        m_router.reset();
        settle();
        setAppAccessModel(nullptr);
        setAppStoreModel(nullptr);
        setAppUserModel(nullptr);
        AppContext::setAppId(m_appId);
    }

    template<class State>
    State* topPageState()
    {
        for (NavigatorStack* navigator : {router().rootNavigator(), router().shellNavigator()}) {
            if (!navigator || !navigator->top())
                continue;
            if (auto* state = qobject_cast<State*>(navigator->top()->pageState()))
                return state;
        }
        return nullptr;
    }

    bool waitUntil(const std::function<bool()>& done)
    {
        return processEventsUntil(done, std::chrono::seconds(20));
    }

    // The route as a link or a menu opens it: the devices as a whole-number text.
    void openUpgrade(const char* pid, const char* devices)
    {
        RouteMap extra;
        extra.insertOrAssign(QStringLiteral("pid"), RouteValue(QString::fromLatin1(pid)));
        extra.insertOrAssign(QStringLiteral("devices"), RouteValue(QString::fromLatin1(devices)));
        OpenRouteOptions options;
        options.extra = RouteValue(std::move(extra));
        openRoute(QStringLiteral("plan-upgrade"), rootNavigatorKey().currentContext(), std::move(options));
    }

    QString m_appId;
    std::unique_ptr<AccessModel> m_accesses;
};

TEST_F(PlanUpgradeFlowTest, AnUpgradeWaitingForItsMoneyOpensItsPaymentPage)
{
    LauncherEnvironment links;
    openUpgrade("101", "4");
    ASSERT_TRUE(waitUntil([this] { return topPageState<PaymentPendingPageState>() != nullptr; }));
    settle();
    EXPECT_EQ(topPageState<PlanUpgradePageState>(), nullptr) << "the payment page took the upgrade page's place";
    const PaymentPendingPageState* pending = topPageState<PaymentPendingPageState>();
    // Both orders travelled: the page shows the running plan and the one it moves to.
    EXPECT_TRUE(pending->hasCurrentOrder());
    EXPECT_FALSE(pending->currentPlanLine().isEmpty());
    EXPECT_FALSE(pending->newPlanLine().isEmpty());
    EXPECT_TRUE(requestsTo(kUpgradeDiscountPath).empty()) << "nothing is priced for a page that is left";
    // It can be paid from here: its pay link went to the browser, as an order's does.
    const QString payurl = QString::fromStdString(endpoints().paySiteUrl()) + QStringLiteral("/pay/ord-5002-up");
    EXPECT_EQ(pending->payurl(), payurl);
    EXPECT_EQ(links.launcher->launched, QStringList{payurl});
}

TEST_F(PlanUpgradeFlowTest, AFreshUpgradePaysTheDifferenceAndTheOrderBookShowsIt)
{
    const Json cancelled = m_harness.service().endpointModule<standins::AccessEndpoints>()->answer(
        kUpgradeCancelPath, "", Json{{"token", kRegularToken}, {"upgrading_from_oid", kUpgradedOid}});
    ASSERT_EQ(cancelled.value("status", ""), "ok");

    openUpgrade("101", "6");
    PlanUpgradePageState* page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        page = topPageState<PlanUpgradePageState>();
        return page && !page->busy() && page->hasCurrentOrder();
    }));
    ASSERT_TRUE(page->upgradeable());
    ASSERT_TRUE(page->selectedPlan());
    EXPECT_EQ(page->selectedPlan()->pid, QStringLiteral("101"));
    EXPECT_EQ(page->devices(), 6);
    // The monthly plan of 3 devices at 19.90, for 6 devices, less the whole 19.90 paid.
    ASSERT_TRUE(page->toPay());
    EXPECT_NEAR(*page->toPay(), 39.80 - 19.90, 1e-9);
    ASSERT_TRUE(page->canUpgrade());

    // The stand-in's "wechat" payments answer a code to scan, which opens no browser.
    runTask(page->payUpgrade(QStringLiteral("wechat")), std::chrono::seconds(20));
    ASSERT_TRUE(waitUntil([this] { return topPageState<PaymentPendingPageState>() != nullptr; }));
    settle();
    EXPECT_EQ(topPageState<PlanUpgradePageState>(), nullptr);
    const PaymentPendingPageState* first = topPageState<PaymentPendingPageState>();
    ASSERT_NE(first, nullptr);

    std::vector<Json> upgrades;
    for (const Json& booked : bookedOrders()) {
        if (booked.value("upgrading_from_oid", "") == kUpgradedOid)
            upgrades.push_back(booked);
    }
    ASSERT_EQ(upgrades.size(), 1u);
    EXPECT_EQ(upgrades[0].value("pid", ""), "101");
    EXPECT_EQ(upgrades[0].value("state", ""), "paying");
    EXPECT_EQ(upgrades[0].value("amount", 0LL), 3980 - 1990);
    const QString upgradeOid = QString::fromStdString(upgrades[0].value("oid", ""));
    EXPECT_TRUE(first->payurl().endsWith(QStringLiteral("/pay/") + upgradeOid)) << first->payurl().toStdString();

    // Back on the upgrade page, the booked upgrade is the one waiting for its money.
    openUpgrade("101", "4");
    ASSERT_TRUE(waitUntil([&] {
        const PaymentPendingPageState* top = topPageState<PaymentPendingPageState>();
        return top && top != first;
    }));
    EXPECT_TRUE(topPageState<PaymentPendingPageState>()->hasCurrentOrder());
    EXPECT_EQ(topPageState<PlanUpgradePageState>(), nullptr);
}

} // namespace
} // namespace velmor::app::testing
