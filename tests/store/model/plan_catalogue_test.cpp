// The plan catalogue against the stand-in: the method a load asks for, when a load sends
// nothing, the split and order of the plans, which plan takes which store product, and a
// language change during the request.
#include "standins/service/upgrade_quote.h"
#include "tests/store/model/store_model_fixture.h"

#include "app/store/model/plan_catalogue.h"
#include "app/shell/views/message_dialog.h"

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

engine::plugins::StoreProductDetails product(const char* id, double price)
{
    engine::plugins::StoreProductDetails details;
    details.id = QString::fromLatin1(id);
    details.title = QStringLiteral("Store ") + details.id;
    // QString::number drops trailing zeros, so 5.99 reads US$5.99 and 10.0 would read US$10.
    details.priceText = QStringLiteral("US$") + QString::number(price);
    details.rawPrice = price;
    details.currencyCode = QStringLiteral("USD");
    details.currencySymbol = QStringLiteral("$");
    return details;
}

// Json::parse throws on a body that is no JSON, so a malformed request fails the test before any
// field is compared.
Json sentBody(const standins::RecordedRequest& request)
{
    return Json::parse(request.body);
}

TEST_F(StoreModelTest, EachMethodLoadsWhatItNamesAndAnyOtherLoadsBuy)
{
    struct Case {
        const char* method;
        const char* sent;
        const char* loaded;
    };
    // "vip" goes out as "buy", which brings regular and vip plans but no points. The empty method
    // goes out empty and brings all six. The ids handed on run points, regular, vip, whatever was
    // asked.
    const Case cases[] = {
        {"vip", "buy", "102,101,201,202"},
        {"buy", "buy", "102,101,201,202"},
        {"point", "point", "302,301"},
        {"", "", "302,301,102,101,201,202"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // Without this the second case would also count the first case's request, and the size
        // check of 1 would fail.
        m_harness.service().clearRequests();
        makeModel();
        m_api->resetFetchState();
        EXPECT_EQ(load(QString::fromLatin1(c.method)), CallOutcome::Ran);
        const auto sent = requestsTo(standins::StoreEndpoints::kPlansPath);
        // An assertion that stops the test, since sent[0] on an empty list would be out of range.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sentBody(sent[0])["method"], c.sent);
        EXPECT_EQ(m_loaded, QStringList{QString::fromLatin1(c.loaded)});
        EXPECT_EQ(m_notifications->count(), 1);
        EXPECT_FALSE(m_model->loading());
    }
}

TEST_F(StoreModelTest, PlansAreSplitSortedAndReadAsSent)
{
    ASSERT_EQ(load(QStringLiteral("")), CallOutcome::Ran);
    EXPECT_EQ(pidsOf(m_model->regularPlans()), (QStringList{"102", "101"}));
    EXPECT_EQ(pidsOf(m_model->vipPlans()), (QStringList{"201", "202"}));
    EXPECT_EQ(pidsOf(m_model->pointPlans()), (QStringList{"302", "301"}));
    // Index 1 is plan 101, because the sort puts 102 ahead of it.
    EXPECT_EQ(m_model->regularPlans()[1].rmb, 1990);
    EXPECT_EQ(m_model->regularPlans()[1].bonusTime, 1440);
    // The raw reply is kept whole beside the lists: two regular, two vip and two point plans make
    // six.
    EXPECT_EQ(m_model->lastPriceReply()["prices"].size(), 6u);
    // Every plan the demo sells reads as a plan that can be bought: a price, a length and
    // devices, the price the stand-in charges for it.
    for (const std::vector<Plan>* list : {&m_model->regularPlans(), &m_model->vipPlans()}) {
        for (const Plan& plan : *list) {
            SCOPED_TRACE(plan.pid.value_or(QString()).toStdString());
            EXPECT_GT(plan.rmb, 0);
            EXPECT_GT(plan.time, 0);
            EXPECT_GT(plan.link, 0);
            const std::optional<Json> sold = endpoints().plan(plan.pid.value_or(QString()).toStdString());
            ASSERT_TRUE(sold.has_value());
            EXPECT_EQ(standins::planTotalFor(*sold, plan.link), plan.rmb);
        }
    }

    // A plan whose price comes as an object and not as its text keeps the defaults.
    Json objectPrice = *endpoints().plan("202");
    objectPrice["price"] = Json{{"rmb", 29900}};
    // Replaces the six plans served until now. The reload must then leave a single vip plan, which
    // shows that a load rebuilds the lists and does not append to them.
    endpoints().setPlans(Json::array({objectPrice}));
    ASSERT_EQ(load(QStringLiteral("")), CallOutcome::Ran);
    ASSERT_EQ(m_model->vipPlans().size(), 1u);
    EXPECT_EQ(m_model->vipPlans()[0].rmb, 0);
    // The length is lost along with the price: 202 had a time above 0 in the loop above and now
    // reads 0.
    EXPECT_EQ(m_model->vipPlans()[0].time, 0);
}

TEST_F(StoreModelTest, OrderByWeightThenRmbThenPidAsAWholeNumber)
{
    struct Case {
        const char* name;
        // weight, rmb, pid for each plan, in the order the service sends them.
        std::vector<std::tuple<const char*, int, const char*>> plans;
        QStringList order;
    };
    // In the first case weight 5 goes ahead of weight 10, and within weight 10 rmb 1990 goes ahead
    // of 990, giving 3, 2, 1. For pids the larger number leads: 12 before 9, where a comparison as
    // text would put 9 first. "abc" counts as 0 and falls behind 1. In the last case x, y and 0
    // all count as 0, so only a stable sort keeps them as sent.
    const std::vector<Case> cases = {
        {"weight then rmb", {{"10", 990, "1"}, {"10", 1990, "2"}, {"5", 990, "3"}}, {"3", "2", "1"}},
        {"pids as numbers", {{"10", 990, "9"}, {"10", 990, "12"}}, {"12", "9"}},
        {"a pid that is no number counts as 0", {{"10", 990, "abc"}, {"10", 990, "1"}}, {"1", "abc"}},
        {"equal plans keep their order", {{"10", 990, "x"}, {"10", 990, "y"}, {"10", 990, "0"}}, {"x", "y", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json prices = Json::array();
        for (const auto& [weight, rmb, pid] : c.plans) {
            // The price is built as text holding JSON, such as {"rmb": 990}, because a price sent
            // as an object would leave rmb at its default and the second sort key would be equal
            // for all plans.
            prices.push_back({{"id", pid},
                              {"pid", pid},
                              {"type", "regular"},
                              {"weight", weight},
                              {"price", "{\"rmb\": " + std::to_string(rmb) + "}"}});
        }
        endpoints().setPlans(prices);
        m_api->resetFetchState();
        ASSERT_EQ(load(QStringLiteral("buy")), CallOutcome::Ran);
        EXPECT_EQ(pidsOf(m_model->regularPlans()), c.order);
    }
}

// The first task is held without being awaited, so the second load meets it halfway. This relies
// on loadPlans setting its mark as soon as it is called, which the loading() check confirms.
TEST_F(StoreModelTest, ASecondLoadWhileTheFirstIsOutSendsNothing)
{
    int firstErrors = 0;
    // The error callback holds firstErrors by reference, so the task has to finish before this
    // scope ends; runTask below sees to that.
    auto first = m_model->loadPlans(QStringLiteral("buy"), QString::fromLatin1(kRegularToken),
                                    [&firstErrors](std::exception_ptr) { ++firstErrors; });
    EXPECT_TRUE(m_model->loading());
    // Another language does not matter: the mark is the method's.
    m_language = QStringLiteral("zh_hans");
    // "vip" is sent as "buy", so it meets the mark the first load holds although the two names
    // differ.
    EXPECT_EQ(load(QStringLiteral("vip")), CallOutcome::NotRun);
    m_language = QStringLiteral("en");
    EXPECT_EQ(runTask(std::move(first), 15s), CallOutcome::Ran);
    EXPECT_EQ(firstErrors, 0);
    EXPECT_EQ(endpoints().plansRequests(), 1);
    // Another method is not held up.
    EXPECT_EQ(load(QStringLiteral("point")), CallOutcome::Ran);
    EXPECT_EQ(endpoints().plansRequests(), 2);
}

TEST_F(StoreModelTest, AMaximumAgeSkipsAYoungLoadAndReloadsAnOldOne)
{
    ASSERT_EQ(load(QStringLiteral("buy"), QString::fromLatin1(kRegularToken), 10s), CallOutcome::Ran);
    m_clock.advance(5s);
    EXPECT_EQ(load(QStringLiteral("buy"), QString::fromLatin1(kRegularToken), 10s), CallOutcome::NotRun);
    EXPECT_TRUE(m_loaded.isEmpty()) << "nothing is handed on for a load that did not run";
    EXPECT_EQ(endpoints().plansRequests(), 1);
    // The age is now 5 + 6 = 11 seconds, past the limit of 10. The skipped load in between did not
    // renew the fetch time, or the age would be only 6.
    m_clock.advance(6s);
    EXPECT_EQ(load(QStringLiteral("buy"), QString::fromLatin1(kRegularToken), 10s), CallOutcome::Ran);
    EXPECT_EQ(endpoints().plansRequests(), 2);
    // Without a maximum age a fetched method is always loaded again; another language is
    // loaded whatever the age.
    EXPECT_EQ(load(QStringLiteral("buy")), CallOutcome::Ran);
    m_language = QStringLiteral("zh_hans");
    EXPECT_EQ(load(QStringLiteral("buy"), QString::fromLatin1(kRegularToken), 10s), CallOutcome::Ran);
    // Two requests from before, one for the load without a maximum age and one for the other
    // language make four.
    EXPECT_EQ(endpoints().plansRequests(), 4);
}

TEST_F(StoreModelTest, AStoreProductGoesToOnePlanVipPlansFirst)
{
    m_store->products = {product("velmor.shared.quarter", 9.99), product("velmor.regular.quarter", 6.99),
                         product("velmor.regular.month", 2.99), product("velmor.vip.month", 5.99)};
    ASSERT_EQ(load(QStringLiteral("buy")), CallOutcome::Ran);
    ASSERT_EQ(m_store->queries.size(), 1u);
    // The shared product is listed by two plans but asked for once, and the ids of all plans go
    // out in a single query.
    EXPECT_EQ(m_store->queries[0], (QStringList{"velmor.regular.month", "velmor.shared.quarter",
                                                "velmor.regular.quarter", "velmor.vip.month"}));
    // A plan without a product gives an empty id, so a missing match shows as a failed comparison
    // and not as a crash.
    const auto productOf = [](const Plan& plan) { return plan.storeProduct ? plan.storeProduct->id : QString(); };
    // The vip plan lists the shared product first and takes it; the regular plan that also
    // lists it gets its next one.
    EXPECT_EQ(productOf(m_model->vipPlans()[0]), "velmor.shared.quarter");
    EXPECT_EQ(productOf(m_model->regularPlans()[0]), "velmor.regular.quarter");
    EXPECT_EQ(productOf(m_model->regularPlans()[1]), "velmor.regular.month");
    // The price text is no longer the store's US$9.99: attaching a product puts the plan's own
    // price text in its place.
    EXPECT_EQ(m_model->vipPlans()[0].storeProduct->priceText, "{\"rmb\": 3990, \"usd\": 999}");
    const StoreProductEntry* shared = m_model->storeProduct(QStringLiteral("velmor.shared.quarter"));
    ASSERT_TRUE(shared);
    ASSERT_TRUE(shared->plan);
    EXPECT_EQ(shared->plan->pid, "201");
    // A product no plan took is kept without a plan.
    const StoreProductEntry* vipMonth = m_model->storeProduct(QStringLiteral("velmor.vip.month"));
    // Plan 201 would take this product if it were the only one, as the query error test shows.
    // Here it already holds the shared one, and a plan keeps a single product.
    ASSERT_TRUE(vipMonth);
    EXPECT_FALSE(vipMonth->plan);
    EXPECT_EQ(m_model->storeAvailable(), true);
}

TEST_F(StoreModelTest, TheStoreIsAskedOnlyWithATokenOrWhenProductsAreWanted)
{
    m_store->products = {product("velmor.vip.month", 5.99)};
    struct Case {
        const char* name;
        const char* token;
        bool withProducts;
        int availabilityQuestions;
        std::size_t queries;
    };
    // Wanting products without a token leads only to the availability question; the product query
    // itself needs the token. With neither, the store is left alone.
    const Case cases[] = {
        {"no token", "", false, 0, 0},
        {"no token, products wanted", "", true, 1, 0},
        {"a token", kRegularToken, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *m_store = fakes::FakeStorePurchases{};
        // The fresh fake starts without products, so the list has to be filled again for each
        // case.
        m_store->products = {product("velmor.vip.month", 5.99)};
        // The store's answer is remembered by the model, so a case that reused the last model
        // would count no question.
        makeModel();
        ASSERT_EQ(load(QStringLiteral("buy"), QString::fromLatin1(c.token), std::nullopt, c.withProducts),
                  CallOutcome::Ran);
        EXPECT_EQ(m_store->availabilityQuestions, c.availabilityQuestions);
        EXPECT_EQ(m_store->queries.size(), c.queries);
        // The fake offers one product, so the number of entries equals the number of queries: 0
        // without a query, 1 after one.
        EXPECT_EQ(m_model->storeProducts().size(), c.queries);
        // Asked once per model, however often it loads.
        ASSERT_EQ(load(QStringLiteral("buy"), QString::fromLatin1(c.token), std::nullopt, c.withProducts),
                  CallOutcome::Ran);
        EXPECT_EQ(m_store->availabilityQuestions, c.availabilityQuestions);
    }
}

TEST_F(StoreModelTest, AnUnavailableStoreIsNotQueried)
{
    m_store->available = false;
    // The load still counts as run: the plans come from the service, and a missing store only
    // leaves them without products.
    ASSERT_EQ(load(QStringLiteral("buy")), CallOutcome::Ran);
    EXPECT_EQ(m_model->storeAvailable(), false);
    EXPECT_TRUE(m_store->queries.empty());
    EXPECT_EQ(m_notifications->count(), 1);
}

TEST_F(StoreModelTest, AProductQueryErrorIsShownAndWhatCameBackIsAttached)
{
    mountHomePage();
    m_store->products = {product("velmor.vip.month", 5.99)};
    // The fake gives back the error and the product in the same answer, so the test covers a
    // partly successful query.
    m_store->queryError = engine::plugins::StoreError{QStringLiteral("network"), QStringLiteral("store offline")};
    ASSERT_EQ(load(QStringLiteral("buy")), CallOutcome::Ran);
    settle();
    auto* dialog = topDialogState<MessageDialogState>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), "[iap_store_products_error]");
    // Only the second text of the error reaches the message; "network" is not among the lines.
    EXPECT_EQ(dialog->messageLines(), QStringList{"store offline"});
    ASSERT_TRUE(m_model->vipPlans()[0].storeProduct);
    EXPECT_EQ(m_model->vipPlans()[0].storeProduct->id, "velmor.vip.month");
    EXPECT_EQ(m_notifications->count(), 1);
}

TEST_F(StoreModelTest, ALanguageChangeDuringTheRequestLoadsAgainAndNotifiesOnce)
{
    // The language changes once the service has seen the first request.
    m_api->context().language = [this] {
        // The first request is built while the count is 0 and carries "en". Once it has been
        // received the language reads "zh_hans", which no longer fits, so a second request
        // follows. After that the language stays put and the loop ends at two.
        return endpoints().plansRequests() > 0 ? QStringLiteral("zh_hans") : QStringLiteral("en");
    };
    ASSERT_EQ(load(QStringLiteral("buy")), CallOutcome::Ran);
    const auto sent = requestsTo(standins::StoreEndpoints::kPlansPath);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sentBody(sent[0])["lang"], "en");
    EXPECT_EQ(sentBody(sent[1])["lang"], "zh_hans");
    EXPECT_EQ(m_notifications->count(), 1);
    // Each reply is handed on to the caller, yet listeners hear of the change once, after the
    // last.
    EXPECT_EQ(m_loaded.size(), 2);
    // Both languages are fresh now.
    EXPECT_FALSE(m_api->isStale(QStringLiteral("plans"), QStringLiteral("buy"), false, 1h, true, QStringLiteral("en")));
    // Fetch times are kept per language, so the reply for "en" still counts although the language
    // had moved on by then.
    EXPECT_FALSE(
        m_api->isStale(QStringLiteral("plans"), QStringLiteral("buy"), false, 1h, true, QStringLiteral("zh_hans")));
}

TEST_F(StoreModelTest, AFailedLoadReportsItKeepsNoMarkAndNotifiesNobody)
{
    ApiHosts::setWorkingHosts({QStringLiteral("https://127.0.0.1:%1").arg(test::refusedPort())});
    ApiHosts::setCurrent(ApiHosts::workingHosts().front());
    // Ran tells that the load was attempted, not that it succeeded; the refused connection is
    // reported only through the error callback.
    ASSERT_EQ(load(QStringLiteral("buy")), CallOutcome::Ran);
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_NE(m_errors[0], "<no message>");
    EXPECT_TRUE(m_loaded.isEmpty());
    EXPECT_EQ(m_notifications->count(), 0);
    EXPECT_FALSE(m_model->loading());
    // Neither the in-flight mark nor a fetch time was left behind.
    useApiKind(QStringLiteral("3"));
    // The maximum age of 1h is what makes this a check: a fetch time left by the failure would
    // give NotRun, and so would a mark still in flight.
    EXPECT_EQ(load(QStringLiteral("buy"), QString::fromLatin1(kRegularToken), 1h), CallOutcome::Ran);
    EXPECT_EQ(pidsOf(m_model->regularPlans()), (QStringList{"102", "101"}));
}

TEST_F(StoreModelTest, TheLegacyFamilyIsAskedOnItsOwnPath)
{
    useApiKind(QStringLiteral("1"));
    ASSERT_EQ(load(QStringLiteral("point")), CallOutcome::Ran);
    const auto sent = requestsTo(standins::StoreEndpoints::kLegacyDispatchPath);
    ASSERT_EQ(sent.size(), 1u);
    // The legacy path is shared by commands, so the path alone does not prove the right call; the
    // command stands in the request target.
    EXPECT_NE(sent[0].target.find("cmd=price"), std::string::npos);
    EXPECT_EQ(pidsOf(m_model->pointPlans()), (QStringList{"302", "301"}));
}

TEST_F(StoreModelTest, AResetForgetsThePlansAndTheirMarksButNotTheStoresAnswer)
{
    m_store->products = {product("velmor.vip.month", 5.99)};
    ASSERT_EQ(load(QStringLiteral("")), CallOutcome::Ran);
    // Taken before the reset, so the later comparison shows that reset() itself notifies nobody.
    const int notified = m_notifications->count();
    m_model->reset();
    EXPECT_TRUE(m_model->regularPlans().empty());
    EXPECT_TRUE(m_model->vipPlans().empty());
    EXPECT_TRUE(m_model->pointPlans().empty());
    EXPECT_TRUE(m_model->storeProducts().empty());
    EXPECT_TRUE(m_model->lastPriceReply().empty());
    EXPECT_EQ(m_model->storeAvailable(), true);
    EXPECT_EQ(m_notifications->count(), notified);
    // With a maximum age of 1h this runs only because the reset dropped the fetch time of the load
    // just before.
    EXPECT_EQ(load(QStringLiteral(""), QString::fromLatin1(kRegularToken), 1h), CallOutcome::Ran);
    // Still one question after two loads: the answer outlives the reset, unlike the product list,
    // which is emptied.
    EXPECT_EQ(m_store->availabilityQuestions, 1);
}

} // namespace
} // namespace velmor::app::testing
