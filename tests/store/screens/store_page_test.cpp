// The store page over the store model and the stand-in service: the device count and its
// limits, the vip hint, the checkout (its body, its analytics, the free popup, failures),
// the coupon check with every refusal, the popups and the pending coupon.
#include "tests/store/screens/store_page_fixture.h"

namespace velmor::app::testing {
namespace {

TEST_F(StorePageTest, TheRoutesDeviceCountIsHeldBetweenThePlansLimitsAtTheFirstSelection)
{
    struct Case {
        std::optional<qint64> requested;
        const char* maxExtra;
        qint64 first;
    };
    // The plan has 2 devices. Without a setting 20 extra ones are allowed, so 50 is cut to 22; the
    // unreadable "abc" falls back to the same 22, and "4" gives 2 + 4 = 6. A request for 1 is
    // raised to 2, and no request starts at 2.
    for (const Case& c : {Case{5, nullptr, 5}, Case{50, nullptr, 22}, Case{1, nullptr, 2}, Case{std::nullopt, nullptr, 2},
                          Case{50, "abc", 22}, Case{50, "4", 6}}) {
        SCOPED_TRACE(c.requested.value_or(-1));
        // The settings outlive each page, so a case without the limit has to remove the entry an
        // earlier case may have left.
        if (c.maxExtra)
            m_config[QStringLiteral("max_extra_devices")] = QString::fromLatin1(c.maxExtra);
        else
            m_config.erase(QStringLiteral("max_extra_devices"));
        StoreRouteArgs args;
        args.devices = c.requested;
        StorePageState& page = makePage(args);
        const Plan two = planOf("p2", "regular", 3000, 2);
        page.selectPlan(two);
        EXPECT_EQ(page.devices(), c.first);
        // The route's count is used once: the same plan keeps the count, another resets it.
        page.selectPlan(two);
        EXPECT_EQ(page.devices(), c.first);
        // Moving to another plan takes that plan's own 4 devices, and coming back gives 2 rather
        // than the route's count, which was used up by the first selection.
        page.selectPlan(planOf("p4", "regular", 3000, 4));
        EXPECT_EQ(page.devices(), 4);
        page.selectPlan(two);
        EXPECT_EQ(page.devices(), 2);
    }
}

TEST_F(StorePageTest, TheDeviceButtonsStopAtThePlansDevicesAndTheExtraOnes)
{
    StorePageState& page = makePage();
    // Without a selected plan there is no limit to count up to, so the button is off.
    EXPECT_FALSE(page.plusEnabled());
    page.selectPlan(planOf("p2", "regular", 3000, 2));
    EXPECT_FALSE(page.minusEnabled());
    // Calling the method directly, past the disabled button, must not go below the plan's own 2
    // devices either.
    page.removeDevice();
    EXPECT_EQ(page.devices(), 2);
    // Five presses more than the 20 extra devices allow: the count stops at 2 + 20 = 22 and the
    // rest change nothing.
    for (int i = 0; i < 25; ++i)
        page.addDevice();
    EXPECT_EQ(page.devices(), 22);
    EXPECT_FALSE(page.plusEnabled());
    EXPECT_TRUE(page.minusEnabled());
    EXPECT_EQ(page.devicesLabel(), QStringLiteral("[checkout_device_plural]"));
    // Selecting a one-device plan drops the count from 22 to 1, which switches the label to the
    // singular.
    page.selectPlan(planOf("p1", "regular", 3000, 1));
    EXPECT_EQ(page.devicesLabel(), QStringLiteral("[checkout_device]"));
}

TEST_F(StorePageTest, TheVipHintOffersTheCheapestVipPlanThatCostsNoMore)
{
    // The selected plan costs 30.00 for one device, so three devices come to 90.00, the amount the
    // vip plans are measured against.
    const Plan regular = planOf("r", "regular", 3000, 1);
    // Each entry tests one rule. 91.00 is too dear while 90.50 still passes, so the limit lies
    // somewhat above the exact 90.00. The 10.00 plan is cheapest but runs 90 days instead of 30,
    // and a plan priced 0 is passed over.
    const std::vector<Plan> vips = {planOf("v91", "vip", 9100, 3), planOf("v9050", "vip", 9050, 3),
                                    planOf("v90long", "vip", 1000, 3, 90), planOf("vfree", "vip", 0, 3)};
    struct Case {
        std::optional<Plan> selected;
        qint64 devices;
        std::vector<Plan> vips;
        std::optional<QString> hint;
    };
    // With 2 devices the total is only 60.00, so nothing is offered. The one-device vip plan costs
    // 90.00 per device against 30.00, although the totals are equal. A selected vip plan, a plan
    // with 0 devices, an empty list and no selection give no hint either.
    const Case cases[] = {
        {regular, 3, vips, QStringLiteral("v9050")},
        {regular, 3, {planOf("v91", "vip", 9100, 3)}, std::nullopt},
        {regular, 2, vips, std::nullopt},
        // Per device the vip plan must not be dearer either.
        {regular, 3, {planOf("v1dev", "vip", 9000, 1)}, std::nullopt},
        {planOf("v", "vip", 3000, 1), 3, vips, std::nullopt},
        {planOf("zero", "regular", 3000, 0), 3, vips, std::nullopt},
        {regular, 3, {}, std::nullopt},
        {std::nullopt, 3, vips, std::nullopt},
        // Equal prices: the first in list order.
        {regular, 3, {planOf("a", "vip", 9000, 3), planOf("b", "vip", 9000, 3)}, QStringLiteral("a")},
    };
    for (const Case& c : cases) {
        const std::optional<Plan> hint = recommendedVipPlan(c.selected, c.devices, c.vips);
        EXPECT_EQ(hint ? hint->pid : std::nullopt, c.hint) << (c.selected ? c.selected->pid->toStdString() : "none");
    }

    // The page's hint over the store's vip plans names the plan, its price and its devices.
    StorePageState& page = makePage();
    // Up to here the calculation was tested alone; from here the page takes its vip plans from the
    // store model.
    page.selectPlan(storePlan("101"));
    EXPECT_EQ(page.vipHint(), QString()) << "no vip plan of the fixture lasts as long";
    // The model still holds the plans of the first load, so it is reset and loaded again after the
    // service's list is replaced.
    endpoints().setPlans(Json::array({planJson("r", "regular", 3000, 1), planJson("v9050", "vip", 9050, 3)}));
    m_model->reset();
    ASSERT_EQ(load(QStringLiteral("buy")), CallOutcome::Ran);
    page.selectPlan(storePlan("r"));
    // Two devices come to 60.00, well below 90.50; the next press brings 90.00, which is within
    // the limit.
    page.addDevice();
    EXPECT_EQ(page.vipHint(), QString()) << "two devices cost less than the vip plan";
    page.addDevice();
    // The placeholders appear in sorted order because the fixture's translate sorts them, not
    // because the page passes them that way.
    EXPECT_EQ(page.vipHint(), QStringLiteral("[vip_same_price_recommend]devices=3,name=plan v9050,price=")
                                  + formatPrice(storePlan("v9050")));
}

TEST_F(StorePageTest, TheOrderBodyAndTheBeginCheckoutEvent)
{
    struct Case {
        qint64 link;
        qint64 devices;
        const char* bodyLink;
    };
    // The order's link is the number of extra devices, sent as text: 3 - 1 gives "2" and 2 - 2
    // gives "0". Choosing 1 for a two-device plan would give -1 and is held at "0".
    for (const Case& c : {Case{1, 3, "2"}, Case{2, 1, "0"}, Case{2, 2, "0"}}) {
        const Json body = storeOrderBody(planOf("x", "regular", 1990, c.link), c.devices,
                                         {QStringLiteral("A"), QStringLiteral("B")});
        EXPECT_EQ(body.dump(), Json({{"pid", "x"}, {"currency", nullptr}, {"link", c.bodyLink}, {"coupons", {"A", "B"}}})
                                   .dump());
    }

    // Plan 101: 19.90 for 3 devices, bought for 5 with the coupons A and B.
    StorePageState& page = makePage();
    page.selectPlan(storePlan("101"));
    page.addDevice();
    page.addDevice();
    // Accepted coupons add up on the page. Entering A a second time is accepted again, but it must
    // not go into the order twice.
    for (const char* code : {"A", "B", "A"}) {
        typeCoupon(QString::fromLatin1(code));
        applyCoupon();
        EXPECT_TRUE(page.couponAccepted()) << code;
    }
    EXPECT_EQ(page.appliedCoupons(), (QStringList{QStringLiteral("A"), QStringLiteral("B")})) << "A is kept once";
    pressCheckout();
    EXPECT_EQ(m_chooserShown, 1);
    // Exactly one event, however many coupons were applied before the checkout.
    EXPECT_EQ(m_events, QStringList{QStringLiteral("payment_selected")});
    const auto bodies = bodiesTo(standins::StoreEndpoints::kPayPath);
    ASSERT_EQ(bodies.size(), 1u);
    // Five chosen devices less the plan's own 3.
    EXPECT_EQ(bodies[0]["link"], "2");
    EXPECT_EQ(bodies[0]["method"], "creditcard");
    EXPECT_EQ(bodies[0]["coupons"], Json({"A", "B"}));
    ASSERT_EQ(m_purchases.size(), 1u);
    EXPECT_EQ(m_purchases[0].coupon, QStringLiteral("A,B"));
    ASSERT_EQ(m_purchases[0].items.size(), 1u);
    const auto& item = m_purchases[0].items[0];
    // The variant carries the chosen device count and the second category the plan's own, so 5 and
    // 3 must not be swapped.
    EXPECT_EQ(item.variant, "link-5");
    EXPECT_EQ(item.category2, "link-3");
    EXPECT_EQ(item.category, "regular");
    EXPECT_EQ(item.id, "101");
    // The item keeps the plan's price for its own 3 devices, while the purchase value below is
    // scaled to the 5 chosen: 19.90 * 5 / 3, about 33.17, with no rounding to cents.
    EXPECT_DOUBLE_EQ(item.price, 19.9);
    EXPECT_DOUBLE_EQ(m_purchases[0].value, 19.9 * 5 / 3);
    // The reply goes on to the payment page with the chosen method.
    ASSERT_EQ(m_payments.size(), 1u);
    EXPECT_EQ(m_payments[0].method, QStringLiteral("creditcard"));
    EXPECT_TRUE(m_payments[0].reply.contains("payurl"));
    EXPECT_FALSE(page.busy());
    // Dismissing more often than showing is allowed; what must not happen is a progress dialog
    // that stays open.
    EXPECT_GE(m_progressDismissed, m_progressShown);

    // A plan the service sends without a type or a pid gives an item without a category or
    // an id.
    Json bare = planJson("x", "regular", 1990, 1);
    bare.erase("type");
    bare.erase("pid");
    const engine::plugins::AnalyticsItem untyped = checkoutItem(Plan::fromJson(bare, std::nullopt), 1);
    EXPECT_FALSE(untyped.category.has_value());
    EXPECT_FALSE(untyped.id.has_value());
    EXPECT_EQ(untyped.name, "plan x");
}

TEST_F(StorePageTest, ANothingToPayTotalAsksFirstAndChecksOutFree)
{
    struct Case {
        const char* name;
        bool zeroPricedPlan;
        bool confirmed;
    };
    for (const Case& c : {Case{"coupon to 0", false, true}, Case{"declined", false, false}, Case{"plan at 0", true, true}}) {
        SCOPED_TRACE(c.name);
        // The cases share one service and one set of recordings, so each starts by clearing what
        // it will count.
        m_harness.service().clearRequests();
        m_freeShown = 0;
        m_chooserShown = 0;
        m_failures.clear();
        m_confirmFree = c.confirmed;
        StorePageState& page = makePage();
        if (c.zeroPricedPlan) {
            page.selectPlan(planOf("nothing", "regular", 0, 1));
        } else {
            page.selectPlan(storePlan("101"));
            // This coupon takes the full 19.90 off, so a priced plan reaches the same free path as
            // a plan that costs 0.
            typeCoupon(QStringLiteral("FREEPLAN"));
            applyCoupon();
            ASSERT_TRUE(page.discounted());
            EXPECT_EQ(page.finalPriceText(), QStringLiteral("0.0"));
        }
        pressCheckout();
        // The free confirmation takes the place of the method chooser; a page that showed both
        // would ask twice.
        EXPECT_EQ(m_freeShown, 1);
        EXPECT_EQ(m_chooserShown, 0);
        const auto bodies = bodiesTo(standins::StoreEndpoints::kPayPath);
        // Declining leaves no trace at the service, while confirming sends exactly one order with
        // the method "free".
        ASSERT_EQ(bodies.size(), c.confirmed ? 1u : 0u);
        if (c.confirmed) {
            EXPECT_EQ(bodies[0]["method"], "free");
        }
        // The stand-in has no plan "nothing": the refusal is the checkout's failure.
        EXPECT_EQ(m_failures, c.zeroPricedPlan ? QStringList{QStringLiteral("[plan_not_found]")} : QStringList{});
        EXPECT_FALSE(page.busy());
    }
}

TEST_F(StorePageTest, ACheckoutWhosePageClosesWhileItsOrderIsOutStillEndsItsProgressAndShowsNoFailure)
{
    // The first method is accepted and the second refused, so the closed page is tested with a
    // good answer and with one that would otherwise show a failure.
    for (const char* method : {"creditcard", "brokenpay"}) {
        SCOPED_TRACE(method);
        m_harness.service().clearRequests();
        m_failures.clear();
        m_progressShown = m_progressDismissed = 0;
        StorePageState& page = makePage();
        page.selectPlan(storePlan("101"));
        // The task is not awaited yet. The page must be busy as soon as the call returns, which
        // proves the checkout had begun before the page is disposed.
        auto paying = page.checkout(QString::fromLatin1(method));
        ASSERT_TRUE(page.busy());
        // Only disposes the page. The object stays alive in m_state, so the running coroutine can
        // still finish on it.
        page.dispose();
        runTask(std::move(paying), std::chrono::seconds(15));
        // The order went out all the same; only the page's dialogs stop.
        EXPECT_EQ(bodiesTo(standins::StoreEndpoints::kPayPath).size(), 1u);
        EXPECT_TRUE(m_failures.isEmpty());
        // Progress shown before the closing still has to be dismissed, or it would be left on
        // screen without its page.
        EXPECT_EQ(m_progressShown, 1);
        EXPECT_GE(m_progressDismissed, 1);
    }
}

TEST_F(StorePageTest, AHostilePayAnswerEndsTheCheckoutWithOneFailureAndNoPaymentPage)
{
    standins::FixedReply html;
    html.body = "<html><body>moved</body></html>";
    html.contentType = "text/html";
    html.path = standins::StoreEndpoints::kPayPath;
    standins::FixedReply noData;
    noData.body = R"({"status":"ok"})";
    noData.path = standins::StoreEndpoints::kPayPath;
    // The lambdas build a scenario in place and are called at once, so capturing the local replies
    // by reference does not outlive them.
    const struct {
        const char* name;
        standins::Scenario scenario;
    } cases[] = {
        {"garbage", [] { standins::Scenario s; s.fault = standins::Scenario::Fault::Garbage; return s; }()},
        {"reset", [] { standins::Scenario s; s.fault = standins::Scenario::Fault::Reset; return s; }()},
        {"html", [&html] { standins::Scenario s; s.fixedReply = html; return s; }()},
        {"no data", [&noData] { standins::Scenario s; s.fixedReply = noData; return s; }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_failures.clear();
        m_payments.clear();
        m_progressShown = m_progressDismissed = 0;
        StorePageState& page = makePage();
        page.selectPlan(storePlan("101"));
        // The fault is switched on only around the checkout. The plans were loaded earlier and are
        // not touched by it, and the default scenario is put back before the next case.
        m_harness.service().setScenario(m_port, c.scenario);
        checkout(QStringLiteral("creditcard"));
        m_harness.service().setScenario(m_port, standins::Scenario{});
        EXPECT_FALSE(page.busy());
        // The page must be ready for another try, not merely idle.
        EXPECT_TRUE(page.canCheckout());
        EXPECT_EQ(m_progressShown, 1);
        EXPECT_GE(m_progressDismissed, 1);
        EXPECT_LE(m_failures.size(), 1);
        // The sum counts both outcomes: a failure message or an opened payment, but never both and
        // never neither.
        EXPECT_EQ(m_failures.size() + static_cast<qsizetype>(m_payments.size()), 1) << "one outcome, said once";
        // When an answer does lead to the payment page, what is handed on has to be a JSON object.
        for (const Payment& payment : m_payments)
            EXPECT_TRUE(payment.reply.is_object());
    }
}

TEST_F(StorePageTest, AFailedOrAnUnsentCheckoutClosesItsProgressAndLeavesBusy)
{
    // The service refuses the method.
    StorePageState& page = makePage();
    page.selectPlan(storePlan("101"));
    // Calling checkout() directly skips the chooser, so a method the service refuses can be sent.
    checkout(QStringLiteral("brokenpay"));
    EXPECT_EQ(m_failures, QStringList{QStringLiteral("[payment_gateway_error]")});
    EXPECT_TRUE(m_payments.empty());
    EXPECT_FALSE(page.busy());
    EXPECT_EQ(m_progressShown, 1);
    EXPECT_GE(m_progressDismissed, 1);

    // The model sends nothing (it has no account model to pay with): no dialog stays.
    makeModel(false);
    // The replaced model starts without plans, so storePlan() needs this load first.
    ASSERT_EQ(load(QStringLiteral("buy")), CallOutcome::Ran);
    // The refused checkout above already counted one progress dialog; without clearing, the checks
    // below would pass or fail on its account.
    m_progressShown = m_progressDismissed = 0;
    StorePageState& unsent = makePage();
    unsent.selectPlan(storePlan("101"));
    checkout(QStringLiteral("creditcard"));
    EXPECT_EQ(m_progressShown, 1);
    EXPECT_GE(m_progressDismissed, 1);
    EXPECT_FALSE(unsent.busy());

    // A plan without devices of its own has no total and cannot be checked out.
    m_harness.service().clearRequests();
    // A total is the price times the chosen devices divided by the plan's own, which has no value
    // when the plan's own count is 0.
    StorePageState& deviceless = makePage();
    deviceless.selectPlan(planOf("zero", "regular", 3000, 0));
    EXPECT_FALSE(deviceless.hasTotal());
    EXPECT_FALSE(deviceless.canCheckout());
    EXPECT_EQ(deviceless.fullTotal(), QString());
    // Tries the button's path and then the direct call, because both must refuse a plan without a
    // total before anything is sent.
    pressCheckout();
    checkout(QStringLiteral("creditcard"));
    EXPECT_TRUE(bodiesTo(standins::StoreEndpoints::kPayPath).empty());
    EXPECT_EQ(m_chooserShown, 0);
}

TEST_F(StorePageTest, SignedOutTheCheckoutAndTheCouponAskForAnAccountAndSendNothing)
{
    // The session is removed before the page is made, so the page never sees a signed-in user.
    h.model().setSession(std::nullopt);
    StorePageState& page = makePage();
    page.selectPlan(storePlan("101"));
    typeCoupon(QStringLiteral("SAVE5"));
    applyCoupon();
    pressCheckout();
    checkout(QStringLiteral("creditcard"));
    // One request each from the coupon, the button and the direct checkout. The fixture's answer
    // signs nobody in, so the second and third find the user still signed out.
    EXPECT_EQ(m_accountAsked, 3);
    EXPECT_EQ(m_chooserShown, 0);
    EXPECT_TRUE(bodiesTo(standins::StoreEndpoints::kPayPath).empty());
    EXPECT_TRUE(bodiesTo(standins::StoreEndpoints::kCouponValidatePath).empty());
}

TEST_F(StorePageTest, CouponResultsAsTheyAreShown)
{
    struct Case {
        const char* name;
        std::optional<Json> result;
        bool accepted;
        bool discounted;
        const char* finalPrice;
        bool extraTime;
        const char* finalDays;
        const char* error;
    };
    // 4320 minutes make 3 days. A discount shows the final price it was sent, 1490 as 14.9, or 0.0
    // when none came. An amount only in usd leaves the rmb plan accepted but not discounted. The
    // error text keeps its initial key, without brackets, until a result brings its own, even on
    // an accepted coupon.
    const Case cases[] = {
        {"extra time", Json{{"extra_time", 1}, {"final_time", 4320}}, true, false, "", true, "3", "invalid_coupon"},
        {"discount", Json{{"discount_amounts", {{"rmb", 500}}}, {"final_prices", {{"rmb", 1490}}}}, true, true, "14.9", false,
         "", "invalid_coupon"},
        {"discount without a final price", Json{{"discount_amounts", {{"rmb", 500}}}}, true, true, "0.0", false, "",
         "invalid_coupon"},
        {"no discount in this currency", Json{{"discount_amounts", {{"usd", 500}}}, {"final_prices", {{"usd", 1}}}}, true,
         false, "", false, "", "invalid_coupon"},
        {"an error", Json{{"error", "[usage_limit_reached_coupon]"}}, false, false, "", false, "",
         "[usage_limit_reached_coupon]"},
        {"refused coupons keep the last error", Json{{"invalid_coupons", Json::array()}}, false, false, "", false, "",
         "invalid_coupon"},
        {"no result", std::nullopt, false, false, "", false, "", "invalid_coupon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new page for each case, because an error or an accepted coupon would otherwise carry
        // over into the next.
        StorePageState& page = makePage();
        page.selectPlan(storePlan("101"));
        typeCoupon(QStringLiteral("CODE"));
        // Feeds the result in directly, without the service, so shapes it might seldom send can be
        // tested too.
        page.applyCouponResult(c.result);
        EXPECT_TRUE(page.couponValidated());
        EXPECT_EQ(page.couponAccepted(), c.accepted);
        EXPECT_EQ(page.couponRejected(), !c.accepted);
        EXPECT_EQ(page.discounted(), c.discounted);
        EXPECT_EQ(page.finalPriceText(), QString::fromLatin1(c.finalPrice));
        EXPECT_EQ(page.extraTime(), c.extraTime);
        EXPECT_EQ(page.finalDaysText(), QString::fromLatin1(c.finalDays));
        EXPECT_EQ(page.couponErrorText(), QString::fromUtf8(c.error));
        // The result does not name the coupon; the code comes from the text field, and only when
        // it was accepted.
        EXPECT_EQ(page.appliedCoupons(), c.accepted ? QStringList{QStringLiteral("CODE")} : QStringList{});
        EXPECT_FALSE(page.busy());
    }
}

TEST_F(StorePageTest, TheServicesRefusalsBecomeTheCouponsError)
{
    // The placeholder is filled with the colon as well as the amount, so the expected text is
    // "[minimum]" followed by ": " and the formatted number.
    const QString minimum = QStringLiteral("[minimum]: ") + formatCurrency(100, QStringLiteral("rmb"));
    struct Case {
        const char* code;
        QString error;
    };
    const Case cases[] = {
        {"SLEEPING", QStringLiteral("[inactive_coupon]")},
        {"EARLY", QStringLiteral("[not_yet_valid_coupon]")},
        {"USEDUP", QStringLiteral("[usage_limit_reached_coupon]")},
        {"MINE", QStringLiteral("[usage_limit_reached_user]")},
        {"WELCOME", QStringLiteral("[not_first_time_buyer_coupon]")},
        {"PAIDONLY", QStringLiteral("[not_paid_user_coupon]")},
        {"BIGORDER", minimum},
        {"ODDITY", QStringLiteral("[invalid_coupon]")},
        {"NOSUCHCODE", QStringLiteral("[invalid_coupon]")},
    };
    StorePageState& page = makePage();
    page.selectPlan(storePlan("101"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        typeCoupon(QString::fromLatin1(c.code));
        applyCoupon();
        EXPECT_TRUE(page.couponRejected());
        EXPECT_EQ(page.couponErrorText(), c.error);
        EXPECT_TRUE(page.appliedCoupons().isEmpty());
        // All the codes run on one page, so the rejection is cleared to make sure the next error
        // comes from the next code.
        page.resetCoupon();
    }
    // Since the colon belongs to the filled-in part, leaving out the amount leaves no dangling ":
    // " behind.
    EXPECT_EQ(couponRefusalMessage(QStringLiteral("below minimum order amount"), Json::object(), Json::object()),
              QStringLiteral("[minimum]"))
        << "without the number the placeholder is empty";

    // An unknown plan is the service's "not found pid"; on the legacy family too.
    useApiKind(QStringLiteral("1"));
    // A plan built by hand can be selected on the page although the service does not know it.
    page.selectPlan(planOf("gone", "regular", 100, 1));
    typeCoupon(QStringLiteral("SAVE5"));
    applyCoupon();
    EXPECT_EQ(page.couponErrorText(), QStringLiteral("[plan_not_found]"));
    // The single request on the legacy path shows that the switch of the api kind reached the
    // page's coupon check.
    EXPECT_EQ(bodiesTo(standins::StoreEndpoints::kLegacyCouponValidatePath).size(), 1u);
}

TEST_F(StorePageTest, AnAcceptedCouponFollowsTheDevicesAndThePlan)
{
    StorePageState& page = makePage();
    page.selectPlan(storePlan("101"));
    typeCoupon(QStringLiteral("SAVE5"));
    applyCoupon();
    ASSERT_TRUE(page.couponAccepted());
    // 19.90 less 5.00.
    EXPECT_EQ(page.finalPriceText(), QStringLiteral("14.9"));
    EXPECT_EQ(page.discountedTotal(), formatPrice(storePlan("101"), 14.9));

    page.addDevice();
    // Changing the devices starts a new check by itself, with no call to applyCoupon(), so the
    // test waits for the second request.
    ASSERT_TRUE(waitFor([this] { return bodiesTo(standins::StoreEndpoints::kCouponValidatePath).size() == 2; }));
    const auto bodies = bodiesTo(standins::StoreEndpoints::kCouponValidatePath);
    // The first check was for the plan's own 3 devices, the second for one more; a stale link
    // would price the coupon for the wrong total.
    EXPECT_EQ(bodies[0]["link"], "0");
    EXPECT_EQ(bodies[1]["link"], "1");
    EXPECT_EQ(bodies[1]["coupons"], Json({"SAVE5"}));
    EXPECT_EQ(bodies[1]["token"], kRegularToken);
    // The request is recorded before its answer has been handled, so the price may be read only
    // once the page is no longer busy.
    ASSERT_TRUE(waitFor([&page] { return !page.busy(); }));
    // 19.90 for 4 of its 3 devices (26.53, the total the page shows), less 5.00.
    EXPECT_EQ(page.finalPriceText(), QStringLiteral("21.53"));
    EXPECT_EQ(page.fullTotal(), formatPrice(storePlan("101"), 26.53));

    page.selectPlan(storePlan("102"));
    // Choosing another plan also repeats the check, now with the new plan's pid.
    ASSERT_TRUE(waitFor([this] { return bodiesTo(standins::StoreEndpoints::kCouponValidatePath).size() == 3; }));
    EXPECT_EQ(bodiesTo(standins::StoreEndpoints::kCouponValidatePath)[2]["pid"], "102");
    ASSERT_TRUE(waitFor([&page] { return !page.busy(); }));

    // Extra time shows the days after the coupon beside the plan's own.
    page.removeCoupon();
    EXPECT_FALSE(page.couponExpanded());
    EXPECT_EQ(page.couponText().text(), QString());
    typeCoupon(QStringLiteral("MORETIME"));
    applyCoupon();
    EXPECT_TRUE(page.extraTime());
    // The stored time is in minutes, so dividing by 1440 gives days; this coupon adds 3 of them,
    // while the plan's own length stays unchanged beside it.
    EXPECT_EQ(page.finalDaysText(), QString::number(storePlan("102").time / 1440 + 3));
    EXPECT_EQ(page.planDays(), QString::number(storePlan("102").time / 1440));
}

TEST_F(StorePageTest, AnEmptyFieldOrAnEndedSessionSendsNothingAndLeavesNoBusyPage)
{
    StorePageState& page = makePage();
    page.selectPlan(storePlan("101"));
    // Nothing has been typed yet, so the page rejects the coupon itself. Its error is the plain
    // key, without the brackets of a translated text.
    applyCoupon();
    EXPECT_TRUE(page.couponRejected());
    EXPECT_EQ(page.couponErrorText(), QStringLiteral("required_field_empty"));
    EXPECT_TRUE(bodiesTo(standins::StoreEndpoints::kCouponValidatePath).empty());
    EXPECT_FALSE(page.busy());

    // A token the service no longer knows: the session ends and no result comes back.
    h.signInAs("standin-unknown-token", kRegularUid);
    // Clears the rejection of the empty field; otherwise the rejected state checked below could be
    // left over from it.
    page.resetCoupon();
    typeCoupon(QStringLiteral("SAVE5"));
    applyCoupon();
    // This time the request does go out, and it is the missing result that has to end in a
    // rejection and an idle page.
    EXPECT_EQ(bodiesTo(standins::StoreEndpoints::kCouponValidatePath).size(), 1u);
    EXPECT_FALSE(page.busy());
    EXPECT_TRUE(page.couponRejected());
    EXPECT_FALSE(page.couponAccepted());
    EXPECT_GE(m_progressDismissed, m_progressShown);
}

TEST_F(StorePageTest, TheComparisonPopupShowsUpToTheLimitAndNeverAfterNotShowAgain)
{
    StorePageState& page = makePage();
    // Five round trips between the tabs against a limit of 3: the popup stops after the third, and
    // the stored count stops with it.
    for (int i = 0; i < 5; ++i) {
        runTask(page.onTabTapped(1));
        runTask(page.onTabTapped(0));
    }
    EXPECT_EQ(m_comparisonShown, 3);
    EXPECT_EQ(m_preferences->getInt(QString::fromLatin1(kPlanDiffPopupCountKey)), 3);

    // Ticked once: the count goes to the limit at once.
    runTask(m_preferences->remove(QString::fromLatin1(kPlanDiffPopupCountKey)));
    m_comparisonShown = 0;
    m_tickNotShowAgain = true;
    StorePageState& ticked = makePage();
    ticked.start();
    settle();
    for (int i = 0; i < 3; ++i)
        runTask(ticked.onTabTapped(1));
    // The first tap shows the popup and its tick raises the stored count straight to the limit of
    // 3, so the other two taps show nothing.
    EXPECT_EQ(m_comparisonShown, 1);
    EXPECT_TRUE(ticked.notShowAgain());
    EXPECT_EQ(m_preferences->getInt(QString::fromLatin1(kPlanDiffPopupCountKey)), 3);
    // A box that reports nothing keeps the value.
    ticked.setNotShowAgain(std::nullopt);
    EXPECT_TRUE(ticked.notShowAgain());
}

TEST_F(StorePageTest, TheRoutesCouponIsCheckedOnceTheShopPopupHasClosed)
{
    StoreRouteArgs args;
    args.coupon = QStringLiteral("SAVE5");
    StorePageState& page = makePage(args);
    page.start();
    // The tour call is the sign that start() has got under way, so the plan is not selected too
    // early.
    ASSERT_TRUE(waitFor([this] { return m_tours == QStringList{QStringLiteral("store")}; }));
    // Selecting a plan normally sets off a waiting coupon; while the popup is open it must neither
    // send the coupon nor open its field.
    page.selectPlan(storePlan("101"));
    settle();
    EXPECT_TRUE(bodiesTo(standins::StoreEndpoints::kCouponValidatePath).empty()) << "the popup is still open";
    EXPECT_FALSE(page.couponExpanded());

    // Resumes the waiting popup task, which then calls the page's applyPendingCoupon() through the
    // host.
    m_shopPopupClosed.complete(true);
    ASSERT_TRUE(waitFor([&page] { return page.couponAccepted(); }));
    EXPECT_TRUE(page.couponExpanded());
    EXPECT_EQ(page.couponText().text(), QStringLiteral("SAVE5"));
    // The coupon is given up once it has been used, so a later selection does not bring it back,
    // and one request is enough for it.
    EXPECT_EQ(page.pendingCoupon(), std::nullopt);
    EXPECT_EQ(bodiesTo(standins::StoreEndpoints::kCouponValidatePath).size(), 1u);

    // Without a plan yet the coupon waits in the field for the first selection.
    StorePageState& early = makePage(args);
    // Called directly, as the popup would on closing, but before any plan is selected: the coupon
    // has to stay pending instead of being dropped.
    early.applyPendingCoupon();
    settle();
    EXPECT_EQ(early.pendingCoupon(), QStringLiteral("SAVE5"));
    // The selection alone starts the check; no further call is made for the coupon.
    early.selectPlan(storePlan("102"));
    ASSERT_TRUE(waitFor([&early] { return early.couponAccepted(); }));
}

TEST_F(StorePageTest, AStoreBuildShowsThePurchaseViewInPlaceOfThePlanLists)
{
    struct Case {
        bool storeBuild;
        std::optional<bool> showIAP;
        bool purchaseView;
    };
    // The purchase view needs a store build, and showIAP can only turn it off: false hides it
    // there, while true does not bring it to another build.
    for (const Case& c : {Case{false, std::nullopt, false}, Case{true, std::nullopt, true}, Case{true, false, false},
                          Case{false, true, false}}) {
        SCOPED_TRACE(QStringLiteral("store build %1, showIAP %2").arg(c.storeBuild).arg(c.showIAP.value_or(-1)).toStdString());
        StorePageState::Dependencies deps = dependencies();
        // The flag is copied into the callback, so the page does not depend on the loop's case.
        deps.isStoreBuild = [store = c.storeBuild] { return store; };
        StoreRouteArgs args;
        args.showIAP = c.showIAP;
        StorePageState& page = makePage(args, std::move(deps));
        EXPECT_EQ(page.showsStoreView(), c.purchaseView);
        // The view and the two lists exclude each other: whichever is not shown must not exist,
        // rather than be merely hidden.
        EXPECT_EQ(page.storeView() != nullptr, c.purchaseView);
        EXPECT_EQ(page.regularList() == nullptr, c.purchaseView);
        EXPECT_EQ(page.vipList() == nullptr, c.purchaseView);
    }
}

} // namespace
} // namespace velmor::app::testing
