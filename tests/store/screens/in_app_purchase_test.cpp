// In-app purchase against both stand-ins: the purchase view over the store model, the
// stand-in app store's purchases and update stream, and the home page's listener whose
// receipts the stand-in service verifies; the pending-transactions map in a secure store.
// The view itself is drawn by the gallery.
#include "app/shell/views/message_dialog.h"
#include "app/store/screens/iap_store_view_state.h"
#include "app/store/screens/in_app_purchase.h"
#include "app/store/screens/purchase_update_listener.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/transport/request_signing.h"
#include "standins/store/standin_store.h"
#include "tests/store/model/store_model_fixture.h"
#include "tests/support/fakes/fake_secure_store.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace velmor::app::testing {
namespace {

using engine::plugins::PurchaseStatus;
using engine::plugins::PurchaseUpdate;

// Base instant in milliseconds for the dates used here. update() dates its transactions five
// seconds earlier, 1'699'999'995'000, and the pending-map tests expect exactly kStart - 5000, so
// the two places have to change together.
constexpr qint64 kStart = 1'700'000'000'000LL;

// Builds a delivery without a receipt, which is enough for the pending map and for statuses that
// never reach the service. With purchaseId as nullopt, transactionKey() falls back to the product
// id alone. needsCompletion says whether the store waits to be told that the transaction is
// finished.
PurchaseUpdate update(PurchaseStatus status, const char* product, std::optional<QString> purchaseId,
                      bool needsCompletion = true)
{
    PurchaseUpdate made;
    made.productId = QString::fromLatin1(product);
    made.purchaseId = std::move(purchaseId);
    made.status = status;
    made.needsCompletion = needsCompletion;
    made.verificationSource = QStringLiteral("app_store");
    // The date travels as text, while the pending map stores it as a number. That conversion is
    // what lets a test pass in a date that cannot be read.
    made.transactionDate = QString::number(kStart - 5000);
    return made;
}

// A receipt of the stand-in store for a transaction of a product.
PurchaseUpdate bought(const char* product, const char* transaction)
{
    PurchaseUpdate made = update(PurchaseStatus::Purchased, product, QString::fromLatin1(transaction));
    // The receipt repeats the product and transaction of the update around it, because the service
    // credits by what the receipt says. The purchase id can be dereferenced here since the line
    // above has just set it.
    made.verificationData = standins::StandinStorePurchases::encodeReceipt(
        {made.productId, *made.purchaseId, kStart - 5000, QStringLiteral("user")});
    return made;
}

standins::StandinStorePurchases::Product catalogueProduct(const char* id, double price, bool subscription,
                                                          standins::StandinStorePurchases::Outcome outcome)
{
    standins::StandinStorePurchases::Product product;
    product.details.id = QString::fromLatin1(id);
    product.details.title = QString::fromLatin1(id);
    product.details.rawPrice = price;
    product.details.priceText = QStringLiteral("US$%1").arg(price);
    product.details.currencyCode = QStringLiteral("USD");
    product.details.currencySymbol = QStringLiteral("US$");
    // The period is what marks a product as a subscription: without it the view asks for a
    // one-time purchase. Its length is the same for every subscription, whatever the id says.
    if (subscription)
        product.details.subscriptionPeriod = engine::plugins::StoreSubscriptionPeriod{3, QStringLiteral("month")};
    product.outcome = outcome;
    // The delay runs on the test clock, not in real time. The end-to-end test advances by exactly
    // these three seconds to turn a pending purchase into a bought one, so a longer delay here
    // would make it time out.
    product.after = std::chrono::seconds(3);
    product.message = QStringLiteral("the card was declined");
    return product;
}

// Holds one listener and one view at a time over the same store model, secure store and clock, and
// records what the listener would have done to the app: status pages, events, attributions and
// refreshes. The records are not cleared by listener() or view(), so a test that builds several of
// either sees running totals.
class InAppPurchaseTest : public StoreModelTest {
protected:
    InAppPurchaseTest()
    {
        // The count of running verifications and the progress dialog's state live outside the
        // fixture, reached through free functions. Without a reset at both ends, a purchase left
        // open by one test would block the buys of the next.
        resetPurchaseFlowForTesting();
        mountHomePage();
        // The secure store and the clock are reached through lambdas, so they are looked up when
        // the map is used and not when it is built.
        m_pending = std::make_shared<PendingTransactionStore>([this] { return m_secure; }, [this] { return m_clock.nowMs(); });
        // The plans with the store's products, as a store page loads them.
        m_store->products = {product("velmor.shared.quarter", 9.99), product("velmor.regular.quarter", 6.99, true),
                             product("velmor.regular.month", 2.99), product("velmor.vip.month", 5.99)};
        // EXPECT and not ASSERT, because a fatal assertion returns from the function it is in,
        // which a constructor does not allow. If the load fails the test still runs, and its later
        // failures follow from this one.
        EXPECT_EQ(load(QStringLiteral("buy"), QString::fromLatin1(kRegularToken), std::nullopt, true), CallOutcome::Ran);
    }
    ~InAppPurchaseTest() override
    {
        // The listener and the view go first: their callbacks capture the fixture and the view
        // keeps a raw pointer to the model, so neither may outlive them. The flow is reset after
        // that, when nothing is left that could change it again.
        m_listener.reset();
        m_view.reset();
        resetPurchaseFlowForTesting();
        settle();
    }

    // Store details as the model loads them. The outcome passed on is of no account, since only
    // the details are kept.
    static engine::plugins::StoreProductDetails product(const char* id, double price, bool subscription = false)
    {
        return catalogueProduct(id, price, subscription, standins::StandinStorePurchases::Outcome::Purchased).details;
    }

    // Stands in for translation by showing the first key and the arguments. The key
    // checkout_failed with a store argument becomes "[checkout_failed|store=[appstore]]"; the
    // inner brackets show that the store's name went through translation as well. An empty key
    // list gives "[]".
    static QString bracketed(const QStringList& keys, const PlaceholderValues& args)
    {
        QString text = QStringLiteral("[") + keys.value(0);
        for (auto it = args.begin(); it != args.end(); ++it)
            text += QStringLiteral("|") + it.key() + QStringLiteral("=") + it.value();
        return text + QStringLiteral("]");
    }

