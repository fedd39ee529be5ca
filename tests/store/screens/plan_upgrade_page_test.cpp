// The plan upgrade page's state over the store and access models against the stand-in
// service: what loading decides, the target and devices, the price query and the amounts,
// and the payment with its dialogs; and the page's pure rules in tables.
#include "app/foundation/text/real_format.h"
#include "app/store/model/access_model.h"
#include "app/store/model/access_requests.h"
#include "app/store/model/store_calls.h"
#include "app/store/screens/plan_upgrade_page_state.h"
#include "standins/service/access_endpoints.h"
#include "tests/store/screens/store_page_fixture.h"

#include <QUrl>

#include <cmath>
#include <map>

namespace velmor::app::testing {
namespace {

constexpr const char* kRunningOid = "ord-5002";

// Takes the length before the price, the reverse of planOf, so a table row can leave out price and
// device count when only type and days matter. The third number in a row is therefore days, and a
// fourth is the price in hundredths.
Plan planWith(const char* id, const char* type, qint64 days, qint64 rmb = 1000, qint64 link = 2)
{
    return planOf(id, type, rmb, link, days);
}

// The fields of a request: its query for a GET, else its JSON body.
Json sentFields(const standins::RecordedRequest& request)
{
    // Parsing with exceptions off yields a discarded value for a malformed body, so a bad request
    // shows up as a failed comparison and not as a throw.
    if (request.method != "GET")
        return Json::parse(request.body, nullptr, false);
    Json fields = Json::object();
    // A target without a question mark gives an empty text and so an empty object. Splitting comes
    // before percent-decoding, so an encoded ampersand or equals sign inside a value stays part of
    // that value.
    const auto query = request.target.find('?');
    const QString text = QString::fromStdString(query == std::string::npos ? "" : request.target.substr(query + 1));
    for (const QString& part : text.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        fields[QUrl::fromPercentEncoding(part.left(equals).toUtf8()).toStdString()] =
            QUrl::fromPercentEncoding(part.mid(equals + 1).toUtf8()).toStdString();
    }
    return fields;
}

// Joins into one comparable line per list; a plan without an id still holds its place as "-", so
// the positions of the others stay readable.
QStringList idsOf(const std::vector<Plan>& plans)
{
    QStringList ids;
    for (const Plan& plan : plans)
        ids << plan.id.value_or(QStringLiteral("-"));
    return ids;
}

// The setting is text in hundredths: "1250" gives 12.5. An absent setting and one that is not a
// number both fall back to 10.0. The shown form keeps a digit after the point even for whole
// amounts, hence "25.0".
TEST(PlanUpgradeRules, TheMinimumIsReadInHundredthsAndShownWithAFractionDigit)
{
    const struct {
        std::optional<QString> configured;
        double minimum;
        const char* shown;
    } cases[] = {
        {std::nullopt, 10.0, "10.0"},
        {QStringLiteral("2500"), 25.0, "25.0"},
        {QStringLiteral("500"), 5.0, "5.0"},
        {QStringLiteral("abc"), 10.0, "10.0"},
        {QStringLiteral("1250"), 12.5, "12.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured.value_or(QStringLiteral("<absent>")).toStdString());
        EXPECT_DOUBLE_EQ(upgradeMinimumOf(c.configured), c.minimum);
        EXPECT_EQ(formatReal(upgradeMinimumOf(c.configured)), QString::fromLatin1(c.shown));
    }
}

// The expected order puts vip plans before regular ones, then longer before shorter, then dearer
// before cheaper. A regular plan looks for a vip plan of its own length, then for the shortest
// longer one: from 30 days with vip plans of 90 and 60 it gets 60. A vip plan moves one place up
// the sorted list, or stays where it is at the top.
TEST(PlanUpgradeRules, TheDefaultTargetFollowsTheCurrentPlan)
{
    const struct {
        const char* name;
        std::vector<Plan> plans;
        const char* current;
        const char* proposed;
        const char* sorted;
    } cases[] = {
        {"a regular month gets the vip month",
         {planWith("r30", "regular", 30), planWith("v7", "vip", 7), planWith("v90", "vip", 90), planWith("v30", "vip", 30)},
         "r30", "v30", "v90,v30,v7,r30"},
        {"without a vip plan of its length, the shortest longer one",
         {planWith("r30", "regular", 30), planWith("v90", "vip", 90), planWith("v60", "vip", 60)}, "r30", "v60",
         "v90,v60,r30"},
        {"a regular plan longer than every vip plan gets the first",
         {planWith("v30", "vip", 30), planWith("r90", "regular", 90)}, "r90", "v30", "v30,r90"},
        {"a vip plan at the top gets itself",
         {planWith("v30", "vip", 30), planWith("v90", "vip", 90), planWith("r30", "regular", 30)}, "v90", "v90",
         "v90,v30,r30"},
        {"a vip plan further down gets the one above it",
         {planWith("v30", "vip", 30), planWith("v90", "vip", 90)}, "v30", "v90", "v90,v30"},
        {"an unknown plan gets the first",
         {planWith("r30", "regular", 30), planWith("v30", "vip", 30)}, "gone", "v30", "v30,r30"},
        {"equal lengths: the dearer first, and equals keep their order",
         {planWith("cheap", "vip", 30, 500), planWith("dear", "vip", 30, 900), planWith("same", "vip", 30, 500),
          planWith("r30", "regular", 30)},
         "r30", "dear", "dear,cheap,same,r30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // chooseDefaultPlan sorts the list it is given, so each row works on a copy, and the order
        // is read from that copy after the call.
        std::vector<Plan> plans = c.plans;
        const std::optional<Plan> proposed = chooseDefaultPlan(plans, QString::fromLatin1(c.current));
        ASSERT_TRUE(proposed.has_value());
        EXPECT_EQ(proposed->id, QString::fromLatin1(c.proposed));
        EXPECT_EQ(idsOf(plans).join(QLatin1Char(',')), QString::fromLatin1(c.sorted));
    }
    // With nothing on offer there is no proposal at all, so a caller has to test the result before
    // using it.
    std::vector<Plan> none;
    EXPECT_FALSE(chooseDefaultPlan(none, QStringLiteral("r30")).has_value());
}

// The body's "link" counts devices beyond the plan's own, as text: 3 devices on a plan of 1 give
// "2", and 1 device gives "0". Without a running order the last key is left out, not sent as null.
// Comparing the dumped text also fixes the order of the keys.
TEST(PlanUpgradeRules, TheOrderBodyNamesTheExtraDevicesAndTheRunningOrder)
{
    const Plan one = planWith("p1", "regular", 30, 1000, 1);
    const struct {
        qint64 devices;
        std::optional<QString> fromOid;
        const char* body;
    } cases[] = {
        {3, QStringLiteral("ord-1"), R"({"pid":"p1","currency":null,"link":"2","upgrading_from_oid":"ord-1"})"},
        {1, QStringLiteral("ord-1"), R"({"pid":"p1","currency":null,"link":"0","upgrading_from_oid":"ord-1"})"},
        {1, std::nullopt, R"({"pid":"p1","currency":null,"link":"0"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(upgradeOrderBody(one, c.devices, c.fromOid).dump(), c.body) << c.devices;
}

TEST(PlanUpgradeRules, APriceReplyDecidesTheAmountsAndWhetherTheyFollowTheDevices)
{
    const struct {
        const char* reply;
        std::optional<double> newTotal;
        std::optional<double> discount;
        std::optional<double> price;
        bool dynamic;
        std::optional<double> due;
    } cases[] = {
        {R"({"discount":{"rmb":3000}})", 25.0, 30.0, std::nullopt, false, -5.0},
        {R"({"discount":{"rmb":"1500"}})", 25.0, 15.0, std::nullopt, false, 10.0},
        {R"({"discount":{"rmb":1000},"price":{"rmb":1200}})", 25.0, 10.0, 12.0, true, 12.0},
        {R"({"price":{"rmb":1200},"dynamic":"false"})", 25.0, std::nullopt, 12.0, false, 12.0},
        {R"({"discount":{"rmb":1000},"dynamic":true})", 25.0, 10.0, std::nullopt, true, 15.0},
        {R"({"discount":"10"})", 25.0, std::nullopt, std::nullopt, false, 25.0},
        // A plan without devices of its own has no total: nothing is due unless the
        // service names it.
        {R"({"discount":{"rmb":1000}})", std::nullopt, 10.0, std::nullopt, false, std::nullopt},
        {R"({"price":{"rmb":800}})", std::nullopt, std::nullopt, 8.0, true, 8.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const UpgradeQuote quote = readUpgradeQuote(Json::parse(c.reply));
        EXPECT_EQ(quote.discount, c.discount);
        EXPECT_EQ(quote.price, c.price);
        EXPECT_EQ(quote.dynamicPricing, c.dynamic);
        const std::optional<double> due = upgradeAmountDue(quote, c.newTotal);
        // Presence is compared first, because reading an empty optional in the check below would
        // be undefined.
        ASSERT_EQ(due.has_value(), c.due.has_value());
        if (due) {
            EXPECT_NEAR(*due, *c.due, 1e-9);
        }
    }
    // The total scales the plan's price by its own device count: 20.00 for 2 devices becomes 20.00
    // × 3 ÷ 2 = 30.00 for 3. With a count of 0 there is nothing to divide by, so there is no
    // total.
    EXPECT_FALSE(upgradeNewTotal(planWith("none", "regular", 30, 1000, 0), 2).has_value());
    EXPECT_NEAR(*upgradeNewTotal(planWith("two", "regular", 30, 2000, 2), 3), 30.0, 1e-9);
}

// ---------------------------------------------------------------- against the stand-in

class PlanUpgradePageTest : public StorePageTest {
protected:
    // Builds the access model on the fixture's api and user model, then points the session at the
    // running order. The catalogue is set here too, so a case that needs other plans must replace
    // it before it opens its page.
    PlanUpgradePageTest()
    {
        AccessModel::Dependencies dependencies;
        dependencies.api = m_api;
        dependencies.userModel = [this] { return &h.model(); };
        m_accesses = std::make_unique<AccessModel>(std::move(dependencies));
        // The session's order is the stand-in user's running plan.
        std::optional<User> session = h.model().session();
        session->oid = QString::fromLatin1(kRunningOid);
        // The session was copied out above, so the changed order id reaches the user model only
        // through this call.
        h.model().setSession(session);
        // The stand-in's plans: the running plan "101" (a regular month of 2 devices) and
        // vip plans of three lengths.
        usePlans({planJson("101", "regular", 2000, 2, 30), planJson("201", "vip", 9000, 2, 90),
                  planJson("202", "vip", 4000, 2, 30), planJson("203", "vip", 1500, 2, 7)});
    }
    // The page goes first and the event loop then runs down, so work it left behind ends while the
    // models and the recording fields its callbacks use still exist.
    ~PlanUpgradePageTest() override
    {
        m_page.reset();
        settle();
    }

    // Replaces the whole catalogue rather than adding to it. A page that is already open keeps the
    // plans it loaded, but the service answers later price queries and payments from the new ones.
    void usePlans(std::vector<Json> plans)
    {
        Json prices = Json::array();
        for (Json& plan : plans)
            prices.push_back(std::move(plan));
        endpoints().setPlans(std::move(prices));
    }

    // Reaches into the running service's own module, so a change made through it is seen by the
    // page's next request.
    standins::AccessEndpoints& accessEndpoints() const
    {
        return *m_harness.service().endpointModule<standins::AccessEndpoints>();
    }

    // The stand-in user's order has an upgrade waiting for its money; most cases start
    // without it.
    void cancelPendingUpgrade()
    {
        // Asks the endpoint module directly and not through the access model, so the page's models
        // take no part in this step. It has to run before openPage, since a waiting upgrade makes
        // the page leave while loading.
        const Json reply = accessEndpoints().answer(
            kUpgradeCancelPath, "", Json{{"token", kRegularToken}, {"upgrading_from_oid", kRunningOid}});
        ASSERT_EQ(reply.value("status", ""), "ok");
    }

    // The callbacks capture the fixture and read its fields when they are called, so a case can
    // change the configuration or app id between pages. Models are handed over as functions for
    // the same reason.
    PlanUpgradePageState::Dependencies upgradeDependencies()
    {
        PlanUpgradePageState::Dependencies deps;
        deps.userModel = [this] { return &h.model(); };
        deps.storeModel = [this] { return m_model.get(); };
        deps.accessModel = [this] { return m_accesses.get(); };
        // Renders a text as its first key in brackets followed by name=value pairs. Sorting the
        // pairs makes the result independent of the order in which the arguments are stored.
        deps.translate = [](const QStringList& keys, const PlaceholderValues& args) {
            QStringList filled;
            for (auto it = args.begin(); it != args.end(); ++it)
                filled << it.key() + QLatin1Char('=') + it.value();
            filled.sort();
            return QStringLiteral("[") + keys.front() + QStringLiteral("]") + filled.join(QLatin1Char(','));
        };
        // An absent key answers nothing rather than an empty text, so the page takes its own
        // default for it.
        deps.configValue = [this](const QString& key) -> std::optional<QString> {
            const auto it = m_config.find(key);
            return it == m_config.end() ? std::nullopt : std::optional<QString>(it->second);
        };
        deps.appId = [this] { return m_appId; };
        deps.resolveAsset = [](QString assetTemplate) {
            return answerWith(assetTemplate.endsWith(QStringLiteral("/vip_badge.png")) ? QStringLiteral("themes/vip.png")
                                                                                      : QStringLiteral("themes/regular.png"));
        };
        deps.requireAccount = [this](NavigationContext, bool replaceCurrent) {
            m_accountAsks.push_back(replaceCurrent);
            return nothing();
        };
        // Counts the times the chooser is shown and answers with the fixture's method at once, so
        // a payment runs through without a user.
        deps.chooseMethod = [this] {
            ++m_chooserShown;
            return answerWith(m_method);
        };
        deps.showProgress = [this] { ++m_progressShown; };
        deps.dismissProgress = [this] { ++m_progressDismissed; };
        deps.showCheckoutFailed = [this](QString message) { m_failures << message; };
        // Keeps the payment reply, method and running order id instead of opening a page; the
        // cases use the reply's "oid" to find the booked order in the service.
        deps.openPayment = [this](Json reply, QString method, std::optional<QString> fromOid) {
            m_upgradePayments.push_back({std::move(reply), std::move(method), std::move(fromOid)});
        };
        deps.replaceWith = [this](QString name, RouteValue extra) {
            m_replacements.push_back({std::move(name), std::move(extra)});
        };
        deps.openPayLink = [this](QString link) { m_payLinks << link; };
        return deps;
    }

    // Opens the page and waits until loading has decided.
    PlanUpgradePageState& openPage(PlanUpgradeRouteArgs args = {})
    {
        // Destroys the previous page, so a reference from an earlier openPage must not be used
        // after this. The replacements are cleared next because loaded() takes one left over from
        // an earlier page as a sign that this one has decided.
        m_page.reset();
        m_replacements.clear();
        // Past the plans' maximum age, so the page asks for the plans served now.
        m_clock.advance(std::chrono::seconds(11));
        m_page = std::make_unique<PlanUpgradePageState>(std::move(args), std::nullopt, upgradeDependencies());
        m_page->start();
        // A non-fatal check, since the fatal form needs a function that returns nothing. After a
        // timeout the test is marked failed and the caller still gets the page.
        EXPECT_TRUE(waitFor([this] { return loaded(); }));
        return *m_page;
    }

    // Loading ends in one of two ways: the page was replaced, in which case it stays busy, or it
    // is idle and either has its order or has been found not upgradeable. Being idle alone is not
    // enough, as it does not show that anything was decided.
    [[nodiscard]] bool loaded() const
    {
        return !m_replacements.empty() || (!m_page->busy() && (m_page->hasCurrentOrder() || !m_page->upgradeable()));
    }

    // Adds the current and the legacy path, so the count does not depend on the api kind in use.
    // It covers the whole test and not just the page that is open now.
    [[nodiscard]] int discountQueries() const
    {
        return static_cast<int>(requestsTo(kUpgradeDiscountPath).size() + requestsTo(kLegacyUpgradeDiscountPath).size());
    }

    // Lets a query or payment started by the page finish before the next step. A timeout leaves
    // only this helper, so the calling test goes on with a failure recorded.
    void waitIdle()
    {
        ASSERT_TRUE(waitFor([this] { return !m_page->busy(); }));
    }

    struct UpgradePayment {
        Json reply;
        QString method;
        std::optional<QString> fromOid;
    };
    struct Replacement {
        QString name;
        RouteValue extra;
    };

    // Declared before the page so that it is destroyed after it; the page reaches this model
    // through its dependencies.
    std::unique_ptr<AccessModel> m_accesses;
    std::unique_ptr<PlanUpgradePageState> m_page;
    QString m_appId = QStringLiteral("brello");
    // One entry for each request for an account; the value tells whether the account pages were to
    // replace the current one.
    std::vector<bool> m_accountAsks;
    std::vector<UpgradePayment> m_upgradePayments;
    std::vector<Replacement> m_replacements;
    QStringList m_payLinks;
};

// The one page case that opens with the waiting upgrade left in place and expects to be sent on.
// The route must carry both orders and both ids, as the payment page shows the running plan beside
// the new one.
TEST_F(PlanUpgradePageTest, AnUpgradeBeingPaidOpensItsPaymentPageInPlaceOfThisOne)
{
    PlanUpgradePageState& page = openPage();
    ASSERT_EQ(m_replacements.size(), 1u);
    EXPECT_EQ(m_replacements[0].name, QStringLiteral("paymentPending"));
    const RouteMap* extra = m_replacements[0].extra.map();
    ASSERT_NE(extra, nullptr);
    // Both fields must be text before the lines below read through them, so a missing value ends
    // the test here.
    ASSERT_TRUE(extra->find(QStringLiteral("oid"))->text() && extra->find(QStringLiteral("fromOid"))->text());
    EXPECT_EQ(*extra->find(QStringLiteral("oid"))->text(), QStringLiteral("ord-5002-up"));
    EXPECT_EQ(*extra->find(QStringLiteral("fromOid"))->text(), QString::fromLatin1(kRunningOid));
    const RouteObject* current = extra->find(QStringLiteral("currentOrder"))->objectValue();
    const RouteObject* upgrade = extra->find(QStringLiteral("upgradeOrder"))->objectValue();
    ASSERT_TRUE(current && current->as<Access>());
    ASSERT_TRUE(upgrade && upgrade->as<Access>());
    EXPECT_EQ(current->as<Access>()->oid, QString::fromLatin1(kRunningOid));
    EXPECT_EQ(upgrade->as<Access>()->state, QStringLiteral("paying"));
    EXPECT_EQ(discountQueries(), 0) << "nothing is priced for a page that is left";
    EXPECT_TRUE(page.busy()) << "the page that is left stays busy";
    // Its pay link travels with it and goes to the browser, as an order's does.
    const QString payurl = QString::fromStdString(endpoints().paySiteUrl()) + QStringLiteral("/pay/ord-5002-up");
    ASSERT_TRUE(extra->find(QStringLiteral("payurl")) && extra->find(QStringLiteral("payurl"))->text());
    EXPECT_EQ(*extra->find(QStringLiteral("payurl"))->text(), payurl);
    EXPECT_EQ(m_payLinks, QStringList{payurl});
}

// Plan 201 comes with 2 devices, and 20 more are allowed by default. So 30 is cut to 22, 1 is
// raised to 2, and with a setting of "5" a request for 9 becomes 2 + 5 = 7. A setting that is not
// a number leaves the default, and 9 stays 9.
TEST_F(PlanUpgradePageTest, TheRouteDevicesAreHeldWithinTheTargetsRange)
{
    cancelPendingUpgrade();
    const struct {
        qint64 requested;
        const char* maxExtra;
        qint64 devices;
    } cases[] = {
        {5, nullptr, 5}, {30, nullptr, 22}, {1, nullptr, 2}, {9, "5", 7}, {9, "abc", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        // Set or erased before the page opens, because the requested count is fitted to the range
        // during loading; erasing keeps one row's limit from reaching the next.
        if (c.maxExtra)
            m_config[QStringLiteral("max_extra_devices")] = QString::fromLatin1(c.maxExtra);
        else
            m_config.erase(QStringLiteral("max_extra_devices"));
        PlanUpgradePageState& page = openPage({QStringLiteral("201"), c.requested});
        ASSERT_TRUE(page.upgradeable());
        ASSERT_TRUE(page.selectedPlan());
        EXPECT_EQ(page.selectedPlan()->pid, QStringLiteral("201"));
        EXPECT_EQ(page.devices(), c.devices);
        // The preselection applies once: another plan by hand starts at its own count.
        page.selectPlan(page.plans().back());
        EXPECT_EQ(page.devices(), page.plans().back().link);
    }
}

// The running plan is a regular month, so the proposal is 202, the vip month, second in the sorted
// list. Opening costs exactly one price query.
TEST_F(PlanUpgradePageTest, LoadingProposesATargetAndPricesIt)
{
    cancelPendingUpgrade();
    PlanUpgradePageState& page = openPage();
    ASSERT_TRUE(page.upgradeable());
    ASSERT_TRUE(page.selectedPlan());
    EXPECT_EQ(page.selectedPlan()->pid, QStringLiteral("202")) << "the vip plan of the running plan's length";
    EXPECT_EQ(page.devices(), 2);
    EXPECT_EQ(idsOf(page.plans()).join(QLatin1Char(',')), QStringLiteral("201,202,203,101"));
    EXPECT_EQ(page.selectedIndex(), 1);
    ASSERT_EQ(discountQueries(), 1);
    const Json body = Json::parse(requestsTo(kUpgradeDiscountPath).front().body, nullptr, false);
    EXPECT_EQ(body.value("upgrading_from_oid", ""), kRunningOid);
    EXPECT_EQ(body.value("pid", ""), "202");
    // The price query names the whole device count, here 2, whereas the order body names only the
    // extra devices. The two must not be swapped.
    EXPECT_EQ(body.value("link", ""), "2");
    // The stand-in trades in the running order's whole payment (its end is far off).
    ASSERT_TRUE(page.quote().discount);
    EXPECT_NEAR(*page.quote().discount, 19.90, 1e-9);
    EXPECT_FALSE(page.dynamicPricing());
    // 40.00 for 202 at its own 2 devices, less 19.90, leaves 20.10, which passes the default
    // minimum of 10.0.
    EXPECT_NEAR(*page.toPay(), 40.00 - 19.90, 1e-9);
    EXPECT_TRUE(page.canUpgrade());
    EXPECT_TRUE(page.minimumMessage().isEmpty());
    // The dropdown: two lines of name, devices and data, and the badge of each kind.
    const QVariantList entries = page.planEntries();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].toMap()[QStringLiteral("badge")].toString(),
              QStringLiteral("qrc:/themes/vip.png"));
    EXPECT_EQ(entries[3].toMap()[QStringLiteral("badge")].toString(),
              QStringLiteral("qrc:/themes/regular.png"));
    EXPECT_TRUE(entries[0].toMap()[QStringLiteral("vip")].toBool());
    EXPECT_EQ(entries[3].toMap()[QStringLiteral("label")].toString(),
              QStringLiteral("plan 101, [plan_device_plural]count=2, [plan_data]data=") + formatBytes(qint64(0)));
}

// A third device on the running plan brings the total to 20.00 × 3 ÷ 2 = 30.00. Less 19.90 that
// leaves 10.10, just above the default minimum, so the upgrade can be paid.
TEST_F(PlanUpgradePageTest, TheAddDeviceEntrySelectsTheRunningPlanWithOneDeviceMore)
{
    cancelPendingUpgrade();
    PlanUpgradePageState& page = openPage({QStringLiteral("101"), 3});
    ASSERT_TRUE(page.selectedPlan());
    EXPECT_EQ(page.selectedPlan()->pid, QStringLiteral("101"));
    EXPECT_EQ(page.devices(), 3);
    // Found by its pid, the list keeps its loaded order: vip plans, then regular ones.
    ASSERT_EQ(page.plans().size(), 4u);
    EXPECT_TRUE(page.plans()[0].isVip() && page.plans()[1].isVip() && page.plans()[2].isVip());
    EXPECT_EQ(page.plans()[3].pid, QStringLiteral("101"));
    ASSERT_TRUE(page.newTotal());
    EXPECT_NEAR(*page.newTotal(), 30.00, 1e-9);
    EXPECT_NEAR(*page.toPay(), 30.00 - 19.90, 1e-9);
    EXPECT_TRUE(page.canUpgrade());
}

// Replies are handed to the page directly, to reach discounts the service would not give for this
// order. The negative amount is shown as it is, and the minimum is what blocks payment.
TEST_F(PlanUpgradePageTest, ATradeInAboveTheNewTotalLeavesANegativeAmountBelowTheMinimum)
{
    cancelPendingUpgrade();
    usePlans({planJson("101", "regular", 2500, 2, 30)});
    PlanUpgradePageState& page = openPage({QStringLiteral("101"), std::nullopt});
    page.applyDiscountReply(Json{{"discount", {{"rmb", 3000}}}});
    EXPECT_NEAR(*page.newTotal(), 25.00, 1e-9);
    EXPECT_NEAR(*page.toPay(), -5.00, 1e-9);
    EXPECT_TRUE(page.belowMinimum());
    EXPECT_EQ(page.minimumMessage(),
              QStringLiteral("[plan_upgrade_min_amount_msg]amount=") + formatPrice(*page.selectedPlan(), 10.0));
    EXPECT_EQ(page.toPayText(), QStringLiteral("[plan_upgrade_difference]amount=") + formatPrice(*page.selectedPlan(), -5.0));
    EXPECT_FALSE(page.canUpgrade());
    // A disabled button starts nothing.
    runTask(page.onUpgradePressed(), std::chrono::seconds(15));
    EXPECT_EQ(m_chooserShown, 0);

    // Read as 5.0. Against a total of 25.00, a discount of 19.00 leaves 6.00 and passes, while
    // 22.00 leaves 3.00 and brings the message back.
    m_config[QStringLiteral("plan_upgrade_min_amount")] = QStringLiteral("500");
    PlanUpgradePageState& cheaper = openPage({QStringLiteral("101"), std::nullopt});
    cheaper.applyDiscountReply(Json{{"discount", {{"rmb", 1900}}}});
    EXPECT_DOUBLE_EQ(cheaper.minAmount(), 5.0);
    EXPECT_TRUE(cheaper.canUpgrade()) << "6.00 to pay passes a minimum of 5.0";
    cheaper.applyDiscountReply(Json{{"discount", {{"rmb", 2200}}}});
    EXPECT_EQ(cheaper.minimumMessage(),
              QStringLiteral("[plan_upgrade_min_amount_msg]amount=") + formatPrice(*cheaper.selectedPlan(), 5.0))
        << "not \"5.0\"";
}

// Without a device count there is no total, so the total's text is empty and the button stays off,
// even though the plan has a price and can be selected.
TEST_F(PlanUpgradePageTest, APlanWithoutDevicesHasNoTotalAndCannotBePaid)
{
    cancelPendingUpgrade();
    usePlans({planJson("101", "regular", 2000, 2, 30), planJson("900", "vip", 2000, 0, 30)});
    PlanUpgradePageState& page = openPage({QStringLiteral("900"), std::nullopt});
    ASSERT_TRUE(page.selectedPlan());
    EXPECT_EQ(page.selectedPlan()->pid, QStringLiteral("900"));
    EXPECT_FALSE(page.newTotal().has_value());
    EXPECT_TRUE(page.totalText().isEmpty());
    EXPECT_FALSE(page.canUpgrade());
}

// Plan 202 is priced by the service with no "dynamic" field and so follows the devices; 201 is
// priced too but switches that off; 101 gets only a discount. Only the first may query again when
// the count changes.
TEST_F(PlanUpgradePageTest, APricedReplyWithoutDynamicAsksAgainOnEveryDeviceStep)
{
    cancelPendingUpgrade();
    Json priced = planJson("202", "vip", 4000, 2, 30);
    priced["upgrade_price"] = true;
    Json dynamicOff = planJson("201", "vip", 9000, 2, 90);
    dynamicOff["upgrade_price"] = true;
    dynamicOff["upgrade_dynamic"] = "false";
    usePlans({planJson("101", "regular", 2000, 2, 30), std::move(dynamicOff), std::move(priced)});

    struct Case {
        const char* pid;
        bool dynamic;
    };
    for (const Case& c : {Case{"202", true}, Case{"201", false}, Case{"101", false}}) {
        SCOPED_TRACE(c.pid);
        PlanUpgradePageState& page = openPage({QString::fromLatin1(c.pid), std::nullopt});
        EXPECT_EQ(page.dynamicPricing(), c.dynamic);
        // Taken after loading, so the page's own first query is not counted among the steps.
        const int before = discountQueries();
        // The count goes 2, 3, 4, 3. Waiting after each step lets its query end first, so a
        // dynamic plan makes three separate queries.
        page.addDevice();
        waitIdle();
        page.addDevice();
        waitIdle();
        page.removeDevice();
        waitIdle();
        EXPECT_EQ(discountQueries(), before + (c.dynamic ? 3 : 0));
        EXPECT_EQ(page.devices(), 3);
        if (c.dynamic) {
            // The service's price for 3 devices: 40.00 × 3 ÷ 2 less the trade-in.
            EXPECT_NEAR(*page.toPay(), 60.00 - 19.90, 1e-9);
            const Json body = Json::parse(requestsTo(kUpgradeDiscountPath).back().body, nullptr, false);
            EXPECT_EQ(body.value("link", ""), "3");
        }
    }
}

// With one extra device allowed, plan 202 ranges from 2 to 3. Steps beyond either end change
// nothing: the removal at 2 and the second addition at 3 are both ignored.
TEST_F(PlanUpgradePageTest, TheStepperKeepsWithinThePlansRange)
{
    cancelPendingUpgrade();
    m_config[QStringLiteral("max_extra_devices")] = QStringLiteral("1");
    PlanUpgradePageState& page = openPage({QStringLiteral("202"), std::nullopt});
    EXPECT_FALSE(page.minusEnabled());
    EXPECT_TRUE(page.plusEnabled());
    page.removeDevice();
    EXPECT_EQ(page.devices(), 2);
    page.addDevice();
    page.addDevice();
    EXPECT_EQ(page.devices(), 3);
    EXPECT_FALSE(page.plusEnabled());
    EXPECT_TRUE(page.minusEnabled());
}

// Three separate grounds for refusal: the order has run out, its plan has left the catalogue, or
// the app id differs. Only the first shows the expired texts; the other two share the general
// ones. None of them may ask for a price.
TEST_F(PlanUpgradePageTest, OrdersThatCannotBeUpgradedShowTheNotUpgradeableView)
{
    const struct {
        const char* name;
        bool expire;
        bool offered;
        const char* appId;
        bool expiredView;
    } cases[] = {
        {"an expired order", true, true, "brello", true},
        {"a plan no longer offered", false, false, "brello", false},
        {"another app's order", false, true, "other-app", false},
    };
    cancelPendingUpgrade();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is written in each row, also for orders that have not expired, because the
        // account keeps what an earlier row set.
        m_harness.service().accounts().changeAccount(kRegularUid, [&](Json& account) {
            account["accesses"][0]["state"] = c.expire ? "disable" : "enable";
        });
        if (c.offered)
            usePlans({planJson("101", "regular", 2000, 2, 30), planJson("202", "vip", 4000, 2, 30)});
        else
            usePlans({planJson("202", "vip", 4000, 2, 30)});
        m_appId = QString::fromLatin1(c.appId);
        const int queries = discountQueries();
        PlanUpgradePageState& page = openPage();
        EXPECT_FALSE(page.upgradeable());
        EXPECT_FALSE(page.busy());
        EXPECT_EQ(page.expired(), c.expiredView);
        EXPECT_EQ(page.notUpgradeableMessage(),
                  c.expiredView ? QStringLiteral("[plan_expired_msg]") : QStringLiteral("[plan_not_upgradeable_msg]"));
        EXPECT_EQ(page.notUpgradeableButton(), c.expiredView ? QStringLiteral("[plan_expired_button]")
                                                             : QStringLiteral("[plan_not_upgradeable_button]"));
        EXPECT_EQ(discountQueries(), queries);
        page.openStore();
        ASSERT_FALSE(m_replacements.empty());
        EXPECT_EQ(m_replacements.back().name, QStringLiteral("store"));
    }
}

// The reply with a price is applied by hand to make the page follow the devices; without it,
// adding a device would send no query and the missing plan would go unnoticed.
TEST_F(PlanUpgradePageTest, AFailedPriceQueryMakesThePageNotUpgradeable)
{
    cancelPendingUpgrade();
    PlanUpgradePageState& page = openPage();
    ASSERT_TRUE(page.upgradeable());
    // The plan goes from the catalogue after loading: the service no longer prices it.
    usePlans({planJson("101", "regular", 2000, 2, 30)});
    page.applyDiscountReply(Json{{"price", {{"rmb", 100}}}});
    ASSERT_TRUE(page.dynamicPricing());
    page.addDevice();
    waitIdle();
    EXPECT_FALSE(page.upgradeable());
    EXPECT_FALSE(page.canUpgrade());
}

TEST_F(PlanUpgradePageTest, ASignedOutUserIsAskedForAnAccountInPlaceOfThePage)
{
    h.model().setSession(std::nullopt);
    // Built by hand and not through openPage, which waits for a loading decision; here the only
    // outcome is the request for an account.
    m_page = std::make_unique<PlanUpgradePageState>(PlanUpgradeRouteArgs{}, std::nullopt, upgradeDependencies());
    m_page->start();
    EXPECT_TRUE(m_accountAsks.empty()) << "asked after the frame";
    settle();
    ASSERT_EQ(m_accountAsks.size(), 1u);
    EXPECT_TRUE(m_accountAsks[0]) << "the account pages replace this one";
    EXPECT_TRUE(requestsTo(kOrderAccessPath).empty());
}

// Runs the button's whole path: choose a method, show progress, book the order, hand the reply to
// the payment page. The order is then read from the service by the id in the reply, so the amount
// checked is the one booked.
TEST_F(PlanUpgradePageTest, PayingBooksTheDifferenceAndOpensItsPaymentPage)
{
    cancelPendingUpgrade();
    PlanUpgradePageState& page = openPage({QStringLiteral("202"), 3});
    ASSERT_TRUE(page.canUpgrade());
    runTask(page.onUpgradePressed(), std::chrono::seconds(20));
    EXPECT_EQ(m_chooserShown, 1);
    ASSERT_EQ(m_upgradePayments.size(), 1u);
    EXPECT_EQ(m_upgradePayments[0].method, QStringLiteral("creditcard"));
    EXPECT_EQ(m_upgradePayments[0].fromOid, QString::fromLatin1(kRunningOid));
    const std::string oid = m_upgradePayments[0].reply.value("oid", "");
    const Json order = endpoints().order(oid);
    ASSERT_TRUE(order.is_object()) << oid;
    EXPECT_EQ(order.value("upgrading_from_oid", ""), kRunningOid);
    EXPECT_EQ(order.value("pid", ""), "202");
    // 40.00 × 3 ÷ 2 less the trade-in of 19.90.
    EXPECT_EQ(order.value("amount", 0LL), 6000 - 1990);
    const Json body = Json::parse(requestsTo(standins::StoreEndpoints::kPayPath).back().body, nullptr, false);
    // Three devices on a plan of 2 are sent as one extra.
    EXPECT_EQ(body.value("link", ""), "1");
    EXPECT_EQ(m_progressShown, 1);
    // At least one dismissal is required and more are accepted, so the progress dialog may be
    // closed from more than one place.
    EXPECT_GE(m_progressDismissed, 1);
    EXPECT_FALSE(page.busy());
    EXPECT_TRUE(m_failures.isEmpty());
}

TEST_F(PlanUpgradePageTest, ASecondTapWhileAPaymentStartsShowsNoSecondDialog)
{
    cancelPendingUpgrade();
    PlanUpgradePageState& page = openPage({QStringLiteral("202"), std::nullopt});
    // Started without waiting for it, so the page is already busy when the second call arrives.
    // That call must end without a dialog or a request of its own.
    spawn(page.payUpgrade(QStringLiteral("creditcard")));
    EXPECT_TRUE(page.busy()) << "busy from the start until the order has ended";
    runTask(page.payUpgrade(QStringLiteral("creditcard")), std::chrono::seconds(20));
    waitIdle();
    EXPECT_EQ(m_progressShown, 1);
    EXPECT_GE(m_progressDismissed, 1);
    EXPECT_EQ(requestsTo(standins::StoreEndpoints::kPayPath).size(), 1u);
    EXPECT_EQ(m_upgradePayments.size(), 1u);
}

// The service turns this method down. The failure message appears once, no payment page opens, and
// the page can be paid from again, so the user may try another method.
TEST_F(PlanUpgradePageTest, ARefusedPaymentShowsTheCheckoutFailureAndLeavesThePageReady)
{
    cancelPendingUpgrade();
    PlanUpgradePageState& page = openPage({QStringLiteral("202"), std::nullopt});
    runTask(page.payUpgrade(QStringLiteral("brokenpay")), std::chrono::seconds(20));
    ASSERT_EQ(m_failures.size(), 1);
    EXPECT_FALSE(m_failures[0].isEmpty());
    EXPECT_EQ(m_progressShown, 1);
    EXPECT_GE(m_progressDismissed, 1);
    EXPECT_TRUE(m_upgradePayments.empty());
    EXPECT_FALSE(page.busy());
    EXPECT_TRUE(page.canUpgrade());
}

TEST_F(PlanUpgradePageTest, APaymentThatDoesNotStartClosesItsDialog)
{
    cancelPendingUpgrade();
    PlanUpgradePageState& page = openPage({QStringLiteral("202"), std::nullopt});
    // Another payment holds the store model: this one is not sent.
    auto other = m_model->pay(
        NavigationContext(), [](std::exception_ptr) {}, QStringLiteral("creditcard"),
        upgradeOrderBody(*page.selectedPlan(), 2, std::nullopt), [](const Json&) {});
    // Left running so that the store model is still occupied when the page tries to pay. The page
    // then shows its progress dialog but gets no payment started, and has to close the dialog
    // itself.
    spawn(std::move(other));
    ASSERT_TRUE(m_model->payBusy());
    runTask(page.payUpgrade(QStringLiteral("creditcard")), std::chrono::seconds(20));
    EXPECT_EQ(m_progressShown, 1);
    EXPECT_GE(m_progressDismissed, 1) << "nothing was sent, and the dialog went";
    EXPECT_FALSE(page.busy());
    EXPECT_TRUE(m_upgradePayments.empty());
    // The first payment is allowed to finish here, so it does not run on into the fixture's
    // teardown.
    ASSERT_TRUE(waitFor([this] { return !m_model->payBusy(); }));
}

// A device count of 0 leaves out "link" and an absent plan leaves out "pid"; neither is sent as an
// empty value. The api kind picks the path, "3" the current one and "1" the legacy one, and both
// must carry the same fields.
TEST_F(PlanUpgradePageTest, ThePriceQueryNamesOnlyWhatItKnows)
{
    struct Case {
        const char* kind;
        const char* path;
    };
    for (const Case& c : {Case{"3", kUpgradeDiscountPath}, Case{"1", kLegacyUpgradeDiscountPath}}) {
        SCOPED_TRACE(c.kind);
        useApiKind(QString::fromLatin1(c.kind));
        const struct {
            qint64 devices;
            std::optional<QString> pid;
            const char* body;
        } cases[] = {
            {0, QStringLiteral("202"), R"({"upgrading_from_oid":"ord-5002","token":"standin-regular-token","pid":"202"})"},
            {2, std::nullopt, R"({"upgrading_from_oid":"ord-5002","token":"standin-regular-token","link":"2"})"},
            {3, QStringLiteral("202"),
             R"({"upgrading_from_oid":"ord-5002","token":"standin-regular-token","pid":"202","link":"3"})"},
        };
        for (const auto& q : cases) {
            const std::size_t before = requestsTo(c.path).size();
            std::optional<Json> reply;
            QStringList errors;
            runTask(m_accesses->upgradeDiscount(
                        QString::fromLatin1(kRunningOid), q.devices,
                        [&errors](std::exception_ptr error) { errors << messageOf(error); }, q.pid,
                        [&reply](const Json& data) { reply = data; }, QString::fromLatin1(kRegularToken)),
                    std::chrono::seconds(15));
            const auto requests = requestsTo(c.path);
            ASSERT_EQ(requests.size(), before + 1);
            const Json sent = sentFields(requests.back());
            Json kept = Json::object();
            // Copies just these fields, in a fixed order, so that other parameters in the request
            // and their order do not affect the text comparison.
            for (const char* key : {"upgrading_from_oid", "token", "pid", "link"}) {
                if (sent.contains(key))
                    kept[key] = sent[key];
            }
            EXPECT_EQ(kept.dump(), q.body);
            EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char(';')).toStdString();
            ASSERT_TRUE(reply.has_value());
            EXPECT_TRUE(reply->contains("discount"));
        }
    }
    // A refusal reaches the error callback with the service's reason.
    QStringList errors;
    // Shows that a refusal calls the error callback alone: the data callback must leave this
    // false. The request goes out under the last kind set by the loop above.
    bool answered = false;
    runTask(m_accesses->upgradeDiscount(
                QStringLiteral("not-mine"), 2, [&errors](std::exception_ptr error) { errors << messageOf(error); },
                QStringLiteral("202"), [&answered](const Json&) { answered = true; }, QString::fromLatin1(kRegularToken)),
            std::chrono::seconds(15));
    EXPECT_FALSE(answered);
    EXPECT_EQ(errors, QStringList{QStringLiteral("not found oid")});
}

} // namespace
} // namespace velmor::app::testing
