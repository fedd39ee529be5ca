// The store page's test fixture: a page over the store model loaded from the stand-in
// service, with its dialogs, analytics and configuration recorded or scripted.
#pragma once

#include "app/foundation/async/completer.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/models/formatters.h"
#include "app/foundation/storage/preferences.h"
#include "app/store/model/coupon_requests.h"
#include "app/store/records/prices.h"
#include "app/store/screens/store_page_state.h"
#include "tests/store/model/store_model_fixture.h"
#include "tests/support/fakes/fake_preference_store.h"

#include <map>
#include <memory>
#include <vector>

namespace velmor::app::testing {

// A plan as the service sends it.
inline Json planJson(const char* id, const char* type, qint64 rmb, qint64 link, qint64 days = 30)
{
    // The price goes in as JSON text inside the JSON object, so it is dumped to a string here.
    // Lengths are in minutes: 30 days give 43200 in both time and time_display.
    Json map = Json::object();
    map["id"] = id;
    map["pid"] = id;
    map["type"] = type;
    map["method"] = "buy";
    map["price"] = Json{{"rmb", rmb}, {"time_display", days * 1440}}.dump();
    map["time"] = days * 1440;
    map["link"] = link;
    map["name"] = std::string("plan ") + id;
    return map;
}

// Goes through the same parsing as a served plan but needs no service, so a test can select a plan
// the store model does not hold.
inline Plan planOf(const char* id, const char* type, qint64 rmb, qint64 link, qint64 days = 30)
{
    return Plan::fromJson(planJson(id, type, rmb, link, days), std::nullopt);
}

// Real time for the stand-in's answers, on a loaded machine too.
inline bool waitFor(const std::function<bool()>& done)
{
    return processEventsUntil(done, std::chrono::seconds(20));
}

// The parameter is taken by value so that the coroutine frame owns it, however long the caller
// takes to await the task.
inline QCoro::Task<std::optional<QString>> answerWith(std::optional<QString> method)
{
    co_return method;
}

inline QCoro::Task<bool> confirmWith(bool yes)
{
    co_return yes;
}

// The bare co_return is what makes this a coroutine; without it the function would return no task
// at all.
inline QCoro::Task<void> nothing()
{
    co_return;
}

// Plays a shop popup that stays open until the test completes the completer, and only then hands
// the pending coupon to the page. The host is taken by value so that its callback survives the
// suspension. The fixture passes a copy of its completer and relies on copies sharing one
// completion.
inline QCoro::Task<void> afterClosing(Completer<bool> closed, ShopPopupHost host)
{
    const bool done = co_await closed;
    (void)done;
    if (host.applyPendingCoupon)
        host.applyPendingCoupon();
}

// Tests build a page with makePage(), drive it through the helpers, and read what its callbacks
// recorded in the members below. The recordings belong to the test, not to the page, so a test
// that loops over cases must clear the counters and lists it compares.
class StorePageTest : public StoreModelTest {
protected:
    StorePageTest()
    {
        // Texts come back as their bracketed keys, so plan_not_found reads "[plan_not_found]" and
        // the tests depend on no language.
        shellSeams().translate = [](const QString& key, const std::optional<QString>&) {
            // The minimum's placeholder shows where it is filled.
            if (key == QLatin1String("minimum_amount_required_coupon"))
                return QStringLiteral("[minimum]{{amount}}");
            return QStringLiteral("[") + key + QStringLiteral("]");
        };
        // GoogleTest's ASSERT macros return from the function and so cannot be used in a
        // constructor; a failed load is reported, but the test body still runs.
        EXPECT_EQ(load(QStringLiteral("buy")), CallOutcome::Ran);
        m_config[QStringLiteral("enable_coupon")] = QStringLiteral("on");
    }
    ~StorePageTest() override
    {
        // Wakes a popup task that still waits on the completer. The check keeps a test that closed
        // the popup itself from completing it twice.
        if (!m_shopPopupClosed.isCompleted())
            m_shopPopupClosed.complete(true);
        // Members are destroyed in reverse order, so without this reset the lists and counters
        // declared after m_state would be gone before the page whose callbacks write to them.
        m_state.reset();
        settle();
    }