    // Builds the listener and replaces any earlier one, so a reference from a previous call no
    // longer holds. It only wires up the dependencies: a test either passes batches in through
    // handle() or calls subscribe() to get them from the store's stream.
    PurchaseUpdateListener& listener(std::shared_ptr<engine::plugins::StorePurchases> store = nullptr)
    {
        PurchaseUpdateListener::Dependencies deps;
        // Captured by value below, so a store made inside a test lives at least as long as the
        // listener that uses it.
        std::shared_ptr<engine::plugins::StorePurchases> used = store ? store : m_store;
        deps.purchases = [used] { return used; };
        deps.storeModel = [this] { return m_model.get(); };
        deps.userModel = [this] { return &h.model(); };
        deps.homeContext = [this]() -> std::optional<NavigationContext> { return pageContext(); };
        deps.translate = bracketed;
        deps.bundleId = [] { return QStringLiteral("com.zorvane.macos"); };
        // Records the status instead of opening a page. A route without a readable status is
        // recorded as "?", so a missing value fails the comparison rather than going unseen.
        deps.openStatus = [this](NavigationContext, RouteMap extra) {
            const RouteValue* status = extra.find(QStringLiteral("status"));
            m_statusPages << (status && status->text() ? *status->text() : QStringLiteral("?"));
        };
        deps.logEvent = [this](QString name, Json) { m_events << name; };
        deps.logAttribution = [this](Json params) { m_attributions.push_back(std::move(params)); };
        deps.refreshUserStatus = [this] { ++m_refreshes; };
        // The pointer is handed over once. A test that puts a new object into m_pending has to
        // call listener() again, or the old map stays in use.
        deps.pending = m_pending;
        m_listener = std::make_unique<PurchaseUpdateListener>(std::move(deps));
        return *m_listener;
    }

    void handle(std::vector<PurchaseUpdate> updates)
    {
        runTask(m_listener->onPurchaseUpdates(std::move(updates)), std::chrono::seconds(15));
        settle();
    }

    // The title and first line of the dialog on top; empty when none. Closes it.
    std::pair<QString, QString> takeDialog()
    {
        const auto top = topDialog();
        const auto* shown = top ? qobject_cast<MessageDialogState*>(top->pageState()) : nullptr;
        // A progress dialog counts as no message and is left open, so an empty result does not
        // mean that nothing is showing. Tests that care about the spinner ask
        // purchaseProgressShowing() or dialogCount().
        if (!shown || shown->spinnerMode())
            return {};
        // The texts are copied before the pop, while the dialog's state is still there to be read.
        // A dialog without lines gives an empty second text.
        std::pair<QString, QString> texts{shown->title(),
                                          shown->lines().value(0).toMap().value(QStringLiteral("text")).toString()};
        root().pop();
        settle();
        return texts;
    }

    PendingTransactions pendingMap() { return runTask(m_pending->read()); }
    // The raw stored value, for telling a deleted key from an empty map: pendingMap() reads as
    // empty in both cases.
    std::optional<QString> storedPending()
    {
        return runTask(m_secure->read(QString::fromLatin1(kPendingTransactionsStoreKey)));
    }

    // Builds the view and replaces the earlier one. Purchases, configuration, review mode and
    // session are filled in only when the test left them unset, with review mode on by default;
    // the remaining options set here overwrite whatever was passed. The view gets a raw pointer to
    // the model, so it has to be dropped before the model is replaced.
    IapStoreViewState& view(IapStoreViewState::Options options = {})
    {
        options.model = m_model.get();
        if (!options.purchases)
            options.purchases = [this] { return std::shared_ptr<engine::plugins::StorePurchases>(m_store); };
        if (!options.configValue)
            options.configValue = [](const QString&) { return std::optional<QString>(); };
        if (!options.reviewMode)
            options.reviewMode = [] { return true; };
        options.platformFlag = [] { return false; };
        options.isTablet = [] { return false; };
        if (!options.session)
            options.session = [this] { return h.model().session(); };
        options.translate = bracketed;
        options.context = pageContext();
        // Keeps the two kinds of missing value apart: "none" is a selection without a plan, "-" a
        // plan without a pid.
        options.onSelect = [this](const std::optional<Plan>& plan) {
            m_selected << (plan ? plan->pid.value_or(QStringLiteral("-")) : QStringLiteral("none"));
        };
        m_view = std::make_unique<IapStoreViewState>(std::move(options));
        return *m_view;
    }

    // Finds a loaded plan by its pid. The reference points into the model, so tests that alter a
    // plan work on a copy.
    [[nodiscard]] const Plan& regularPlan(const char* pid) const
    {
        for (const Plan& plan : m_model->regularPlans()) {
            if (plan.pid == QString::fromLatin1(pid))
                return plan;
        }
        // A fatal assertion cannot be used in a function that returns a value, so a missing plan
        // is noted as a failure and the first plan is returned in its place to let the test run
        // on.
        ADD_FAILURE() << "no plan " << pid;
        return m_model->regularPlans().front();
    }

