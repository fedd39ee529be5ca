// A purchase from end to end on the stand-in service, through the route table with the
// store screens installed as the app installs them: the store page checks out, the pay reply
// opens the payment pending page, the order is paid, failed or expired on the stand-in's pay
// page, and the next poll opens the matching status page. The pending page counts on the
// virtual clock; the service answers on loopback.
#include "app/shell/router/route_table.h"
#include "app/store/model/access_model.h"
#include "app/store/model/access_requests.h"
#include "app/store/model/store_calls.h"
#include "app/store/records/prices.h"
#include "app/store/screens/my_plans_page_state.h"
#include "app/store/screens/payment_pending_page_state.h"
#include "app/store/screens/payment_status_page_state.h"
#include "app/store/screens/store_page_state.h"
#include "app/store/screens/store_screens_install.h"
#include "tests/store/model/store_model_fixture.h"
#include "app/shell/views/message_dialog.h"
#include "tests/shell/fake_url_launcher.h"
#include "tests/store/screens/bracketed_texts.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace velmor::app::testing {
namespace {

// The amount the stand-in's pay page asks for, in yuan; none when the page shows none.
QCoro::Task<std::optional<double>> payPageAmount(QString payurl)
{
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(co_await network.get(QNetworkRequest(QUrl(payurl))));
    const QString page = QString::fromUtf8(reply->readAll());
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("<p id=\"amount\">CNY ([0-9]+\\.[0-9]{2})</p>")).match(page);
    co_return match.hasMatch() ? std::optional<double>(match.captured(1).toDouble()) : std::nullopt;
}

// Presses a button of the stand-in's pay page: the form's post to "<payurl>/<state>".
QCoro::Task<int> pressPayButton(QString payurl, QString state)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(payurl + QLatin1Char('/') + state));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    std::unique_ptr<QNetworkReply> reply(co_await network.post(request, QByteArray()));
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