    // The callbacks capture the fixture and read its members when called, so a test may change an
    // answer or a setting after the page exists. A test may also replace single entries before
    // passing the result to makePage().
    StorePageState::Dependencies dependencies()
    {
        StorePageState::Dependencies deps;
        deps.storeModel = [this] { return m_model.get(); };
        deps.userModel = [this] { return &h.model(); };
        deps.preferences = m_preferences;
        // Shows the last key and then the placeholders as name=value pairs, for example
        // "[key]devices=3,name=plan x". Sorting the pairs makes the text independent of the
        // container's order.
        deps.translate = [](const QStringList& keys, const PlaceholderValues& args) {
            QStringList filled;
            for (auto it = args.begin(); it != args.end(); ++it)
                filled << it.key() + QLatin1Char('=') + it.value();
            filled.sort();
            return QStringLiteral("[") + keys.back() + QStringLiteral("]") + filled.join(QLatin1Char(','));
        };
        deps.configValue = [this](const QString& key) -> std::optional<QString> {
            const auto it = m_config.find(key);
            return it == m_config.end() ? std::nullopt : std::optional<QString>(it->second);
        };
        deps.popupDisplayLimit = [this] { return m_popupLimit; };
        deps.reloadConfig = [](std::chrono::milliseconds) { return nothing(); };
        deps.isStoreBuild = [] { return false; };
        deps.loadPlatformFlag = [] { return confirmWith(false); };
        deps.showTour = [this](QString screen) { m_tours << screen; };
        deps.logEvent = [this](QString name, Json) { m_events << name; };
        deps.logPurchase = [this](std::optional<QString> coupon, std::vector<engine::plugins::AnalyticsItem> items,
                                  double value) {
            m_purchases.push_back({std::move(coupon), std::move(items), value});
        };
        // Returns without signing anybody in, so a signed-out page stays signed out and each
        // further attempt is counted again.
        deps.requireAccount = [this](NavigationContext) {
            ++m_accountAsked;
            return nothing();
        };
        deps.chooseMethod = [this] {
            ++m_chooserShown;
            return answerWith(m_method);
        };
        deps.confirmFreeCheckout = [this] {
            ++m_freeShown;
            return confirmWith(m_confirmFree);
        };
        // The tick is reported before the popup's task ends, as from a box ticked while the popup
        // is still open.
        deps.showComparisonPopup = [this](bool, std::function<void(std::optional<bool>)> onChanged) {
            ++m_comparisonShown;
            if (m_tickNotShowAgain)
                onChanged(true);
            return nothing();
        };
        deps.showShopPopup = [this](ShopPopupHost host) { return afterClosing(m_shopPopupClosed, std::move(host)); };
        deps.showCheckoutFailed = [this](QString message) { m_failures << message; };
        deps.showProgress = [this] { ++m_progressShown; };
        deps.dismissProgress = [this] { ++m_progressDismissed; };
        deps.openPayment = [this](Json reply, QString method) { m_payments.push_back({std::move(reply), method}); };
        deps.listOptions.configValue = deps.configValue;
        deps.listOptions.reviewMode = [] { return false; };
        deps.listOptions.platformFlag = [] { return false; };
        deps.listOptions.isTablet = [] { return false; };
        deps.listOptions.token = [] { return QString::fromLatin1(kRegularToken); };
        return deps;
    }

    // Destroys the previous page, so references from an earlier call are dead afterwards.
    // Preferences, settings and recordings carry over to the new page.
    StorePageState& makePage(StoreRouteArgs args = {}, std::optional<StorePageState::Dependencies> deps = std::nullopt)
    {
        // Assigning alone would build the new page while the old one still lived, with both
        // writing to the same recordings.
        m_state.reset();
        m_state = std::make_unique<StorePageState>(std::move(args), std::nullopt, deps ? std::move(*deps) : dependencies());
        return *m_state;
    }

    // The reference points into the model's own lists, so fetch the plan again after the model has
    // been reset or reloaded.
    [[nodiscard]] const Plan& storePlan(const char* pid) const
    {
        for (const auto* list : {&m_model->regularPlans(), &m_model->vipPlans()}) {
            for (const Plan& plan : *list) {
                if (plan.pid == QLatin1String(pid))
                    return plan;
            }
        }
        // A function that returns a value cannot use ASSERT, so the miss is recorded and some plan
        // is returned to let the test go on.
        ADD_FAILURE() << "no plan " << pid;
        return m_model->regularPlans().front();
    }

    void typeCoupon(const QString& code)
    {
        m_state->couponText().setText(code);
    }
    void applyCoupon() { runTask(m_state->applyCoupon(), std::chrono::seconds(15)); }
    void checkout(const QString& method) { runTask(m_state->checkout(method), std::chrono::seconds(15)); }
    void pressCheckout() { runTask(m_state->onCheckoutPressed(), std::chrono::seconds(15)); }

    // Parsing without exceptions turns a malformed body into a discarded value, so it still counts
    // as a request instead of ending the test.
    [[nodiscard]] std::vector<Json> bodiesTo(const char* path) const
    {
        std::vector<Json> bodies;
        for (const auto& request : requestsTo(path))
            bodies.push_back(Json::parse(request.body, nullptr, false));
        return bodies;
    }

    struct Purchase {
        std::optional<QString> coupon;
        std::vector<engine::plugins::AnalyticsItem> items;
        double value = 0;
    };
    struct Payment {
        Json reply;
        QString method;
    };

    // Shared by the pages of one test, so the popup count written by one page is seen by the next.
    std::shared_ptr<Preferences> m_preferences =
        std::make_shared<Preferences>(std::make_shared<fakes::FakePreferenceStore>(), Preferences::Hooks{});
    std::map<QString, QString> m_config;
    qint64 m_popupLimit = 3;
    std::unique_ptr<StorePageState> m_state;
    QStringList m_tours;
    QStringList m_events;
    std::vector<Purchase> m_purchases;
    int m_accountAsked = 0;
    int m_chooserShown = 0;
    // The default answers let a checkout run through: a method is chosen here, and the free order
    // is confirmed below.
    std::optional<QString> m_method = QStringLiteral("creditcard");
    int m_freeShown = 0;
    bool m_confirmFree = true;
    int m_comparisonShown = 0;
    bool m_tickNotShowAgain = false;
    Completer<bool> m_shopPopupClosed;
    QStringList m_failures;
    int m_progressShown = 0;
    int m_progressDismissed = 0;
    std::vector<Payment> m_payments;
};

} // namespace velmor::app::testing