    // Must stay declared before m_secure, whose initialiser opens it: members are initialised in
    // the order of their declaration.
    fakes::FakeSecureStorePlugin m_securePlugin;
    std::shared_ptr<SecureStore> m_secure = std::make_shared<SecureStore>(
        m_securePlugin.open(engine::plugins::SecureStoreOptions{}), AppCipher(QString::fromLatin1(QByteArray(32, 'k').toBase64())));
    std::shared_ptr<PendingTransactionStore> m_pending;
    std::unique_ptr<PurchaseUpdateListener> m_listener;
    std::unique_ptr<IapStoreViewState> m_view;
    QStringList m_statusPages;
    QStringList m_events;
    std::vector<Json> m_attributions;
    int m_refreshes = 0;
    QStringList m_selected;
};

// --- the pending-transactions map

TEST_F(InAppPurchaseTest, ThePendingMapKeysDatesAndCountsEachDelivery)
{
    struct Case {
        const char* name;
        PurchaseUpdate delivered;
        const char* key;
        // None: the time of the first delivery.
        std::optional<qint64> date;
    };
    // Two ways to have no usable date: none at all, and text that is not a number. Both fall back
    // to the clock's time at the first delivery.
    PurchaseUpdate undated = update(PurchaseStatus::Purchased, "p.undated", QStringLiteral("7"));
    undated.transactionDate.reset();
    PurchaseUpdate unreadable = update(PurchaseStatus::Purchased, "p.unreadable", QStringLiteral("8"));
    unreadable.transactionDate = QStringLiteral("yesterday");
    const Case cases[] = {
        {"with a purchase id", update(PurchaseStatus::Purchased, "p.dated", QStringLiteral("1001")), "p.dated1001",
         kStart - 5000},
        {"without one the product id is the key", update(PurchaseStatus::Purchased, "p.bare", std::nullopt), "p.bare",
         kStart - 5000},
        {"without a date: now", undated, "p.undated7", std::nullopt},
        {"a date that is no number: now", unreadable, "p.unreadable8", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is the product id with the purchase id appended directly, so "p.dated" and
        // "1001" give "p.dated1001".
        ASSERT_EQ(transactionKey(c.delivered), QString::fromLatin1(c.key));
        // Read before the first attempt is recorded. The clock then moves on by a second, so a
        // second delivery that rewrote the date would leave firstDelivery + 1000 and fail the
        // check below.
        const qint64 firstDelivery = m_clock.nowMs();
        runTask(m_pending->recordAttempt(transactionKey(c.delivered), c.delivered));
        m_clock.advance(std::chrono::seconds(1));
        // The second delivery counts on without touching the date.
        runTask(m_pending->recordAttempt(transactionKey(c.delivered), c.delivered));
        const PendingTransactions map = pendingMap();
        ASSERT_TRUE(map.contains(QString::fromLatin1(c.key)));
        EXPECT_EQ(map.at(QString::fromLatin1(c.key)).at(QStringLiteral("attempt")), 2);
        EXPECT_EQ(map.at(QString::fromLatin1(c.key)).at(QStringLiteral("transactionDate")), c.date.value_or(firstDelivery));
    }
    // The cases share one map and each has a key of its own, so recording one has not displaced
    // another.
    EXPECT_EQ(pendingMap().size(), 4u);
    // Stored as the JSON object the start-up's purge reads.
    const std::optional<Json> stored = runTask(m_secure->readJson(QString::fromLatin1(kPendingTransactionsStoreKey)));
    ASSERT_TRUE(stored && stored->is_object());
    // The whole entry is compared, so an additional field or a date stored as text would fail as
    // well.
    EXPECT_EQ((*stored)["p.bare"], (Json{{"attempt", 2}, {"transactionDate", kStart - 5000}}));
}

TEST_F(InAppPurchaseTest, RemovingTheLastEntryDeletesTheKeyAndACorruptMapReadsEmpty)
{
    // The keys below are written out by hand and match what transactionKey() makes of these two
    // updates, "p.a" + "1" and "p.b" + "2".
    const PurchaseUpdate first = update(PurchaseStatus::Purchased, "p.a", QStringLiteral("1"));
    const PurchaseUpdate second = update(PurchaseStatus::Purchased, "p.b", QStringLiteral("2"));
    runTask(m_pending->recordAttempt(QStringLiteral("p.a1"), first));
    runTask(m_pending->recordAttempt(QStringLiteral("p.b2"), second));
    runTask(m_pending->remove(QStringLiteral("p.a1")));
    EXPECT_EQ(pendingMap().size(), 1u);
    ASSERT_TRUE(storedPending().has_value());
    runTask(m_pending->remove(QStringLiteral("p.b2")));
    EXPECT_EQ(storedPending(), std::nullopt) << "no empty object is written";

    // From the coarsest damage to the finest: no JSON, JSON that is not an object, an entry that
    // is not an object, and an entry whose count is not a number. None of them may make the read
    // fail, since the map is read again at the next delivery.
    for (const char* corrupt : {"not json", "[1, 2]", "\"text\"", R"({"p.a1": 5})", R"({"p.a1": {"attempt": "two"}})"}) {
        SCOPED_TRACE(corrupt);
        ASSERT_TRUE(runTask(m_secure->write(QString::fromLatin1(kPendingTransactionsStoreKey), QString::fromLatin1(corrupt))));
        EXPECT_TRUE(pendingMap().empty());
        // The next delivery starts a fresh map.
        runTask(m_pending->recordAttempt(QStringLiteral("p.a1"), first));
        // One and not two: nothing is carried over from the damaged text. Each round's write also
        // replaces the map left by the round before it.
        EXPECT_EQ(pendingMap().at(QStringLiteral("p.a1")).at(QStringLiteral("attempt")), 1);
    }
}

TEST_F(InAppPurchaseTest, AttemptsRecordedAtOnceAreAllKept)
{
    // Three deliveries whose writes overlap: the lock runs them one after the other.
    const PurchaseUpdate delivered = update(PurchaseStatus::Purchased, "p.a", QStringLiteral("1"));
    // A QCoro task starts running when it is called, not when it is awaited, so all four are under
    // way before the first is waited for. Without the lock, several could read the same old map
    // and the last write would win, leaving for instance an attempt count of 1 instead of 3, or no
    // entry for "p.b".
    std::vector<QCoro::Task<void>> writes;
    for (int i = 0; i < 3; ++i)
        writes.push_back(m_pending->recordAttempt(QStringLiteral("p.a1"), delivered));
    writes.push_back(m_pending->recordAttempt(QStringLiteral("p.b"), update(PurchaseStatus::Purchased, "p.b", std::nullopt)));
    for (auto& write : writes)
        runTask(std::move(write));
    const PendingTransactions map = pendingMap();
    EXPECT_EQ(map.at(QStringLiteral("p.a1")).at(QStringLiteral("attempt")), 3);
    EXPECT_EQ(map.at(QStringLiteral("p.b")).at(QStringLiteral("attempt")), 1);
}

// --- the listener and the service's verification

TEST_F(InAppPurchaseTest, ARetryableRefusalWaitsForTheStoreUntilTheThirdDelivery)
{
    listener();
    // One reply for each delivery, used up in order. All three are the same refusal, so the change
    // at the third delivery comes from the attempt count alone and not from what the service says.
    endpoints().queueReceiptReplies({Json{{"error", {{"message", "receipt_verification_error_retryable"}}}},
                                     Json{{"error", {{"message", "receipt_verification_error_retryable"}}}},
                                     Json{{"error", {{"message", "receipt_verification_error_retryable"}}}}});
    const PurchaseUpdate delivered = bought("velmor.regular.month", "2001");
    struct Row {
        int delivery;
        const char* title;
        const char* message;
        std::size_t completed;
    };
    // Deliveries one and two leave the transaction uncompleted, so the store will deliver it
    // again. At the third the listener gives up: it completes the transaction and switches to the
    // non-retryable texts.
    const Row rows[] = {
        {1, "[receipt_verification_error_retryable_title|store=[appstore]]",
         "[receipt_verification_error_retryable_msg|store=[appstore]]", 0},
        {2, "[receipt_verification_error_retryable_title|store=[appstore]]",
         "[receipt_verification_error_retryable_msg|store=[appstore]]", 0},
        {3, "[receipt_verification_error_non_retryable_title|store=[appstore]]",
         "[receipt_verification_error_non_retryable_msg|store=[appstore]]", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.delivery);
        handle({delivered});
        EXPECT_EQ(takeDialog(), (std::pair<QString, QString>{QString::fromLatin1(row.title), QString::fromLatin1(row.message)}));
        EXPECT_EQ(m_store->completed.size(), row.completed);
        // Looked up only while the transaction is still open. Completing it removes the entry, and
        // at() would then throw.
        if (row.completed == 0) {
            EXPECT_EQ(pendingMap().at(QStringLiteral("velmor.regular.month2001")).at(QStringLiteral("attempt")), row.delivery);
        }
    }
    EXPECT_EQ(storedPending(), std::nullopt) << "the completed transaction leaves the map";
    EXPECT_EQ(receiptVerificationsInFlight(), 0);
    EXPECT_TRUE(m_statusPages.isEmpty());
    EXPECT_TRUE(endpoints().creditedTransactions().empty());
}

TEST_F(InAppPurchaseTest, AnotherRefusalIsFinalAtTheThirdDeliveryWithTheNonRetryableMessage)
{
    struct Case {
        const char* name;
        Json reply;
        const char* message;
        const char* transaction;
    };
    // A "fail" in the data is a refusal with its reason, like an error map.
    const Case cases[] = {
        {"an error map", Json{{"error", {{"message", "card declined"}}}}, "card declined", "31"},
        {"a data status that is not ok", Json{{"status", "fail"}, {"reason", "card declined"}}, "card declined", "32"},
    };
    // The cases use different transactions, so each begins at attempt one and needs its own three
    // deliveries.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listener();
        // The listener is replaced for each case but the store is the fixture's, so its
        // completions have to be cleared for the count below to start from zero.
        m_store->completed.clear();
        const PurchaseUpdate delivered = bought("velmor.regular.month", c.transaction);
        for (int delivery = 1; delivery <= 3; ++delivery) {
            endpoints().queueReceiptReplies({c.reply});
            handle({delivered});
            // Unlike a retryable refusal, this one shows the service's own reason from the start.
            // The third delivery keeps it and appends the final text, giving "card declined --
            // [receipt_verification_error_non_retryable_msg|store=[appstore]]", while the title
            // stays the same.
            const QString message = delivery < 3 ? QString::fromLatin1(c.message)
                                                 : QString::fromLatin1(c.message) + QStringLiteral(" -- ")
                                                       + QStringLiteral("[receipt_verification_error_non_retryable_msg|store=[appstore]]");
            EXPECT_EQ(takeDialog(), (std::pair<QString, QString>{QStringLiteral("[checkout_failed|store=[appstore]]"), message}))
                << delivery;
            EXPECT_EQ(m_store->completed.size(), delivery < 3 ? 0u : 1u) << delivery;
        }
        EXPECT_TRUE(m_statusPages.isEmpty()) << "nothing is verified on a refusal";
        EXPECT_EQ(m_refreshes, 0);
    }
    EXPECT_EQ(storedPending(), std::nullopt);
}

TEST_F(InAppPurchaseTest, AVerifiedReceiptIsCreditedOnceCompletedAndEndsOnTheStatusPage)
{
    listener();
    const PurchaseUpdate delivered = bought("velmor.regular.month", "4001");
    handle({delivered});
    EXPECT_EQ(m_statusPages, QStringList{QStringLiteral("success")});
    ASSERT_EQ(m_store->completed.size(), 1u);
    EXPECT_EQ(m_store->completed[0].purchaseId, QStringLiteral("4001"));
    EXPECT_EQ(storedPending(), std::nullopt);
    EXPECT_EQ(endpoints().creditedTransactions(), std::vector<std::string>{"4001"});
    EXPECT_EQ(m_refreshes, 1);
    EXPECT_EQ(m_events, QStringList{QStringLiteral("payment_success")});
    ASSERT_EQ(m_attributions.size(), 1u);
    EXPECT_EQ(m_attributions[0]["af_content_id"], "velmor.regular.month");
    EXPECT_EQ(m_attributions[0]["af_content_type"], "regular");
    // The revenue comes from the plan's amount and not from the store's price of 2.99: it is a
    // hundredth of the rmb value 1990 checked in the receipt's fields below.
    EXPECT_EQ(m_attributions[0]["af_revenue"], 19.9);
    EXPECT_EQ(m_attributions[0]["method"], "appstore");
    EXPECT_EQ(takeDialog(), (std::pair<QString, QString>{}));

    // The receipt the service saw: the mapped plan and its store product.
    const auto sent = requestsTo(standins::StoreEndpoints::kReceiptPath);
    ASSERT_EQ(sent.size(), 1u);
    const Json fields = Json::parse(sent[0].body, nullptr, false);
    // The two ids are easily confused: mappedPid is the service's plan, pid is the product id
    // known to the store.
    EXPECT_EQ(fields.value("mappedPid", ""), "101");
    EXPECT_EQ(fields.value("pid", ""), "velmor.regular.month");
    EXPECT_EQ(fields.value("bid", ""), "com.zorvane.macos");
    EXPECT_EQ(fields.value("method", ""), "appstore");
    // The amount is sent as text that holds JSON, so the comparison is by character: the spaces
    // and the order of the two currencies count.
    EXPECT_EQ(fields.value("amount", ""), R"({"rmb": 1990, "usd": 299})");

    // Delivered again: completed again and nothing more; no second receipt, no dialog over
    // the status page.
    handle({delivered});
    EXPECT_EQ(takeDialog(), (std::pair<QString, QString>{}));
    // A running total: one completion for each delivery. The repeat has to be completed too, even
    // though nothing is verified for it.
    EXPECT_EQ(m_store->completed.size(), 2u);
    EXPECT_EQ(requestsTo(standins::StoreEndpoints::kReceiptPath).size(), 1u);
    EXPECT_EQ(endpoints().creditedTransactions().size(), 1u);
    EXPECT_EQ(m_statusPages.size(), 1);
    EXPECT_EQ(receiptVerificationsInFlight(), 0);

    // A process that never verified it (a delivery after a restart) asks the service, which
    // refuses it as credited.
    m_pending = std::make_shared<PendingTransactionStore>([this] { return m_secure; }, [this] { return m_clock.nowMs(); });
    listener();
    handle({delivered});
    EXPECT_EQ(requestsTo(standins::StoreEndpoints::kReceiptPath).size(), 2u);
    // The final text appears at the first delivery here. A refusal that is non-retryable from the
    // start does not go through the three attempts.
    EXPECT_EQ(takeDialog().first, QStringLiteral("[receipt_verification_error_non_retryable_title|store=[appstore]]"));
    EXPECT_EQ(endpoints().creditedTransactions().size(), 1u);
}

// The store delivers a finished transaction once more (the stand-in's "delivered_again"):
// the purchase ends on its status page with nothing over it.
TEST_F(InAppPurchaseTest, ATransactionDeliveredAgainAfterItWasFinishedEndsOnItsStatusAlone)
{
    using Outcome = standins::StandinStorePurchases::Outcome;
    standins::StandinStorePurchases::Catalogue catalogue;
    // This product belongs to a vip plan, number 201, which is looked up below. It keeps the test
    // apart from the regular plans used elsewhere.
    standins::StandinStorePurchases::Product again = catalogueProduct("velmor.shared.quarter", 9.99, false, Outcome::DeliveredAgain);
    again.after = std::chrono::seconds(2);
    catalogue.products = {again};
    auto store = std::make_shared<standins::StandinStorePurchases>(catalogue);
    // Subscribed before the buy, because the purchase arrives on the store's update stream and not
    // as the result of buy().
    listener(store).subscribe();
    IapStoreViewState::Options options;
    options.purchases = [store] { return std::shared_ptr<engine::plugins::StorePurchases>(store); };
    IapStoreViewState& state = view(std::move(options));
    const Plan* vip = nullptr;
    for (const Plan& plan : m_model->vipPlans()) {
        if (plan.pid == QLatin1String("201"))
            vip = &plan;
    }
    ASSERT_NE(vip, nullptr);
    runTask(state.buy(*vip));
    ASSERT_TRUE(processEventsUntil(
        [this] {
            // Advancing by zero runs what is already due without moving time. The repeat is due
            // two seconds later on the same clock, so it cannot slip in during this wait and the
            // two deliveries stay apart.
            m_clock.advance(std::chrono::milliseconds(0));
            return !m_statusPages.isEmpty();
        },
        std::chrono::seconds(15)));
    // The second delivery, handled to its completion.
    m_clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(processEventsUntil(
        [&] {
            m_clock.advance(std::chrono::milliseconds(0));
            // Waits for the second completion, since the test is about something that must not
            // appear: checking for a dialog earlier would pass simply because the repeat had not
            // been handled yet.
            return store->completions().size() == 2;
        },
        std::chrono::seconds(15)));
    settle();
    EXPECT_EQ(m_statusPages, QStringList{QStringLiteral("success")});
    EXPECT_EQ(takeDialog(), (std::pair<QString, QString>{})) << "no refusal over the status page";
    EXPECT_EQ(requestsTo(standins::StoreEndpoints::kReceiptPath).size(), 1u);
    EXPECT_EQ(endpoints().creditedTransactions().size(), 1u);
}

TEST_F(InAppPurchaseTest, ErrorsAndCancellationsAreCompletedAndOnlyErrorsAreShown)
{
    listener();
    struct Case {
        const char* name;
        PurchaseUpdate delivered;
        std::pair<QString, QString> dialog;
        std::size_t completed;
    };
    // The error's message is shown as it is, beneath a translated title; its code does not appear
    // in the dialog.
    PurchaseUpdate failed = update(PurchaseStatus::Error, "velmor.regular.month", QStringLiteral("51"));
    failed.error = engine::plugins::StoreError{QStringLiteral("declined"), QStringLiteral("the card was declined")};
    const Case cases[] = {
        {"an error", failed, {QStringLiteral("[iap_store_purchase_error]"), QStringLiteral("the card was declined")}, 1},
        {"a cancellation", update(PurchaseStatus::Canceled, "velmor.regular.month", QStringLiteral("52")), {}, 1},
        {"a purchase the store does not wait for",
         update(PurchaseStatus::Purchased, "velmor.regular.month", QStringLiteral("53"), false), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_store->completed.clear();
        m_harness.service().clearRequests();
        // The progress dialog is opened first so that the later check proves the listener closed
        // it. The purchased case starts without one, and there the check only says that none was
        // opened.
        if (c.delivered.status != PurchaseStatus::Purchased)
            showPurchaseProgress(pageContext());
        handle({c.delivered});
        EXPECT_EQ(takeDialog(), c.dialog);
        EXPECT_EQ(m_store->completed.size(), c.completed);
        EXPECT_FALSE(purchaseProgressShowing());
        EXPECT_TRUE(requestsTo(standins::StoreEndpoints::kReceiptPath).empty()) << "no receipt is sent";
        // Neither a failure, a cancellation nor a purchase that needs no completion counts as an
        // attempt, so the key is not even created.
        EXPECT_EQ(storedPending(), std::nullopt);
    }
}

TEST_F(InAppPurchaseTest, APendingPurchaseShowsTheProgressDialogOnce)
{
    listener();
    handle({update(PurchaseStatus::Pending, "velmor.regular.month", QStringLiteral("61"), false)});
    EXPECT_TRUE(purchaseProgressShowing());
    // Compared with the count after the first update and not with a fixed number, so only a second
    // dialog on top of the first would fail.
    const int dialogs = dialogCount();
    handle({update(PurchaseStatus::Pending, "velmor.regular.month", QStringLiteral("61"), false)});
    EXPECT_EQ(dialogCount(), dialogs) << "a showing progress dialog stays the one";
    EXPECT_EQ(receiptVerificationsInFlight(), 0);
}

TEST_F(InAppPurchaseTest, TheCountOfVerificationsNeverDropsBelowZeroAcrossBatches)
{
    listener();
    // A verification under way when the next batch (which resets the count) arrives.
    auto first = m_listener->onPurchaseUpdates({bought("velmor.regular.month", "71")});
    EXPECT_EQ(receiptVerificationsInFlight(), 1);
    // Even an empty batch sets the count back to zero, while the first verification is still
    // running. When that one ends it takes one off again, so the decrement has to stop at zero; a
    // count of -1 would upset later checks for a running purchase.
    auto second = m_listener->onPurchaseUpdates({});
    runTask(std::move(second));
    EXPECT_EQ(receiptVerificationsInFlight(), 0);
    runTask(std::move(first), std::chrono::seconds(15));
    EXPECT_EQ(receiptVerificationsInFlight(), 0);
    EXPECT_EQ(m_statusPages, QStringList{QStringLiteral("success")});
}

// --- the purchase view

TEST_F(InAppPurchaseTest, TheViewShowsTheStoreStateOrThePlans)
{
    // An empty available means that the store has not been asked at all, which differs from having
    // answered no. A null showWithoutProducts leaves the setting out of the configuration.
    struct Case {
        const char* name;
        std::optional<bool> available;
        const char* showWithoutProducts;
        bool review;
        const char* mode;
    };
    // Outside review mode an unset option shows the plans even without a store, and "off" reveals
    // the store's state instead. The two review rows set the option against the expected result:
    // "on" with an unavailable store still gives "unavailable", "off" with an available one still
    // gives the plans.
    const Case cases[] = {
        {"not asked yet, plans shown by default", std::nullopt, nullptr, false, "plans"},
        {"unavailable, plans shown by default", false, nullptr, false, "plans"},
        {"not asked yet, no_iap_show_plan off", std::nullopt, "off", false, "connecting"},
        {"unavailable, no_iap_show_plan off", false, "off", false, "unavailable"},
        {"unavailable in review mode", false, "on", true, "unavailable"},
        {"available in review mode", true, "off", true, "plans"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_store->available = c.available.value_or(false);
        m_store->availabilityQuestions = 0;
        // Dropped before makeModel(), because the view holds a raw pointer to the model that is
        // about to be replaced.
        m_view.reset();
        makeModel();
        m_model->reset();
        // Loading the plans is what asks the store for its availability. Leaving it out keeps the
        // model in the state "not asked yet", which merely setting the store's flag would not do.
        if (c.available) {
            EXPECT_EQ(load(QStringLiteral("buy"), QString::fromLatin1(kRegularToken), std::nullopt, true), CallOutcome::Ran);
        }
        IapStoreViewState::Options options;
        const char* configured = c.showWithoutProducts;
        options.configValue = [configured](const QString& key) -> std::optional<QString> {
            if (key == QLatin1String("no_iap_show_plan") && configured)
                return QString::fromLatin1(configured);
            return std::nullopt;
        };
        const bool review = c.review;
        options.reviewMode = [review] { return review; };
        IapStoreViewState& state = view(std::move(options));
        EXPECT_EQ(state.mode(), QString::fromLatin1(c.mode));
        // The key is built from the mode, so "connecting" gives "[iap_store_connecting]". With the
        // plans showing there is no status text.
        EXPECT_EQ(state.statusText(),
                  state.mode() == QLatin1String("plans") ? QString() : QStringLiteral("[iap_store_") + c.mode + "]");
        ASSERT_NE(state.list(false), nullptr);
        // This says something only in review mode, where the list has to show products; in the
        // other rows the second half makes it true.
        EXPECT_TRUE(state.list(true)->productMode() || !c.review);
    }
}

TEST_F(InAppPurchaseTest, ABuyHandsTheProductToTheStoreAndShowsTheProgressDialog)
{
    struct Case {
        const char* pid;
        const char* product;
        bool subscription;
    };
    for (const Case& c : {Case{"101", "velmor.regular.month", false}, Case{"102", "velmor.regular.quarter", true}}) {
        SCOPED_TRACE(c.pid);
        // The first round leaves its progress dialog up, since this store delivers nothing by
        // itself. Without the reset the second buy would be taken for one made during a running
        // purchase and would start nothing.
        resetPurchaseFlowForTesting();
        m_store->purchases.clear();
        IapStoreViewState& state = view();
        runTask(state.buy(regularPlan(c.pid)));
        ASSERT_EQ(m_store->purchases.size(), 1u);
        const engine::plugins::PurchaseRequest& request = m_store->purchases[0];
        EXPECT_EQ(request.product.id, QString::fromLatin1(c.product));
        EXPECT_EQ(request.subscription, c.subscription) << "a subscription renews, anything else is bought once";
        const std::optional<User> session = h.model().session();
        ASSERT_TRUE(session.has_value());
        // The buyer is named to the store by a hash of "uid|app". A session without an app value
        // still keeps the bar, so the hashed text then ends in "|".
        EXPECT_EQ(request.applicationUserName,
                  md5Hex(QString::fromLatin1(kRegularUid) + QStringLiteral("|") + session->app.value_or(QString())));
        EXPECT_TRUE(purchaseProgressShowing());
        // Busy covers only the request to the store. The progress dialog outlasts it and waits for
        // the delivery.
        EXPECT_FALSE(state.busy());
        settle();
    }
}

TEST_F(InAppPurchaseTest, ABuyStartsNothingWhileAPurchaseIsUnderWayOrWithoutAProduct)
{
    struct Case {
        const char* name;
        // The state is arranged after the view has been built, and the plan is made only when it
        // is bought, so both are fresh for each case.
        std::function<void()> arrange;
        std::function<Plan()> plan;
        std::pair<QString, QString> dialog;
    };
    // Only a running verification is explained to the user. The other three return an empty
    // dialog; where the progress dialog is already showing, that is because takeDialog() does not
    // count a spinner as a message.
    const Case cases[] = {
        {"while a verification runs", [] { receiptVerificationsInFlight() = 1; },
         [this] { return regularPlan("101"); },
         {QStringLiteral("[iap_pending_complete_purchase_title]"), QStringLiteral("[iap_pending_complete_purchase_msg]")}},
        {"while the progress dialog shows", [this] { showPurchaseProgress(pageContext()); },
         [this] { return regularPlan("101"); }, {}},
        {"a product the store model does not know", [] {},
         [this] {
             Plan plan = regularPlan("101");
             plan.storeProduct->id = QStringLiteral("velmor.unknown");
             return plan;
         },
         {}},
        {"a plan without a product", [] {},
         [this] {
             Plan plan = regularPlan("101");
             plan.storeProduct.reset();
             return plan;
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetPurchaseFlowForTesting();
        settle();
        // Closes what the earlier case left open, the progress dialog included, which takeDialog()
        // does not close. Otherwise the dialog checked at the end could belong to another case.
        while (dialogCount() > 0) {
            root().pop();
            settle();
        }
        m_store->purchases.clear();
        IapStoreViewState& state = view();
        c.arrange();
        settle();
        runTask(state.buy(c.plan()));
        settle();
        EXPECT_TRUE(m_store->purchases.empty());
        EXPECT_FALSE(state.busy());
        EXPECT_EQ(takeDialog(), c.dialog);
    }
}

TEST_F(InAppPurchaseTest, AStoreRefusalShowsItsMessage)
{
    // The store refuses the request itself, so no update will ever arrive to close the progress
    // dialog. The view has to close it and show the message on its own.
    m_store->purchaseError = engine::plugins::StoreError{QStringLiteral("x"), QStringLiteral("payments are off")};
    IapStoreViewState& state = view();
    runTask(state.buy(regularPlan("101")));
    settle();
    EXPECT_EQ(takeDialog(), (std::pair<QString, QString>{QStringLiteral("[iap_store_purchase_error]"),
                                                         QStringLiteral("payments are off")}));
    EXPECT_FALSE(purchaseProgressShowing());
    EXPECT_FALSE(state.busy());
}

TEST_F(InAppPurchaseTest, ATapBuysInReviewModeAndOtherwiseGoesToTheCheckout)
{
    int accountAsked = 0;
    struct Case {
        const char* name;
        bool signedIn;
        bool review;
        QStringList selected;
        std::size_t purchases;
        int accountAsked;
    };
    // Signed out, the tap only asks for an account. In review mode it buys directly and reports a
    // selection without a plan, recorded as "none"; outside it the plan's pid is reported for the
    // checkout and the store is not touched.
    const Case cases[] = {
        {"signed out", false, true, {}, 0, 1},
        {"review mode", true, true, {QStringLiteral("none")}, 1, 0},
        {"outside review mode, the platform flag off", true, false, {QStringLiteral("101")}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetPurchaseFlowForTesting();
        settle();
        m_selected.clear();
        m_store->purchases.clear();
        accountAsked = 0;
        IapStoreViewState::Options options;
        const bool review = c.review;
        const bool signedIn = c.signedIn;
        options.reviewMode = [review] { return review; };
        options.session = [this, signedIn]() -> std::optional<User> {
            return signedIn ? h.model().session() : std::nullopt;
        };
        options.requireAccount = [&accountAsked](NavigationContext) { ++accountAsked; };
        // Another plan than the one tapped below, so the cleared preselection is not mistaken for
        // a match. It is cleared in all three cases, even when the tap leads no further than the
        // account.
        options.preselectPid = QStringLiteral("102");
        IapStoreViewState& state = view(std::move(options));
        state.selectPlan(regularPlan("101"));
        // selectPlan() is not awaited here, so the purchase it may start has to be given time to
        // run before the counts are checked.
        settle();
        EXPECT_EQ(m_selected, c.selected);
        EXPECT_EQ(m_store->purchases.size(), c.purchases);
        EXPECT_EQ(accountAsked, c.accountAsked);
        EXPECT_EQ(state.preselectPid(), std::nullopt) << "the first tap clears the preselection";
    }
}

// --- the stand-in service's receipts

TEST_F(InAppPurchaseTest, TheServiceCreditsAStandinReceiptOnceAndRefusesTheRest)
{
    const auto receiptOf = [](const char* product, const char* transaction) {
        return standins::StandinStorePurchases::encodeReceipt(
                   {QString::fromLatin1(product), QString::fromLatin1(transaction), kStart, QStringLiteral("u")})
            .toStdString();
    };
    struct Case {
        const char* name;
        std::string token;
        std::string receipt;
        Json reply;
    };
    const Json nonRetryable{{"error",
                             {{"message", "receipt_verification_error_non_retryable"},
                              {"reason", "receipt_verification_error_non_retryable"}}}};
    // The order matters at the end: the last case repeats the receipt credited by the one before
    // it and is refused for that reason alone. The refusals before them must leave no credit
    // behind.
    const Case cases[] = {
        {"an unknown token", "no-such-token", receiptOf("velmor.regular.month", "81"),
         Json{{"error", {{"message", "invalid token"}, {"reason", "invalid token"}}}}},
        {"no stand-in receipt", kRegularToken, "MIITnotareceipt", Json{{"status", "fail"}, {"reason", "invalid receipt"}}},
        {"a product no plan sells", kRegularToken, receiptOf("velmor.unsold", "82"),
         Json{{"status", "fail"}, {"reason", "not found pid"}}},
        {"a receipt", kRegularToken, receiptOf("velmor.regular.quarter", "83"), Json{{"status", "ok"}}},
        {"the same receipt again", kRegularToken, receiptOf("velmor.regular.quarter", "83"), nonRetryable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Asks the service's handler directly, without the listener or a request over the network,
        // so the replies are seen exactly as they are made.
        const Json reply = endpoints().answer(standins::StoreEndpoints::kReceiptPath, "",
                                              Json{{"token", c.token}, {"method", "appstore"}, {"verificationData", c.receipt}});
        // Refusals are compared as a whole. A success is checked only for its status and the plan
        // found: velmor.regular.quarter is sold by plan 102.
        if (c.reply.value("status", "") == "ok") {
            EXPECT_EQ(reply.value("status", ""), "ok");
            EXPECT_EQ(reply.value("pid", ""), "102") << "the plan whose products hold the receipt's";
        } else {
            EXPECT_EQ(reply, c.reply);
        }
    }
    EXPECT_EQ(endpoints().creditedTransactions(), std::vector<std::string>{"83"});
    // Five receipts were put forward and one order results, booked for the user whose token came
    // with the receipt.
    const std::vector<Json> orders = bookedOrders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].value("state", ""), "enable");
    EXPECT_EQ(orders[0].value("uid", ""), kRegularUid);
}

// --- the stand-in store end to end

TEST_F(InAppPurchaseTest, TheStandinStoreBuysThroughTheViewAndTheServiceCreditsIt)
{
    using Outcome = standins::StandinStorePurchases::Outcome;
    standins::StandinStorePurchases::Catalogue catalogue;
    catalogue.products = {catalogueProduct("velmor.regular.month", 2.99, false, Outcome::Purchased),
                          catalogueProduct("velmor.regular.quarter", 6.99, true, Outcome::Pending),
                          catalogueProduct("velmor.shared.quarter", 9.99, false, Outcome::Error),
                          catalogueProduct("velmor.vip.month", 5.99, false, Outcome::Canceled)};
    auto store = std::make_shared<standins::StandinStorePurchases>(catalogue);
    listener(store).subscribe();
    IapStoreViewState::Options options;
    options.purchases = [store] { return std::shared_ptr<engine::plugins::StorePurchases>(store); };
    IapStoreViewState& state = view(std::move(options));
    // The store delivers on the clock's next turn; the receipt goes to the service over HTTPS.
    const auto waitForStatus = [this](int count) {
        return processEventsUntil(
            [this, count] {
                m_clock.advance(std::chrono::milliseconds(0));
                return m_statusPages.size() >= count;
            },
            std::chrono::seconds(15));
    };

    // Bought at once.
    runTask(state.buy(regularPlan("101")));
    // Still showing because the store has not delivered yet: its update needs a turn of the clock,
    // which only the wait below gives it.
    EXPECT_TRUE(purchaseProgressShowing());
    ASSERT_TRUE(waitForStatus(1));
    EXPECT_EQ(m_statusPages, QStringList{QStringLiteral("success")});
    EXPECT_FALSE(purchaseProgressShowing());
    // The store no longer waits for the transaction, so the listener has completed it and it will
    // not come back.
    EXPECT_TRUE(store->unfinished().empty());
    ASSERT_EQ(endpoints().creditedTransactions().size(), 1u);
    const auto receipts = requestsTo(standins::StoreEndpoints::kReceiptPath);
    ASSERT_EQ(receipts.size(), 1u);
    // Decodes the receipt the service was sent, to show that the buyer's hash set by the view went
    // through the store and the listener unchanged.
    const std::optional<standins::StandinStorePurchases::Receipt> receipt = standins::StandinStorePurchases::decodeReceipt(
        QString::fromStdString(Json::parse(receipts[0].body, nullptr, false).value("verificationData", "")));
    ASSERT_TRUE(receipt.has_value());
    EXPECT_EQ(receipt->product, QStringLiteral("velmor.regular.month"));
    const std::optional<User> session = h.model().session();
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(receipt->user, md5Hex(QString::fromLatin1(kRegularUid) + QStringLiteral("|") + session->app.value_or(QString())));

    // Pending for three seconds on the clock, then bought.
    runTask(state.buy(regularPlan("102")));
    // Delivers the pending update without letting time pass. The dialog stays and no second status
    // page appears, since a pending purchase is neither verified nor ended.
    m_clock.advance(std::chrono::milliseconds(0));
    settle();
    EXPECT_TRUE(purchaseProgressShowing());
    EXPECT_EQ(m_statusPages.size(), 1);
    // Exactly the delay set in catalogueProduct(). From here the purchase takes the same path as
    // the one bought at once.
    m_clock.advance(std::chrono::seconds(3));
    ASSERT_TRUE(waitForStatus(2));
    EXPECT_EQ(m_statusPages.size(), 2);
    EXPECT_EQ(endpoints().creditedTransactions().size(), 2u);
    EXPECT_TRUE(store->unfinished().empty());
}

TEST_F(InAppPurchaseTest, TheStandinStoreReadsItsCatalogueFromTheSettingsFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString settings = folder.filePath(QStringLiteral("settings.json"));
    const QString catalogue = folder.filePath(QStringLiteral("catalogue.json"));
    // A failed assertion in here ends only this lambda; the test itself goes on. The file is
    // closed when the lambda returns, so the text is on disk before the store reads it.
    const auto write = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(catalogue, R"({"products": [{"id": "velmor.regular.month", "title": "Monthly", "price": 24.5,
        "price_text": "MOP$24.50", "currency_code": "MOP", "currency_symbol": "MOP$",
        "subscription": {"units": 1, "unit": "month"}, "outcome": "pending", "after_seconds": 2}]})");
    struct Case {
        const char* name;
        QByteArray settingsText;
        bool store;
    };
    // The first three must give no store at all, rather than one with an empty catalogue. The
    // settings file is rewritten for each case, and the last one points to the catalogue written
    // above.
    const Case cases[] = {
        {"no store section", R"({"web": {}})", false},
        {"an empty catalogue", R"({"store": {"catalogue": ""}})", false},
        {"a catalogue that is missing", R"({"store": {"catalogue": "/nonexistent/catalogue.json"}})", false},
        {"the catalogue", QByteArray(R"({"store": {"catalogue": ")") + catalogue.toUtf8() + R"("}})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(settings, c.settingsText);
        const auto store = standins::StandinStorePurchases::fromSettings(settings);
        ASSERT_EQ(store != nullptr, c.store);
        if (!store)
            continue;
        EXPECT_TRUE(runTask(store->isAvailable()));
        // One known and one unknown id are asked for: the unknown one is left out of the answer
        // and does not make the query fail.
        const auto query = runTask(store->queryProductDetails({QStringLiteral("velmor.regular.month"), QStringLiteral("x")}));
        ASSERT_EQ(query.products.size(), 1u);
        EXPECT_EQ(query.products[0].currencySymbol, QStringLiteral("MOP$"));
        EXPECT_EQ(query.products[0].rawPrice, 24.5);
        ASSERT_TRUE(query.products[0].subscriptionPeriod.has_value());
        EXPECT_EQ(query.products[0].subscriptionPeriod->unit, QStringLiteral("month"));
    }
    // Text that is no receipt decodes to nothing instead of throwing, which a caller can test for
    // before using the fields.
    EXPECT_EQ(standins::StandinStorePurchases::decodeReceipt(QStringLiteral("not a receipt")), std::nullopt);
}

} // namespace
} // namespace velmor::app::testing
