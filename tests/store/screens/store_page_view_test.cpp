// The store page offscreen: the vip route's tab, the narrow window's total, a checkout
// through the payment-method chooser that pushes the payment page, what the tab in front
// lets check out, and the tab bar over a store build's purchase view.
#include "app/store/screens/payment_method_sheet.h"
#include "tests/store/screens/store_page_fixture.h"
#include "tests/support/page_view.h"

#include <QQmlProperty>

namespace velmor::app::testing {
namespace {

// Two pages are compared by what the view draws: one opened with the vip type, one with default
// arguments. The tab bar's currentIndex must be 1 for the first and 0 for the second, and of the
// two plan lists only the vip one may show.
TEST_F(StorePageTest, TheVipRouteOpensTheVipTabAndANarrowWindowShowsOnlyTheDiscountedTotal)
{
    StoreRouteArgs vip;
    vip.type = QStringLiteral("vip");
    StorePageState& page = makePage(vip);
    PageView view("StorePage", &page);
    view.layOut();
    EXPECT_EQ(QQmlProperty::read(view.item(QStringLiteral("store_tab_bar")), QStringLiteral("currentIndex")).toInt(), 1);
    EXPECT_TRUE(view.shown(QStringLiteral("store_vip_plans")));
    EXPECT_FALSE(view.shown(QStringLiteral("store_regular_plans")));

    page.selectPlan(storePlan("201"));
    typeCoupon(QStringLiteral("SAVE5"));
    // The coupon result is handed to the page directly. Its amounts count hundredths: a final
    // price of 3490 is the 34.9 that the discounted total must read below, and 500 is a discount
    // of 5.
    page.applyCouponResult(Json{{"discount_amounts", {{"rmb", 500}}}, {"final_prices", {{"rmb", 3490}}}});
    view.layOut();
    EXPECT_TRUE(view.shown(QStringLiteral("store_checkout_panel")));
    EXPECT_TRUE(view.shown(QStringLiteral("store_total_discounted")));
    EXPECT_TRUE(view.shown(QStringLiteral("store_total_full"))) << "420 wide";
    // Only the window is resized; the state has to learn of it through the view, which
    // windowWidth() then proves. At 380 the full total gives way and the discounted one stays.
    view.window()->setWidth(380);
    view.layOut();
    EXPECT_EQ(page.windowWidth(), 380);
    EXPECT_TRUE(view.shown(QStringLiteral("store_total_discounted")));
    EXPECT_FALSE(view.shown(QStringLiteral("store_total_full")));
    EXPECT_EQ(view.text(QStringLiteral("store_total_discounted")), formatPrice(storePlan("201"), 34.9));

    StorePageState& regular = makePage();
    PageView plain("StorePage", &regular);
    plain.layOut();
    EXPECT_EQ(QQmlProperty::read(plain.item(QStringLiteral("store_tab_bar")), QStringLiteral("currentIndex")).toInt(), 0);
    // Read after one layout and with the clock untouched, so the list has not yet picked its
    // recommended plan, a pick that would bring the panel up.
    EXPECT_FALSE(plain.shown(QStringLiteral("store_checkout_panel")));
}

// Runs the whole way from the checkout button to the pushed page with the real chooser sheet in
// between, where the other tests use the fixture's own chooser.
TEST_F(StorePageTest, ACheckoutThroughTheChooserPushesThePaymentPage)
{
    openGate();
    router().go(QStringLiteral("/store"));
    settle();
    StorePageState::Dependencies deps = dependencies();
    const NavigationContext context = pageContext();
    deps.chooseMethod = [context] {
        PaymentMethodSheetOptions options;
        // Offers two methods, creditcard and wechat, split by a bar. Every other key reads as
        // absent.
        options.configValue = [](const QString& key) -> std::optional<QString> {
            if (key == QLatin1String("payment_methods"))
                return QStringLiteral("creditcard|wechat");
            return std::nullopt;
        };
        options.isTablet = [] { return false; };
        return showPaymentMethodSheet(context, options);
    };
    // Left empty so that the page falls back on its own way of opening the payment page and
    // showing progress; the pushed page and the dialog count checked below depend on it.
    deps.openPayment = {};
    deps.showProgress = {};
    deps.dismissProgress = {};
    // The fixture owns the page, so it outlives the local view that draws it. The dependencies are
    // moved in and must not be read after this.
    m_state = std::make_unique<StorePageState>(StoreRouteArgs{}, context, std::move(deps));
    StorePageState& page = *m_state;
    PageView view("StorePage", &page);
    page.selectPlan(storePlan("101"));
    view.layOut();
    view.click(view.item(QStringLiteral("store_checkout")));
    // The click only starts the checkout; the sheet can be looked up once the pending work has
    // run.
    settle();
    auto* sheet = topDialogState<PaymentMethodSheetState>();
    ASSERT_NE(sheet, nullptr) << "the chooser is open";
    sheet->select(QStringLiteral("wechat"));
    sheet->pay();
    ASSERT_TRUE(waitFor([this] { return m_pages.builds("paymentPending") == 1; }));
    const auto* args = m_pages.last<PaymentPendingRouteArgs>("paymentPending");
    ASSERT_NE(args, nullptr);
    EXPECT_TRUE(args->qrcode) << "the stand-in's wechat payments show a code";
    EXPECT_EQ(pageNames(shell()).back(), QStringLiteral("paymentPending")) << "pushed over the store page";
    // The page can still be busy when the payment page is first built, so the dialogs are counted
    // only after busy() has ended.
    ASSERT_TRUE(waitFor([&page] { return !page.busy(); }));
    EXPECT_EQ(dialogCount(), 0) << "the progress dialog has gone";
}

// The tab in front decides what checks out: a switch to the vip tab puts the regular pick
// aside, so nothing is checked out until a vip plan is picked, and the regular pick is back
// with its tab.
TEST_F(StorePageTest, OnlyAPlanOfTheTabInFrontChecksOut)
{
    StorePageState& page = makePage();
    PageView view("StorePage", &page);
    // The lists pick their plan a frame after they are drawn.
    const auto drawFrames = [this, &view] {
        // The first round draws the list, and the zero advance runs what is due at once, such as
        // the pick. The second round draws the result and runs what that in turn made due.
        for (int frame = 0; frame < 2; ++frame) {
            view.layOut();
            m_clock.advance(std::chrono::milliseconds(0));
        }
        settle();
        view.layOut();
    };
    drawFrames();
    ASSERT_TRUE(page.selectedPlan().has_value()) << "the regular tab picks its recommended plan";
    const QString regularPid = page.selectedPlan()->pid.value_or(QString());
    EXPECT_FALSE(page.selectedPlan()->isVip());
    EXPECT_TRUE(view.shown(QStringLiteral("store_checkout_panel")));

    view.click(view.item(QStringLiteral("store_tab_1")));
    // The vip list gets the same two frames as the regular one had, so a missing pick here is not
    // just a check made too early.
    drawFrames();
    EXPECT_EQ(page.currentTab(), 1);
    EXPECT_TRUE(view.shown(QStringLiteral("store_vip_plans")));
    EXPECT_FALSE(view.shown(QStringLiteral("store_checkout_panel"))) << "no vip plan is picked";
    // The panel is out of sight, so this asks whether the page itself refuses: neither the chooser
    // nor a payment request may follow.
    pressCheckout();
    EXPECT_EQ(m_chooserShown, 0);
    EXPECT_TRUE(bodiesTo(standins::StoreEndpoints::kPayPath).empty()) << "the hidden regular plan is not bought";

    // The search starts at the vip list, because the cards of both lists may bear the name
    // planCard.
    view.click(view.item(QStringLiteral("planCard"), view.item(QStringLiteral("store_vip_plans"))));
    settle();
    view.layOut();
    ASSERT_TRUE(page.selectedPlan() && page.selectedPlan()->isVip());
    EXPECT_TRUE(view.shown(QStringLiteral("store_checkout_panel")));
    pressCheckout();
    const auto bodies = bodiesTo(standins::StoreEndpoints::kPayPath);
    // Exactly one request in all, so the refused press before left nothing behind to be sent
    // later.
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["pid"], toUtf8String(page.selectedPlan()->pid.value_or(QString())));

