// The stand-in's store: a payment through the store model books an order whose pay page,
// served over plain HTTP, moves it with its buttons; a paid order gives the account its
// plan, which the next status refresh shows; the methods that need no page; auto-pay.
#include "tests/store/model/store_model_fixture.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// The status stays 0 when no HTTP answer arrived, because the reply then has no status attribute
// to convert.
struct Page {
    int status = 0;
    QString body;
};

// The address is taken by value so that it lives in the coroutine's frame across the suspension.
// The network manager is only a pointer, and the caller has to keep it alive until the task ends.
QCoro::Task<Page> openPage(QNetworkAccessManager* network, QUrl url, bool post)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* reply = post ? network->post(request, QByteArray()) : network->get(request);
    // Resumes on error statuses as well, so a test can read a 404 or 409 like any other answer.
    co_await reply;
    Page page;
    page.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    page.body = QString::fromUtf8(reply->readAll());
    // The reply is the caller's to dispose of. It is released through the event loop, after its
    // status and body have been copied out.
    reply->deleteLater();
    co_return page;
}

class StoreEndpointsTest : public StoreModelTest {
protected:
    Page open(const QUrl& url, bool post = false) { return runTask(openPage(&m_network, url, post), 15s); }

    // The action of the page's form whose button has that id.
    static QString actionOf(const QString& page, const QString& button)
    {
        // Captures an action only when the button follows its form directly. The quotes around the
        // id make the match exact, so asking for "enable" cannot find the "disable" button.
        const QRegularExpression form(QStringLiteral("<form method=\"post\" action=\"([^\"]+)\"><button id=\"")
                                      + QRegularExpression::escape(button) + QLatin1Char('"'));
        const QRegularExpressionMatch match = form.match(page);
        // An empty result must be checked before use: resolved against the pay address, it would
        // give the pay page itself.
        return match.hasMatch() ? match.captured(1) : QString();
    }

    // Pays for plan 101 and returns the single reply. Errors are recorded as failures without
    // stopping the test, and a payment without a result gives null, as front() on an empty list is
    // undefined.
    Json payOnce(const char* method)
    {
        const PayResult result = pay(QString::fromLatin1(method), Json{{"pid", "101"}, {"currency", nullptr}});
        EXPECT_EQ(result.errors, QStringList());
        return result.results.empty() ? Json() : result.results.front();
    }

    // Fetches the status with the regular user's token straight through the client, so the checks
    // see what the service holds and not what the store model remembers.
    User refreshedStatus()
    {
        const std::shared_ptr<ApiClient> api = m_api;
        RequestRoutine request = [api](QString path, RequestOptions options) {
            return api->request(std::move(path), std::move(options));
        };
        return runTask(fetchUserStatus(request, QString::fromLatin1(kRegularToken), false, std::nullopt, 10s, false), 15s);
    }

    QNetworkAccessManager m_network;
};

