// The payment pages: the handling of a payment reply, a pay link that does not open, the
// pending page's countdown, polls, endings (a sign-out among them) and cancellation on
// virtual time, and the status page's outcomes.
#include "app/store/screens/payment_pending_page_state.h"
#include "app/store/screens/payment_reply.h"
#include "app/store/screens/payment_status_page_state.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/views/message_dialog.h"
#include "tests/account/account_harness.h"
#include "tests/shell/fake_url_launcher.h"
#include "tests/shell/shell_test_support.h"
#include "velmor/engine/plugins/clipboard.h"
#include "tests/support/page_view.h"
#include "tests/support/virtual_time_test.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;

// "key=value" for each entry, in key order.
QString describeExtra(const RouteMap& map)
{
    // Text, booleans and null are spelled out; a value of another kind, such as the nested payment
    // map, shows as "?", so a comparison pins its key but not its content. With a fromOid of ord-1
    // a planned route reads "fromOid=ord-1 payment=? qrcode=true".
    QStringList parts;
    for (const auto& [key, value] : map.entries()) {
        QString shown = QStringLiteral("?");
        if (const QString* text = value.text())
            shown = *text;
        else if (const bool* flag = value.boolean())
            shown = *flag ? QStringLiteral("true") : QStringLiteral("false");
        else if (value.isNull())
            shown = QStringLiteral("null");
        parts << key + QLatin1Char('=') + shown;
    }
    // Sorting makes the expected strings independent of the order in which the map hands out its
    // entries.
    parts.sort();
    return parts.join(QLatin1Char(' '));
}

// The first key with a text, else the last key as it stands.
TranslateFirst paymentTexts(QHash<QString, QString> texts)
{
    // The lambda owns its table, so a later change to a test's map does not reach a page that is
    // already open.
    return [texts = std::move(texts)](const QStringList& keys, const PlaceholderValues&) {
        for (const QString& key : keys)
            if (texts.contains(key))
                return texts.value(key);
        // Falling back to the key lets a test name the text a page asked for without having to
        // supply it. The list must hold at least one key.
        return keys.back();
    };
}