    view.click(view.item(QStringLiteral("store_tab_0")));
    drawFrames();
    ASSERT_TRUE(page.selectedPlan().has_value());
    EXPECT_EQ(page.selectedPlan()->pid, regularPid) << "the regular pick is back with its tab";
    EXPECT_TRUE(view.shown(QStringLiteral("store_checkout_panel")));
}

// On a store build the purchase view's plans sit under the same tab bar: it shows, and its
// vip tab shows the vip plans.
TEST_F(StorePageTest, AStoreBuildsTabBarSwitchesThePurchaseViewsLists)
{
    StorePageState::Dependencies deps = dependencies();
    // Only this answer differs from the fixture's dependencies; it alone turns the page to the
    // purchase view.
    deps.isStoreBuild = [] { return true; };
    StorePageState& page = makePage({}, std::move(deps));
    ASSERT_TRUE(page.showsStoreView());
    PageView view("StorePage", &page);
    view.layOut();
    EXPECT_TRUE(view.shown(QStringLiteral("store_tab_bar")));
    // The same list item serves both tabs. It is looked up once, and the switch must change which
    // state object it points at, compared by address.
    QQuickItem* list = view.item(QStringLiteral("iapPlanList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->property("listState").value<QObject*>(), page.storeView()->property("regularList").value<QObject*>());
    view.click(view.item(QStringLiteral("store_tab_1")));
    view.layOut();
    EXPECT_EQ(list->property("listState").value<QObject*>(), page.storeView()->property("vipList").value<QObject*>());
}

} // namespace
} // namespace velmor::app::testing