TEST_F(StoreEndpointsTest, APaymentsPayPageMovesItsOrderWithItsButtons)
{
    struct Case {
        const char* button;
        const char* state;
    };
    // The paying button comes last. The first two rounds can then show that an unpaid order leaves
    // the plan alone, and the check after the loop reads the plan that the third one gave.
    const Case cases[] = {{"disable", "disable"}, {"timeout", "timeout"}, {"enable", "enable"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Each round books an order of its own, because one that has left "paying" cannot be moved
        // again.
        const Json reply = payOnce("creditcard");
        ASSERT_EQ(reply["status"], "ok");
        const std::string oid = reply["oid"].get<std::string>();
        EXPECT_EQ(reply["payurl"], endpoints().paySiteUrl() + "/pay/" + oid);
        EXPECT_EQ(reply["mode"], "link");
        // The price in hundredths: 1990 is 19.90.
        EXPECT_EQ(reply["amount"], 1990);
        EXPECT_EQ(reply["expire"], 15);
        EXPECT_EQ(reply["uid"], kRegularUid);
        EXPECT_EQ(endpoints().order(oid)["state"], "paying");

        const QUrl payUrl(QString::fromStdString(reply["payurl"].get<std::string>()));
        EXPECT_EQ(payUrl.scheme(), "http");
        const Page page = open(payUrl);
        ASSERT_EQ(page.status, 200);
        const QString action = actionOf(page.body, QString::fromLatin1(c.button));
        ASSERT_FALSE(action.isEmpty()) << page.body.toStdString();
        // The form's action is resolved against the pay address, which works for a relative action
        // as well as a full one, and is sent as a POST like a pressed button.
        const Page pressed = open(payUrl.resolved(QUrl(action)), true);
        EXPECT_EQ(pressed.status, 200);
        EXPECT_EQ(endpoints().order(oid)["state"], c.state);
        // A finished order stays as it is.
        EXPECT_EQ(open(payUrl.resolved(QUrl(actionOf(page.body, QStringLiteral("enable")))), true).status, 409);
        // The page was read while the order was still "paying", so its paying button could be
        // pressed a second time. The answer is 409 and the state does not move, even for the order
        // already paid.
        EXPECT_EQ(endpoints().order(oid)["state"], c.state);
        // Until it is paid the account keeps its plan.
        const User status = refreshedStatus();
        // Compares two truth values: the order is the account's plan exactly when its button was
        // "enable". This catches a missing plan as well as one given too early.
        EXPECT_EQ(status.oid == std::optional<QString>(QString::fromStdString(oid)), std::string(c.state) == "enable");
    }
    EXPECT_EQ(refreshedStatus().type, "regular");
    EXPECT_EQ(open(QUrl(QString::fromStdString(endpoints().paySiteUrl() + "/pay/SO1"))).status, 404);
}

TEST_F(StoreEndpointsTest, AVipOrderPaidGivesTheAccountTheVipPlan)
{
    const PayResult result = pay(QStringLiteral("alipay"), Json{{"pid", "201"}});
    ASSERT_EQ(result.results.size(), 1u);
    const std::string oid = result.results[0]["oid"].get<std::string>();
    // Moves the order directly in the service, without its pay page. The call returns true when
    // the state was changed, and false for the paid order at the end of the test.
    ASSERT_TRUE(endpoints().setOrderState(oid, "enable"));
    const User status = refreshedStatus();
    EXPECT_EQ(status.oid, QString::fromStdString(oid));
    EXPECT_EQ(status.type, "vip");
    EXPECT_FALSE(endpoints().setOrderState(oid, "timeout")) << "a paid order stays paid";
}

// The plan of a redeemed gift code joins the account's plans; the plan in use keeps running,
// devices and all, as the redeem page says.
TEST_F(StoreEndpointsTest, AGiftCodesPlanIsAddedAndTheCurrentPlanKeepsRunning)
{
    const PayResult result = pay(QStringLiteral("alipay"), Json{{"pid", "101"}, {"link", "1"}});
    ASSERT_EQ(result.results.size(), 1u);
    const std::string bought = result.results[0]["oid"].get<std::string>();
    ASSERT_TRUE(endpoints().setOrderState(bought, "enable"));
    ASSERT_EQ(refreshedStatus().oid, QString::fromStdString(bought));

    // Books the gift's plan as an order that is enabled at once, with no payment. The later order
    // does not displace the bought one as the plan in use.
    const std::optional<std::string> gift = endpoints().bookGiftPlan(kRegularUid, "102");
    ASSERT_TRUE(gift.has_value());
    EXPECT_EQ(endpoints().order(*gift)["state"], "enable") << "the gift's plan is the account's";
    const User status = refreshedStatus();
    EXPECT_EQ(status.oid, QString::fromStdString(bought)) << "the 4-device plan stays the plan in use";
}

TEST_F(StoreEndpointsTest, MethodsWithoutAPayPage)
{
    struct Case {
        const char* method;
        const char* state;
        const char* mode;
        long long amount;
        bool payPage;
    };
    // The USDT amount is cut off, not rounded: 19.90 / 7.20 is 2.7638888..., giving 2763888
    // millionths where rounding would give 2763889. The free order is the only one enabled at
    // once.
    const Case cases[] = {
        {"free", "enable", "link", 1990, false},
        // 19.90 CNY at 7.20 CNY per USDT, in millionths.
        {"usdt", "paying", "address", 2763888, false},
        {"wechat", "paying", "qrcode", 1990, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const Json reply = payOnce(c.method);
        ASSERT_EQ(reply["status"], "ok");
        EXPECT_EQ(reply["state"], c.state);
        EXPECT_EQ(reply["mode"], c.mode);
        EXPECT_EQ(reply["amount"], c.amount);
        const std::string payurl = reply["payurl"].get<std::string>();
        // rfind() with position 0 can only match at the start, so this asks whether the address
        // begins with the pay site.
        EXPECT_EQ(payurl.rfind(endpoints().paySiteUrl(), 0) == 0, c.payPage) << payurl;
    }
    EXPECT_EQ(bookedOrders().back()["method"], "wechat");
    // Index 1 is the second order booked, the USDT one, as the loop pays in the table's order. In
    // "address" mode this field holds a wallet address and not a page to open.
    EXPECT_EQ(bookedOrders()[1]["payurl"], "TVelmorStandinUsdtAddress000000001");
}

TEST_F(StoreEndpointsTest, AutoPayPaysEachOrderOnItsOwn)
{
    endpoints().setAutoPay(0ms);
    const Json reply = payOnce("creditcard");
    const std::string oid = reply["oid"].get<std::string>();
    // Even with no delay the payment is made outside the call that books the order, so the event
    // loop has to turn until the state changes, for at most 10 seconds.
    ASSERT_TRUE(processEventsUntil([&] { return endpoints().order(oid)["state"] == "enable"; }, 10s));
    EXPECT_EQ(refreshedStatus().oid, QString::fromStdString(oid));
}

TEST_F(StoreEndpointsTest, TheProgramNamesItsPaySiteAndPaysEveryOrderWithAutoPay)
{
    // Listening on port 0 lets the system pick a free port, which is why the pay site is checked
    // only up to the colon before its port.
    test::ServiceProcess process({QStringLiteral("--listen"), QStringLiteral("0"), QStringLiteral("--auto-pay"),
                                  QStringLiteral("0"), QStringLiteral("--exit-with-stdin")});
    EXPECT_TRUE(process.paySite().startsWith(QStringLiteral("http://127.0.0.1:"))) << process.paySite().toStdString();
    // The program checks request times against its own clock.
    m_clock.advanceTo(QDateTime::currentDateTimeUtc());
    // From here the helpers talk to the separate program instead of the service inside the test,
    // so endpoints() cannot be asked about this order and the status refresh has to show its
    // payment.
    ApiHosts::setWorkingHosts({process.urls().front()});
    ApiHosts::setCurrent(process.urls().front());
    const Json reply = payOnce("creditcard");
    ASSERT_EQ(reply["status"], "ok");
    const QString oid = QString::fromStdString(reply["oid"].get<std::string>());
    EXPECT_TRUE(QString::fromStdString(reply["payurl"].get<std::string>()).startsWith(process.paySite()));
    // Paid by the program on its own: a later status refresh shows the order as the plan.
    bool paid = false;
    // Asks up to 200 times and stops at the first status that names the order. There is no pause
    // between attempts; the round trips themselves give the program time to pay.
    for (int attempt = 0; attempt < 200 && !paid; ++attempt)
        paid = refreshedStatus().oid == std::optional<QString>(oid);
    EXPECT_TRUE(paid);
}

} // namespace
} // namespace velmor::app::testing