// A reply without a payurl gives no plan. The "alipay" passed in is the method used when the reply
// names none, and the row that has a fromOid is the one expected to replace the current route.
TEST(PaymentReply, PlansTheLinkTheEventOriginAndTheRoute)
{
    // The origin keeps a port that is not the scheme's default, so 8443 stays, while 80 on http is
    // dropped. A payurl that is a bare wallet address has no origin, and its first 20 characters
    // stand in: "TQ9xAddressOfTheRece".
    const struct {
        Json reply;
        std::optional<QString> fromOid;
        bool planned;
        bool qrcode;
        const char* origin;
        bool replace;
        const char* method;
    } cases[] = {
        {Json{{"oid", "A1"}}, std::nullopt, false, false, "", false, ""},
        {Json{{"oid", "A1"}, {"payurl", "https://pay.example.com/o/A1?sign=1"}}, std::nullopt, true, false,
         "https://pay.example.com", false, "alipay"},
        {Json{{"payurl", "https://pay.example.com:8443/o/A1"}, {"mode", "QRCode"}, {"method", "wx"}}, QStringLiteral("ord-1"),
         true, true, "https://pay.example.com:8443", true, "wx"},
        {Json{{"payurl", "http://pay.example.com:80/o"}}, std::nullopt, true, false, "http://pay.example.com", false,
         "alipay"},
        {Json{{"payurl", "TQ9xAddressOfTheReceivingWallet"}, {"method", "usdt"}}, std::nullopt, true, false,
         "TQ9xAddressOfTheRece", false, "usdt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.dump());
        const auto plan = planPaymentReply(c.reply, QStringLiteral("alipay"), c.fromOid);
        ASSERT_EQ(plan.has_value(), c.planned);
        // For a reply that should give no plan, the row ends here, before the plan is
        // dereferenced.
        if (!plan)
            continue;
        EXPECT_EQ(plan->qrcode, c.qrcode);
        EXPECT_EQ(plan->origin, QString::fromLatin1(c.origin));
        EXPECT_EQ(plan->replaceCurrent, c.replace);
        // The parts are sorted by key, so the first word is the fromOid entry. It must be present
        // as an explicit null even when the payment replaces no order.
        EXPECT_EQ(describeExtra(plan->extra).section(QLatin1Char(' '), 0, 0),
                  c.fromOid ? QStringLiteral("fromOid=") + *c.fromOid : QStringLiteral("fromOid=null"));
        const RouteValue* payment = plan->extra.find(QStringLiteral("payment"));
        ASSERT_TRUE(payment && payment->map());
        EXPECT_EQ(*payment->map()->find(QStringLiteral("method"))->text(), QString::fromLatin1(c.method));
        EXPECT_EQ(*plan->extra.find(QStringLiteral("qrcode"))->boolean(), c.qrcode);
    }
}

TEST(PaymentPendingTexts, CountdownAndUsdtAmounts)
{
    // Time is cut down to whole seconds, never rounded up: 899,999 ms is 899 s, which is 14
    // minutes and 59 seconds. Hours take no leading zero and may pass one digit, and time already
    // overdue shows as zero instead of a negative value.
    const struct {
        std::chrono::milliseconds remaining;
        const char* shown;
    } times[] = {{899'999ms, "0:14:59"}, {5'000ms, "0:00:05"}, {3'600'000ms, "1:00:00"},
                 {36'061'500ms, "10:01:01"}, {999ms, "0:00:00"}, {-2'000ms, "0:00:00"}};
    for (const auto& c : times)
        EXPECT_EQ(hoursMinutesSeconds(c.remaining), QString::fromLatin1(c.shown)) << c.remaining.count();
    // Amounts are whole millionths. Trailing zeros go, but one decimal stays, so 10,000,000 reads
    // "10.0" while 2,500,000 reads "2.5". Zero and negative amounts give an empty text.
    const struct {
        qint64 millionths;
        const char* shown;
    } amounts[] = {{2'500'000, "2.5"}, {10'000'000, "10.0"}, {1, "0.000001"}, {0, ""}, {-5, ""}};
    for (const auto& c : amounts)
        EXPECT_EQ(usdtAmountText(c.millionths), QString::fromLatin1(c.shown)) << c.millionths;
}

Access paymentAccess(const char* oid, const char* state)
{
    // The name and the amounts are JSON texts inside the JSON, hence the dump() calls. The rmb
    // amount is in hundredths: 1990 is the 19.9 that the attribution check expects further down.
    return Access::fromJson(Json{{"oid", oid},
                                 {"pid", "p-1"},
                                 {"type", "vip"},
                                 {"state", state},
                                 {"name", Json{{"en", "Gold"}}.dump()},
                                 {"payamount", Json{{"rmb", 1990}}.dump()},
                                 {"link", 2},
                                 {"flow", -1}});
}

PaymentOrder::Orders upgradeOrders()
{
    // The two ids differ on purpose: A1 is the order being paid and polled, while ord-1 is the
    // plan it upgrades from and the id that a cancellation must send.
    PaymentOrder::Orders orders;
    orders.fromOid = QStringLiteral("ord-1");
    orders.currentOrder = paymentAccess("ord-1", "enable");
    orders.upgradeOrder = paymentAccess("A1", "paying");
    return orders;
}

QCoro::Task<OrderAccess> answerAfter(std::chrono::milliseconds wait, QString state)
{
    // The delay runs on the test's clock, so the answer arrives once a test advances that far. The
    // state is taken by value because the coroutine still needs it after the caller's argument has
    // gone.
    co_await delay(wait);
    OrderAccess answer;
    // An empty state gives an answer that carries no order at all.
    if (!state.isEmpty())
        answer.order = paymentAccess("A1", state.toLatin1().constData());
    co_return answer;
}

QCoro::Task<bool> cancelAnswer(bool cancelled)
{
    co_return cancelled;
}

QCoro::Task<void> dialogClosedAfter(std::chrono::milliseconds wait)
{
    co_await delay(wait);
}

QCoro::Task<bool> answerOpenable(bool answer)
{
    co_return answer;
}

// Drives a pending page whose outside effects all end up as lines in m_log, in the order they
// happen. A test opens a page, advances the clock and compares the lines by prefix, so both the
// number and the order of effects can be checked.
class PaymentPendingTest : public VirtualTimeTest {
protected:
    // A payment booked now; the page opens `openAfter` later.
    PaymentPendingPageState& open(Json payment, bool qrcode = false, PaymentOrder::Orders orders = {},
                                  std::chrono::milliseconds openAfter = 200ms)
    {
        // The order is built before the clock moves, so its expiry counts from the booking and not
        // from the opening. With the default 200 ms, an order of 15 minutes has 899.8 s left when
        // its page opens and shows 0:14:59.
        PaymentOrder order = PaymentOrder::build(payment, qrcode, std::move(orders), m_clock.nowMs());
        m_clock.advance(openAfter);
        PaymentPendingPageState::Dependencies deps;
        deps.translate = paymentTexts(m_texts);
        deps.remoteConfigValue = [](const QString& key) -> std::optional<Json> {
            // The page fills in {{oid}} itself: for order A1 the inquiry link ends in "order=A1".
            if (key == QLatin1String("payment_inquiry_link"))
                return Json("https://help.example.com/pay?order={{oid}}");
            return std::nullopt;
        };
        deps.canOpenLink = [this](QString link) {
            m_log << QStringLiteral("can open ") + link;
            return answerOpenable(true);
        };
        deps.orderAccess = [this](QString oid, QString token) {
            // The countdown goes into the line so that a test can see on which second a poll left.
            // The check on m_page covers a call made before the page has been stored.
            m_log << QStringLiteral("poll %1 %2 at %3").arg(oid, token, m_page ? m_page->countdown() : QString());
            return answerAfter(m_answerDelay, m_answer);
        };
        // The answer is read from m_cancelled at the time of the call, so a test sets that field
        // before it cancels.
        deps.cancelUpgrade = [this](QString fromOid, QString token) {
            m_log << QStringLiteral("cancel %1 %2").arg(fromOid, token);
            return cancelAnswer(m_cancelled);
        };
        deps.refreshAfterPayment = [this] { m_log << QStringLiteral("refresh"); };
        deps.logEvent = [this](QString name, Json) { m_log << QStringLiteral("event ") + name; };
        deps.logAttribution = [this](Json params) { m_log << QStringLiteral("attribution ") + QString::fromStdString(params.dump()); };
        deps.openStatus = [this](RouteMap extra) { m_log << QStringLiteral("status ") + describeExtra(extra); };
        deps.showCancelled = [this] {
            m_log << QStringLiteral("dialog");
            // The dialog counts as closed three seconds later, which leaves a gap in which a test
            // can see that the page has not closed yet.
            return dialogClosedAfter(3s);
        };
        deps.closePage = [this] { m_log << QStringLiteral("close"); };
        deps.copyText = [this](QString text) { m_log << QStringLiteral("copy ") + text; };
        deps.token = [] { return QStringLiteral("tok"); };
        deps.userModel = [this] { return m_userModel; };
        // The new page is built before the assignment destroys the one before it, so a reference
        // returned by an earlier open() is dead from here on.
        m_page = std::make_unique<PaymentPendingPageState>(std::move(order), std::nullopt, std::move(deps));
        // Starting comes after the page is stored, because the poll callback reaches the countdown
        // through m_page.
        m_page->start();
        // Work queued by the start is done before the test looks, without any time passing on the
        // clock.
        processPendingEvents();
        return *m_page;
    }

    // The entries of the log that start with `prefix`.
    [[nodiscard]] QStringList logged(const QString& prefix) const
    {
        QStringList found;
        for (const QString& line : m_log)
            if (line.startsWith(prefix))
                found << line;
        return found;
    }

    // Copied into the page when it opens, so texts have to be set before open(). Left empty, every
    // text shows as its key.
    QHash<QString, QString> m_texts;
    // Read afresh at each poll together with the delay. "paying" settles nothing, so the page goes
    // on asking.
    QString m_answer = QStringLiteral("paying");
    std::chrono::milliseconds m_answerDelay{0};
    bool m_cancelled = true;
    QStringList m_log;
    // Not owned. A model from a test's local harness must outlive the page, or the page must be
    // reset first.
    UserModel* m_userModel = nullptr;
    // Declared last and so destroyed first, while the log and the other fields its callbacks use
    // still exist.
    std::unique_ptr<PaymentPendingPageState> m_page;
};

// A sign-out while the payment waits: the page stops asking (its token is gone) and closes.
TEST_F(PaymentPendingTest, ASignOutEndsThePageAndItsPolls)
{
    // The harness shares the fixture's clock, so the account and the page live on the same virtual
    // time.
    AccountHarness account{m_clock};
    account.start();
    account.signInAs("tok", "42");
    // Set before the page opens, since the page gets the model through a callback that reads this
    // field.
    m_userModel = &account.model();
    open(Json{{"oid", "A1"}, {"expire", "15"}});
    m_clock.advance(5s);
    ASSERT_EQ(logged(QStringLiteral("poll")).size(), 1);
    // A notification alone must not close the page: the user is still the same one. Only the next
    // one, after the session is cleared, may do so.
    account.model().notifyListeners();
    EXPECT_TRUE(logged(QStringLiteral("close")).isEmpty()) << "a change that keeps the user keeps the page";
    account.model().setSession(std::nullopt);
    account.model().notifyListeners();
    EXPECT_EQ(logged(QStringLiteral("close")), QStringList{QStringLiteral("close")});
    // Thirty seconds would have brought six more polls, and the 15-minute order is far from its
    // expiry, so a count still at one means that the polling itself stopped.
    m_clock.advance(30s);
    EXPECT_EQ(logged(QStringLiteral("poll")).size(), 1) << "no question with the token that went";
    EXPECT_TRUE(logged(QStringLiteral("status")).isEmpty());
    // The harness is local to this test and goes before the fixture does, so the page that uses
    // its model has to go first.
    m_page.reset();
}

// A clipboard that keeps what it is given.
class KeptClipboard final : public engine::plugins::Clipboard {
public:
    // Each write is kept, so a text copied twice shows up as two entries instead of looking like
    // one.
    QStringList written;
    QCoro::Task<std::optional<QString>> text() override { co_return written.isEmpty() ? std::nullopt : std::optional(written.back()); }
    QCoro::Task<void> setText(QString text) override
    {
        written << text;
        co_return;
    }
};

// Pay links on the app's router, with a launcher and a clipboard of the test's own.
class PaymentLinkTest : public AppRouterTest {
protected:
    // The fields are built before this body runs, so both fakes exist when they are published. The
    // environment then points at this engine's registry, which is how code that goes through the
    // environment finds them.
    PaymentLinkTest()
    {
        m_engine.registry().publish<engine::plugins::UrlLauncher>(m_launcher);
        m_engine.registry().publish<engine::plugins::Clipboard>(m_clipboard);
        ServiceEnvironment environment;
        environment.plugins = &m_engine.registry();
        setServiceEnvironment(environment);
        openGate();
        router().go(QStringLiteral("/"));
        settle();
    }
    // The environment holds a plain pointer to the registry inside m_engine. It is cleared here
    // because the fields are destroyed right after this body, which would leave the pointer
    // dangling.
    ~PaymentLinkTest() override { setServiceEnvironment(ServiceEnvironment{}); }

    engine::Engine m_engine;
    // Shared with the registry; the test keeps its own handle to set the launcher's answer for
    // each row.
    std::shared_ptr<FakeUrlLauncher> m_launcher = std::make_shared<FakeUrlLauncher>();
    std::shared_ptr<KeptClipboard> m_clipboard = std::make_shared<KeptClipboard>();
};

// A pay link that does not open is not dropped: the message dialog shows it, and its button
// copies it.
TEST_F(PaymentLinkTest, ALinkThatDoesNotOpenIsShownWithItsCopyButton)
{
    // The last row has the launcher answer true and still expects the dialog, so that answer alone
    // does not decide whether a link counts as opened.
    const struct {
        const char* name;
        const char* url;
        bool launchAnswer;
        bool opens;
    } cases[] = {
        {"opened", "https://pay.example.com/o/A1", true, true},
        {"the opener fails", "https://pay.example.com/o/A2", false, false},
        {"no browser takes it", "weixin://pay/A3", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_launcher->launchAnswer = c.launchAnswer;
        m_clipboard->written.clear();
        OpenUrlOptions options;
        options.type = QStringLiteral("launch_url_payment_link");
        // The task is started and not awaited, so the test stays free to press the dialog's
        // button; settle() lets the task get as far as it can.
        spawn(openPaymentLink(QString::fromLatin1(c.url), std::move(options)));
        settle();
        auto* dialog = topDialogState<MessageDialogState>();
        EXPECT_EQ(dialog != nullptr, !c.opens);
        if (!dialog)
            continue;
        EXPECT_TRUE(dialog->messageLines().contains(QString::fromLatin1(c.url)));
        // One press must do two things: copy the exact link and take the dialog away. The second
        // also leaves the next row without a leftover dialog to find.
        dialog->pressMain();
        settle();
        EXPECT_EQ(m_clipboard->written, QStringList{QString::fromLatin1(c.url)});
        EXPECT_EQ(topDialogState<MessageDialogState>(), nullptr);
    }
}

// The countdown is redrawn on every second while a poll leaves on every fifth. With 899.8 s left
// at the opening, the polls at 5 s and 10 s see 894.8 s and 889.8 s, which read 0:14:54 and
// 0:14:49.
TEST_F(PaymentPendingTest, AFifteenMinuteOrderCountsDownAndPollsOnEveryFifthSecond)
{
    auto& page = open(Json{{"oid", "A1"}, {"expire", "15"}, {"payurl", "https://pay.example.com/o/A1"}});
    EXPECT_TRUE(page.showCountdown());
    EXPECT_EQ(page.countdown(), QStringLiteral("0:14:59"));
    // Attached after the opening, so only the ticks count: one second and then ten more make the
    // eleven redraws.
    QSignalSpy redrawn(&page, &PaymentPendingPageState::remainingChanged);
    m_clock.advance(1s);
    EXPECT_EQ(page.countdown(), QStringLiteral("0:14:58"));
    m_clock.advance(10s);
    EXPECT_EQ(redrawn.count(), 11);
    EXPECT_EQ(logged(QStringLiteral("poll")),
              (QStringList{"poll A1 tok at 0:14:54", "poll A1 tok at 0:14:49"}));
    EXPECT_TRUE(logged(QStringLiteral("status")).isEmpty());
    EXPECT_EQ(page.inquiryLink(), QStringLiteral("https://help.example.com/pay?order=A1"));
    EXPECT_TRUE(page.canInquire());
}

// The page asks every five seconds from its opening, whatever part of a second the order's
// expiry falls on and however long the payment call took: never one second after the last
// question, never eleven.
TEST_F(PaymentPendingTest, ItAsksEveryFiveSecondsFromItsOpening)
{
    // The opening delays put the expiry at different parts of a second: with 1,200 ms gone, 898.8
    // s are left, and with 3,500 ms gone, 896.5 s. The poll times must be the same for each of
    // them.
    for (const auto openAfter : {0ms, 200ms, 1'200ms, 3'500ms, 4'999ms}) {
        SCOPED_TRACE(openAfter.count());
        m_log.clear();
        open(Json{{"oid", "A1"}, {"expire", "15"}}, false, {}, openAfter);
        QList<qint64> asked;
        // Poll times are measured from the opening, not from the booking, because that is what the
        // rhythm follows.
        const qint64 opened = m_clock.nowMs();
        for (int second = 0; second < 60; ++second) {
            const auto before = logged(QStringLiteral("poll")).size();
            m_clock.advance(1s);
            if (logged(QStringLiteral("poll")).size() > before)
                asked << (m_clock.nowMs() - opened) / 1000;
        }
        EXPECT_EQ(asked, (QList<qint64>{5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60}));
        // The next open() moves the clock before it replaces the page. A page still alive then
        // could poll into the log that was just cleared.
        m_page.reset();
    }
}

// An order without an expiry has nothing to count down, so nothing is redrawn, yet the page keeps
// a limit of its own of 300 s.
TEST_F(PaymentPendingTest, WithoutAnExpiryItPollsQuietlyAndGivesUpAfterFiveMinutes)
{
    auto& page = open(Json{{"oid", "A1"}, {"payurl", "https://pay.example.com/o/A1"}});
    EXPECT_FALSE(page.showCountdown());
    QSignalSpy redrawn(&page, &PaymentPendingPageState::remainingChanged);
    // One millisecond short of the limit: the polls at 5, 10 and so on up to 295 s make 59.
    m_clock.advance(299'999ms);
    EXPECT_EQ(redrawn.count(), 0);
    const QStringList polls = logged(QStringLiteral("poll"));
    ASSERT_FALSE(polls.isEmpty());
    EXPECT_EQ(polls.size(), 59) << "every five seconds until the 300th";
    EXPECT_TRUE(logged(QStringLiteral("status")).isEmpty());
    // The 300th second ends the page instead of sending a sixtieth poll, and the status carries
    // the inquiry link but no status entry.
    m_clock.advance(1s);
    EXPECT_EQ(logged(QStringLiteral("status")), QStringList{"status link=https://help.example.com/pay?order=A1"});
    EXPECT_EQ(logged(QStringLiteral("event")), QStringList{"event payment_not_receive"});
    m_clock.advance(30s);
    EXPECT_EQ(logged(QStringLiteral("poll")).size(), 59) << "the timer stopped";
}

// The order lasts 60 s and the page opens at 61 s. Opening does not end it at once: the ending
// waits for the first tick, exactly one second later, and comes before any poll.
TEST_F(PaymentPendingTest, AnExpiredOrderEndsAtTheFirstTick)
{
    open(Json{{"oid", "A1"}, {"expire", "1"}}, false, {}, 61s);
    EXPECT_TRUE(m_log.filter(QStringLiteral("status")).isEmpty());
    m_clock.advance(999ms);
    EXPECT_TRUE(logged(QStringLiteral("status")).isEmpty());
    m_clock.advance(1ms);
    EXPECT_EQ(logged(QStringLiteral("status")).size(), 1);
    EXPECT_TRUE(logged(QStringLiteral("poll")).isEmpty());
}

// An enabled order is a success; disabled, timed out and expired orders all count as not received.
// Upgrade and purchase differ in one case alone: an expired upgrade also passes status=pending.
TEST_F(PaymentPendingTest, EachEndingOpensItsStatus)
{
    const QString link = QStringLiteral("link=https://help.example.com/pay?order=A1");
    const struct {
        bool upgrade;
        const char* answer; // "" : the order expires
        QString status;
        const char* event;
    } cases[] = {
        {false, "enable", QStringLiteral("status status=success"), "event payment_success"},
        {true, "enable", QStringLiteral("status status=success"), "event payment_success"},
        {false, "disable", QStringLiteral("status ") + link, "event payment_not_receive"},
        {true, "disable", QStringLiteral("status ") + link, "event payment_not_receive"},
        {false, "timeout", QStringLiteral("status ") + link, "event payment_not_receive"},
        {true, "timeout", QStringLiteral("status ") + link, "event payment_not_receive"},
        {false, "", QStringLiteral("status ") + link, "event payment_not_receive"},
        {true, "", QStringLiteral("status ") + link + QStringLiteral(" status=pending"), "event payment_not_receive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.upgrade ? "upgrade " : "purchase ") + c.answer);
        m_log.clear();
        // The old page goes before open() advances the clock, so that it cannot write into this
        // row's log.
        m_page.reset();
        // For the expiry rows the server keeps answering "paying", so that time is what ends the
        // page.
        m_answer = QString::fromLatin1(c.answer).isEmpty() ? QStringLiteral("paying") : QString::fromLatin1(c.answer);
        PaymentOrder::Orders orders;
        if (c.upgrade)
            orders = upgradeOrders();
        open(Json{{"oid", "A1"}, {"expire", "1"}, {"method", "alipay"}}, false, orders);
        // Two minutes go well past both the first poll and the expiry, so the exact counts below
        // also show that an ended page does not end a second time.
        m_clock.advance(2min);
        EXPECT_EQ(logged(QStringLiteral("status")), QStringList{c.status});
        EXPECT_EQ(logged(QStringLiteral("event")), QStringList{QString::fromLatin1(c.event)});
        // Only a paid order refreshes the account and reports revenue.
        const bool paid = QString::fromLatin1(c.answer) == QLatin1String("enable");
        EXPECT_EQ(logged(QStringLiteral("refresh")).size(), paid ? 1 : 0);
        // The parameters are compared as dumped text, so their order is part of what is checked.
        EXPECT_EQ(logged(QStringLiteral("attribution")),
                  paid ? QStringList{"attribution {\"af_revenue\":19.9,\"af_currency\":\"CNY\",\"af_content\":\"Gold\","
                                     "\"af_content_id\":\"p-1\",\"af_content_type\":\"vip\",\"af_order_id\":\"A1\","
                                     "\"method\":\"alipay\"}"}
                       : QStringList{});
        // An order left unanswered is asked about every five seconds of its 59.8 left.
        EXPECT_EQ(logged(QStringLiteral("poll")).size(), paid || c.answer[0] != '\0' ? 1 : 11);
    }
}

// With answers taking 7 s, the polls of 5 s and 10 s come back at 12 s and 17 s. The first ends
// the page and stops the timer before the poll due at 15 s; the second finds the page ended and
// must not report the payment again.
TEST_F(PaymentPendingTest, LateAnswersAfterTheEndChangeNothing)
{
    m_answer = QStringLiteral("enable");
    m_answerDelay = 7s;
    open(Json{{"oid", "A1"}, {"expire", "15"}});
    m_clock.advance(20s);
    EXPECT_EQ(logged(QStringLiteral("poll")).size(), 2) << "the second poll left before the first answer came";
    EXPECT_EQ(logged(QStringLiteral("status")), QStringList{"status status=success"});
    EXPECT_EQ(logged(QStringLiteral("event")), QStringList{"event payment_success"});
    EXPECT_EQ(logged(QStringLiteral("refresh")).size(), 1);
}

// Whatever the server says to the cancellation, the user sees the dialog and leaves the page.
TEST_F(PaymentPendingTest, AFailedCancelStillShowsItsDialogAndCloses)
{
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled);
        m_log.clear();
        m_page.reset();
        m_cancelled = cancelled;
        auto& page = open(Json{{"oid", "A1"}, {"expire", "15"}}, false,
                          upgradeOrders());
        page.cancelUpgrade();
        processPendingEvents();
        // The filter keeps these three kinds in their order, so the list shows the request going
        // out before the dialog, and no close while the dialog is up.
        EXPECT_EQ(m_log.filter(QRegularExpression(QStringLiteral("^(cancel|dialog|close)"))),
                  (QStringList{"cancel ord-1 tok", "dialog"}));
        // Ten seconds cover the dialog's three and two poll times, at 5 s and 10 s, that must stay
        // silent.
        m_clock.advance(10s);
        EXPECT_EQ(logged(QStringLiteral("close")).size(), 1) << "after the dialog closed";
        EXPECT_TRUE(logged(QStringLiteral("poll")).isEmpty()) << "the timer stopped with the dialog";
        EXPECT_TRUE(logged(QStringLiteral("status")).isEmpty());
    }
}

// Covers a USDT payment, a QR code with and without a link, and an upgrade. Texts left out of the
// table come back as their keys, which is how the upgrade's title can be checked.
TEST_F(PaymentPendingTest, ItsTextsFollowTheMethodAndTheMode)
{
    m_texts = {{QStringLiteral("payment_qr_code_title"), QStringLiteral("Scan")},
               {QStringLiteral("payment_usdt_pending_title"), QStringLiteral("Send USDT")},
               {QStringLiteral("payment_usdt_inst_desc"), QStringLiteral("<p>Send <b>exactly</b></p>")},
               {QStringLiteral("payment_usdt_pending_inst_alert"), QStringLiteral("Steps:\n1. copy\n2. send")},
               {QStringLiteral("plan_data"), QStringLiteral("data")}};
    // The amount arrives as text in millionths, and for this method the payurl is the wallet
    // address to copy, not a link.
    auto& usdt = open(Json{{"oid", "A1"}, {"method", "usdt"}, {"amount", "2500000"}, {"payurl", "TQ9addr"}});
    EXPECT_EQ(usdt.title(), QStringLiteral("Send USDT"));
    EXPECT_EQ(usdt.usdtAmount(), QStringLiteral("2.5"));
    EXPECT_EQ(usdt.address(), QStringLiteral("TQ9addr"));
    // The description contains tags and is marked as HTML; the alert is plain text with line
    // breaks, so it is not, and it is aligned to the start instead.
    EXPECT_EQ(usdt.description().value(QStringLiteral("html")).toBool(), true);
    EXPECT_EQ(usdt.alert().value(QStringLiteral("html")).toBool(), false);
    EXPECT_EQ(usdt.alert().value(QStringLiteral("alignStart")).toBool(), true);
    // The translation would hand back a bare key here, but the headnote must stay empty instead of
    // showing that key to the user.
    EXPECT_EQ(usdt.headnote().value(QStringLiteral("text")).toString(), QString()) << "no text of its own";
    usdt.copyAddress();
    EXPECT_EQ(logged(QStringLiteral("copy")), QStringList{"copy TQ9addr"});

    // This open() destroys the page behind `usdt`, so that reference is not used below.
    auto& qr = open(Json{{"oid", "A1"}, {"method", "wx"}, {"payurl", "https://pay.example.com/o/A1"}}, true);
    EXPECT_EQ(qr.title(), QStringLiteral("Scan"));
    EXPECT_TRUE(qr.showQrCode());
    EXPECT_EQ(qr.usdtAmount(), QString());
    // QR mode alone is not enough: without a payurl there is nothing to encode.
    auto& noLink = open(Json{{"oid", "A1"}, {"method", "wx"}}, true);
    EXPECT_FALSE(noLink.showQrCode()) << "the progress ring and payment_pending instead";

    auto& upgrade = open(Json{{"oid", "A1"}}, false,
                         upgradeOrders());
    EXPECT_EQ(upgrade.title(), QStringLiteral("payment_pending_title"));
    // The name comes from the order's JSON and "data" from the table; the device part has no text
    // here and shows as its key.
    EXPECT_EQ(upgrade.currentPlanLine(), QStringLiteral("Gold, plan_device_plural, data"));
    EXPECT_EQ(upgrade.description().value(QStringLiteral("text")).toString(), QString());
}

// A reply without an oid leaves nothing to poll, so the page closes itself. The events run inside
// open() are enough for that, without moving the clock.
TEST_F(PaymentPendingTest, APageWithoutAnOrderClosesAfterItsFirstFrame)
{
    open(Json{{"payurl", "https://pay.example.com/o/A1"}});
    EXPECT_EQ(logged(QStringLiteral("close")).size(), 1);
    open(Json{{"oid", "A2"}});
    // Still one close, the one from the first page: a page with an order stays open.
    EXPECT_EQ(logged(QStringLiteral("close")).size(), 1);
}

// Checks the drawn pixels and not just the properties: the window is saved as an image and an
// outside reader has to get the exact pay link back, once per brand style.
TEST_F(PaymentPendingTest, TheViewDrawsAReadableCodeInBothStyles)
{
    const QString reader = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (reader.isEmpty())
        GTEST_SKIP() << "zbarimg is not installed (scripts/bootstrap installs it)";
    const QString payurl = QStringLiteral("https://pay.example.com/o/A1?sign=7f3c");
    for (const bool brello : {true, false}) {
        SCOPED_TRACE(brello);
        // The style is set before the view is built, so the page is drawn with it from the start.
        if (brello)
            setCurrentBrandStyle(std::make_unique<BrelloStyle>());
        else
            setCurrentBrandStyle(std::make_unique<ZorvaneStyle>());
        auto& page = open(Json{{"oid", "A1"}, {"method", "wx"}, {"payurl", toUtf8String(payurl)}}, true);
        PageView view("PaymentPendingPage", &page);
        QQuickItem* code = view.item(QStringLiteral("payment_qr_code"));
        ASSERT_TRUE(code);
        EXPECT_TRUE(code->isVisible());
        EXPECT_FALSE(view.item(QStringLiteral("payment_pending_text"))->isVisible());
        // One directory per style, removed with its image at the end of the pass, by which time
        // the reader has finished.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("page.png"));
        ASSERT_TRUE(view.window()->grabWindow().save(file));
        QProcess process;
        // With --raw the reader prints the content alone, without the code's type in front, and -q
        // keeps its statistics out. The newline it ends with is trimmed before the comparison.
        process.start(reader, {QStringLiteral("--raw"), QStringLiteral("-q"), file});
        // This waits up to 30 s of real time: the reader is a separate process that the virtual
        // clock does not drive.
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), payurl);
    }
    // The style is shared by the whole process, so later tests need the default back.
    resetBrandStyleForTesting();
}

// The code and the waiting text take turns: without a link the code is hidden and the text shows,
// the reverse of the test before.
TEST_F(PaymentPendingTest, TheViewShowsTheRingWithoutALinkAndTheUsdtRow)
{
    auto& qrWithoutLink = open(Json{{"oid", "A1"}, {"method", "wx"}}, true);
    PageView ring("PaymentPendingPage", &qrWithoutLink);
    EXPECT_FALSE(ring.item(QStringLiteral("payment_qr_code"))->isVisible());
    EXPECT_TRUE(ring.item(QStringLiteral("payment_pending_text"))->isVisible());

    // An amount of "1" is one millionth, the smallest there is, and must reach the label as a
    // plain decimal and not in exponent form.
    auto& usdt = open(Json{{"oid", "A2"}, {"method", "usdt"}, {"amount", "1"}, {"payurl", "TQ9addr"}, {"expire", "15"}});
    PageView row("PaymentPendingPage", &usdt);
    EXPECT_EQ(row.item(QStringLiteral("payment_usdt_amount"))->property("text").toString(), QStringLiteral("0.000001"));
    EXPECT_TRUE(row.item(QStringLiteral("payment_usdt_address"))->isVisible());
    EXPECT_EQ(row.item(QStringLiteral("payment_countdown"))->property("text").toString(), QStringLiteral("0:14:59"));
    // The button shows because the configuration supplies an inquiry link and the fixture says
    // that it can be opened.
    EXPECT_TRUE(row.item(QStringLiteral("payment_inquiry_button"))->isVisible());
}

// Three inputs meet here: the status picks the texts, an explicit success flag overrides the
// status for the outcome, and a link offers the inquiry unless the outcome is a success.
TEST(PaymentStatusPage, OutcomesColoursAndTheInquiry)
{
    const auto texts = paymentTexts({{QStringLiteral("payment_success_title"), QStringLiteral("Paid")},
                                       {QStringLiteral("payment_pending_msg"), QStringLiteral("Still on its way")},
                                       {QStringLiteral("payment_not_receive_msg"), QStringLiteral("Not received")}});
    const QString link = QStringLiteral("https://help.example.com/pay?order=A1");
    // The fourth row separates the two: its status is "success", so the title stays "Paid", but
    // the flag is false, so the outcome is a failure and the inquiry is offered.
    const struct {
        std::optional<QString> status;
        std::optional<QString> link;
        std::optional<bool> success;
        bool successful;
        const char* title;
        const char* message;
        bool inquiry;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, false, "payment_not_receive_title", "Not received", false},
        {QStringLiteral("success"), link, std::nullopt, true, "Paid", "Not received", false},
        {QStringLiteral("pending"), link, std::nullopt, false, "payment_not_receive_title", "Still on its way", true},
        {QStringLiteral("success"), link, false, false, "Paid", "Not received", true},
        {std::nullopt, link, std::nullopt, false, "payment_not_receive_title", "Not received", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.value_or(QStringLiteral("-")).toStdString());
        // Declared before the page because the callbacks write to it by reference.
        QStringList log;
        PaymentStatusPageState::Dependencies deps;
        deps.translate = texts;
        deps.canOpenLink = [](QString) { return answerOpenable(true); };
        deps.go = [&log](QString name) { log << QStringLiteral("go ") + name; };
        deps.openLink = [&log](QString opened) { log << QStringLiteral("open ") + opened; };
        deps.isBrello = [] { return true; };
        PaymentStatusPageState page(c.status, c.link, c.success, std::nullopt, std::move(deps));
        // Whether the link opens is answered through a task, so pending events are run before the
        // inquiry is checked.
        processPendingEvents();
        EXPECT_EQ(page.successful(), c.successful);
        // Green for a success and red for everything else, a pending payment included.
        EXPECT_EQ(page.outcomeColor(), QColor::fromRgba(c.successful ? 0xFF4CAF50u : 0xFFF44336u));
        EXPECT_EQ(page.title(), QString::fromLatin1(c.title));
        EXPECT_EQ(page.message(), QString::fromLatin1(c.message));
        EXPECT_EQ(page.descriptionText(), QStringLiteral("payment_not_receive_desc"));
        EXPECT_EQ(page.canInquire(), c.inquiry);
        // Called in every row on purpose: where no inquiry is offered, the call must open nothing,
        // and the log then starts with the account page.
        page.inquire();
        page.goAccount();
        page.goHome();
        const QStringList expected = c.inquiry ? QStringList{QStringLiteral("open ") + link, "go myPlans", "go home"}
                                               : QStringList{"go myPlans", "go home"};
        EXPECT_EQ(log, expected);
    }
}

} // namespace
} // namespace velmor::app::testing