class PaymentFlowTest : public StoreModelTest {
protected:
    PaymentFlowTest()
    {
        // The account asks the stand-in too: a paid order refreshes the user's status.
        h.useRoutine(requestsThrough(m_api));
        h.signInAs(kRegularToken, kRegularUid);
        EXPECT_EQ(load(QStringLiteral("buy")), CallOutcome::Ran);
        AccessModel::Dependencies dependencies;
        dependencies.api = m_api;
        dependencies.userModel = [this] { return &h.model(); };
        m_accesses = std::make_unique<AccessModel>(std::move(dependencies));
        setAppUserModel(&h.model());
        setAppStoreModel(m_model.get());
        setAppAccessModel(m_accesses.get());
        installStoreScreens(*m_accesses);
        openGate();
    }
    ~PaymentFlowTest() override
    {
        m_router.reset();
        settle();
        setAppAccessModel(nullptr);
        setAppStoreModel(nullptr);
        setAppUserModel(nullptr);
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

    template<class State>
    bool waitForPage()
    {
        return processEventsUntil([this] { return topPageState<State>() != nullptr; }, std::chrono::seconds(20));
    }

    [[nodiscard]] int polls() const { return static_cast<int>(requestsTo(kOrderAccessPath).size()); }

    // A whole second on the page's clock, one tick at a time.
    void tickSeconds(int seconds)
    {
        for (int i = 0; i < seconds; ++i)
            m_clock.advance(std::chrono::seconds(1));
    }

    std::unique_ptr<AccessModel> m_accesses;
};

// The pay page asks what the store page showed, whatever form the price takes: whole,
// fractional hundredths, as text, very large.
TEST_F(PaymentFlowTest, ThePayPageAsksThePageTotalForEveryFormOfPrice)
{
    const struct {
        const char* name;
        Json rmb;
    } cases[] = {
        {"whole", Json(1990)},
        {"whole as text", Json("2990")},
        {"fractional hundredths as text", Json("1990.5")},
        {"fractional hundredths", Json(1990.5)},
        {"a hundredth", Json(1)},
        {"1e12", Json(1e12)},
        {"1e12 as text", Json("1e12")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json plan{{"id", "91"}, {"pid", "901"}, {"type", "regular"}, {"method", "buy"}, {"weight", "10"},
                  {"time", "44640"}, {"flow", "107374182400"}, {"link", "3"}, {"name", "Odd"}};
        plan["price"] = Json{{"rmb", c.rmb}}.dump();
        endpoints().setPlans(Json::array({plan}));
        // The last case's pages may still be loading the plans, and a load asked for while
        // one runs is dropped.
        ASSERT_TRUE(processEventsUntil([this] { return !m_model->loading(); }, std::chrono::seconds(20)));
        ASSERT_EQ(load(QStringLiteral("buy")), CallOutcome::Ran);
        router().go(QStringLiteral("/store"));
        settle();
        StorePageState* store = topPageState<StorePageState>();
        ASSERT_NE(store, nullptr);
        ASSERT_EQ(m_model->regularPlans().size(), 1u);
        const Plan odd = m_model->regularPlans().front();
        store->selectPlan(odd);
        while (store->devices() > 3 && store->minusEnabled())
            store->removeDevice();
        store->addDevice();
        ASSERT_EQ(store->devices(), 4);
        runTask(store->checkout(QStringLiteral("wechat")), std::chrono::seconds(20));
        ASSERT_TRUE(waitForPage<PaymentPendingPageState>());
        const std::optional<double> charged =
            runTask(payPageAmount(topPageState<PaymentPendingPageState>()->payurl()), std::chrono::seconds(20));
        ASSERT_TRUE(charged.has_value());
        EXPECT_EQ(formatPrice(odd, *charged), store->fullTotal());
        EXPECT_GT(*charged, 0.0);
    }
}

// Every way to pay, from the checkout to its status: what the browser was handed, whether
// the "unopened pay link" dialog came up, what the pending page shows, and the end.
TEST_F(PaymentFlowTest, EveryWayToPayOpensWhatItShouldAndEndsOnItsStatus)
{
    LauncherEnvironment links;
    const QString address = QStringLiteral("TVelmorStandinUsdtAddress000000001");
    const struct {
        const char* name;
        const char* method;
        bool browserOpens;
        // What a browser there is answers.
        bool launchAnswer;
        bool dialog;
        bool usdt;
    } cases[] = {
        {"a pay link", "alipay", true, true, false, false},
        {"a pay link the opener fails to open", "alipay", true, false, true, false},
        {"a code to scan", "wechat", false, true, false, false},
        {"a USDT transfer", "usdt", false, true, false, true},
        {"nothing to pay", "free", false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        links.launcher->launched.clear();
        links.launcher->launchAnswer = c.launchAnswer;
        router().go(QStringLiteral("/store"));
        settle();
        StorePageState* store = topPageState<StorePageState>();
        ASSERT_NE(store, nullptr);
        store->selectPlan(m_model->regularPlans().front());
        runTask(store->checkout(QString::fromLatin1(c.method)), std::chrono::seconds(20));
        ASSERT_TRUE(waitForPage<PaymentPendingPageState>());
        settle();
        PaymentPendingPageState* pending = topPageState<PaymentPendingPageState>();
        const Json order = bookedOrders().back();
        const QString payurl = QString::fromStdString(order["payurl"].get<std::string>());
        EXPECT_EQ(links.launcher->launched, c.browserOpens ? QStringList{payurl} : QStringList());
        auto* dialog = topDialogState<MessageDialogState>();
        EXPECT_EQ(dialog != nullptr, c.dialog);
        if (dialog) {
            EXPECT_TRUE(dialog->messageLines().contains(payurl)) << "the dialog shows the link to copy";
            dialog->pressClose();
            settle();
        }
        EXPECT_EQ(pending->isUsdt(), c.usdt);
        EXPECT_EQ(pending->address(), c.usdt ? address : QString());
        EXPECT_EQ(!pending->usdtAmount().isEmpty(), c.usdt);

        if (order["state"] == "paying")
            endpoints().setOrderState(order["oid"].get<std::string>(), "enable");
        tickSeconds(5);
        ASSERT_TRUE(waitForPage<PaymentStatusPageState>());
        EXPECT_TRUE(topPageState<PaymentStatusPageState>()->successful());
        EXPECT_EQ(topDialogState<MessageDialogState>(), nullptr) << "nothing opens over the status";
    }
}

TEST_F(PaymentFlowTest, APayReplyOpensThePendingPageAndTheOrdersEndOpensItsStatus)
{
    struct Case {
        const char* button;
        bool successful;
    };
    for (const Case& c : {Case{"enable", true}, Case{"disable", false}, Case{"timeout", false}}) {
        SCOPED_TRACE(c.button);
        router().go(QStringLiteral("/store"));
        settle();
        StorePageState* store = topPageState<StorePageState>();
        ASSERT_NE(store, nullptr) << "the store route builds the store page";
        ASSERT_FALSE(m_model->regularPlans().empty());
        store->selectPlan(m_model->regularPlans().front());
        // The stand-in's "wechat" payments answer a code to scan, which opens no browser.
        runTask(store->checkout(QStringLiteral("wechat")), std::chrono::seconds(20));
        ASSERT_TRUE(waitForPage<PaymentPendingPageState>());
        PaymentPendingPageState* pending = topPageState<PaymentPendingPageState>();
        EXPECT_TRUE(pending->showQrCode());
        const QString payurl = pending->payurl();
        ASSERT_TRUE(payurl.startsWith(QString::fromStdString(endpoints().paySiteUrl()))) << payurl.toStdString();

        // The first poll, on the fifth second, finds the order still waiting.
        const int before = polls();
        tickSeconds(5);
        ASSERT_TRUE(processEventsUntil([&] { return polls() == before + 1; }, std::chrono::seconds(20)));
        settle();
        EXPECT_EQ(topPageState<PaymentPendingPageState>(), pending);

        EXPECT_EQ(runTask(pressPayButton(payurl, QString::fromLatin1(c.button)), std::chrono::seconds(20)), 200);
        // The next poll, five seconds on, sees the order's end.
        tickSeconds(5);
        ASSERT_TRUE(waitForPage<PaymentStatusPageState>());
        const PaymentStatusPageState* status = topPageState<PaymentStatusPageState>();
        EXPECT_EQ(status->successful(), c.successful);
        EXPECT_EQ(status->status(), c.successful ? QStringLiteral("success") : QStringLiteral("not_receive"));
        EXPECT_EQ(topPageState<PaymentPendingPageState>(), nullptr) << "the status page took the pending page's place";
        // Later ticks ask nothing more.
        const int after = polls();
        tickSeconds(10);
        settle();
        EXPECT_EQ(polls(), after);
    }
}

TEST_F(PaymentFlowTest, AFourDevicePlanWithACouponIsChargedWhatThePageShowsAndListedAsBought)
{
    // The client's clock at the stand-in's time, so that days left count from now.
    m_clock.advanceTo(QDateTime::currentDateTimeUtc());
    router().go(QStringLiteral("/store"));
    settle();
    StorePageState* store = topPageState<StorePageState>();
    ASSERT_NE(store, nullptr);
    // Plan 101: 19.90 for 3 devices, 31 days; bought for 4 devices with 5.00 off.
    const auto monthly = std::find_if(m_model->regularPlans().begin(), m_model->regularPlans().end(),
                                      [](const Plan& plan) { return plan.pid == QLatin1String("101"); });
    ASSERT_NE(monthly, m_model->regularPlans().end());
    store->selectPlan(*monthly);
    store->addDevice();
    ASSERT_EQ(store->devices(), 4);
    EXPECT_EQ(store->fullTotal(), formatPrice(*monthly, 26.53));
    store->couponText().setText(QStringLiteral("SAVE5"));
    runTask(store->applyCoupon(), std::chrono::seconds(20));
    ASSERT_TRUE(store->couponAccepted());
    EXPECT_EQ(store->discountedTotal(), formatPrice(*monthly, 21.53)) << "5.00 off what the page showed";

    runTask(store->checkout(QStringLiteral("wechat")), std::chrono::seconds(20));
    ASSERT_TRUE(waitForPage<PaymentPendingPageState>());
    const QString payurl = topPageState<PaymentPendingPageState>()->payurl();
    const std::optional<double> charged = runTask(payPageAmount(payurl), std::chrono::seconds(20));
    ASSERT_TRUE(charged.has_value()) << payurl.toStdString();
    EXPECT_EQ(formatPrice(*monthly, *charged), store->discountedTotal()) << "the pay page asks what the store page showed";

    EXPECT_EQ(runTask(pressPayButton(payurl, QStringLiteral("enable")), std::chrono::seconds(20)), 200);
    tickSeconds(5);
    ASSERT_TRUE(waitForPage<PaymentStatusPageState>());
    ASSERT_TRUE(topPageState<PaymentStatusPageState>()->successful());

    // The bought plans: the order as bought, the plan in use.
    MyPlansPageState::Dependencies deps;
    deps.userModel = [this] { return &h.model(); };
    deps.accessModel = [this] { return m_accesses.get(); };
    deps.translate = bracketed;
    MyPlansPageState plans(std::move(deps));
    const QString oid = QString::fromStdString(bookedOrders().back()["oid"].get<std::string>());
    QVariantMap bought;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            for (const QVariant& item : plans.enabledItems()) {
                if (item.toMap().value(QStringLiteral("oid")) == oid && item.toMap().value(QStringLiteral("current")).toBool())
                    bought = item.toMap();
            }
            return !bought.isEmpty();
        },
        std::chrono::seconds(20)))
        << "the paid order is the plan in use";
    EXPECT_EQ(bought.value(QStringLiteral("name")).toString(), monthly->displayName());
    EXPECT_FALSE(monthly->displayName().isEmpty());
    EXPECT_EQ(bought.value(QStringLiteral("devices")).toString(), QStringLiteral("[plan_device_plural] count=4"));
    // 31 days from the pay time, give or take the seconds between the two clocks.
    const QString days = bought.value(QStringLiteral("days")).toString();
    EXPECT_TRUE(days.endsWith(QStringLiteral(" days=30")) || days.endsWith(QStringLiteral(" days=31")))
        << days.toStdString();
    EXPECT_NE(bought.value(QStringLiteral("payTime")).toString(), QStringLiteral("[not_applicable]"));
}

} // namespace
} // namespace velmor::app::testing
