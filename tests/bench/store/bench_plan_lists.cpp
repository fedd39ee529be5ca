// The store's two lists of unbounded length, each over 10,000 entries and opened through its
// real view in an offscreen 420 x 760 window, laid out and drawn: a tab of plans (the plan
// grid over a store model that loaded them) and the bought plans inside a scrolling page
// (the list the account page loads, over an access model that loaded them). The target for
// an open is under 300 ms; the counter "ratio_to_300ms" is the mean open over that target,
// "rows_made" the cards or rows one open made (those on screen, not the list's length).
#include "app/account/model/user_model.h"
#include "app/store/model/access_model.h"
#include "app/store/model/store_model.h"
#include "app/store/screens/my_plans_page_state.h"
#include "app/store/screens/plan_list_view_state.h"
#include "tests/bench/support/offscreen_open.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

// Refers to the statically linked QML plugin so that the linker keeps it; the QML sources below
// need it for their `import Velmor.App`.
Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace {

using namespace velmor;
using namespace velmor::app;

// Sizes both lists, and is the total each benchmark checks for before it measures.
constexpr int kEntries = 10000;

// Takes the task by value, so the coroutine's own frame keeps it while it is pending. The flag is
// written only after the await returns, so `ended` has to outlive the task; finish() ensures that
// by staying in its loop until the flag is set.
QCoro::Task<void> watched(QCoro::Task<void> running, bool* ended)
{
    co_await std::move(running);
    *ended = true;
}

// Runs a task to its end on the event loop.
void finish(QCoro::Task<void> task)
{
    bool done = false;
    auto watching = watched(std::move(task), &done);
    // Polls in slices of at most 10 ms, so that replies and continuations posted to this thread
    // can run while the caller waits.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Drops the outcome so that a task with a result fits finish(), which takes one without. A failed
// load therefore goes unnoticed here and shows up in the benchmarks' size checks.
QCoro::Task<void> ran(QCoro::Task<CallOutcome> task)
{
    (void)co_await std::move(task);
}

// Wraps the data as a reply of the form {"data": ...} with nothing to wait for, so the models load
// without a network.
QCoro::Task<ReplyEnvelope> answer(Json data)
{
    co_return Json{{"data", std::move(data)}};
}

// Walks the visual tree depth first and counts the item itself as well as its descendants: a match
// with two matching children gives 3. A null item counts 0. Items that exist but lie outside the
// window are counted too, so the result is what was created, not what can be seen.
int itemsNamed(QQuickItem* item, const std::function<bool(const QString&)>& named)
{
    if (!item)
        return 0;
    int count = named(item->objectName()) ? 1 : 0;
    for (QQuickItem* child : item->childItems())
        count += itemsNamed(child, named);
    return count;
}

// A window made from `source`, with `state` bound to its property "state", laid out and drawn.
std::unique_ptr<QQuickWindow> openWindow(QQmlComponent& component, QObject* state)
{
    // The caller owns the created window. The cast gives null both when creation fails and when
    // the root is not a window, and either ends the program with the component's errors.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("state"), QVariant::fromValue(state)}})));
    if (!window)
        qFatal("%s", qPrintable(component.errorString()));
    // Lets posted layout work run before the grab forces a frame; the drain after the grab handles
    // what the drawing itself posted.
    bench::drainEvents();
    (void)window->grabWindow();
    bench::drainEvents();
    return window;
}

// Holds the loaded models and compiled QML that every open shares. Its lambdas capture `this`, so
// the object has to stay at one address for as long as the models may call them.
struct Lists {
    Lists()
    {
        UserModel::Dependencies account;
        account.loadStoredSession = false;
        user = std::make_unique<UserModel>(std::move(account));

        Json prices = Json::array();
        for (int i = 0; i < kEntries; ++i) {
            // Numbers travel as text here, and price and name are strings that hold JSON of their
            // own. For i = 5 the id is "1005", the pid "100005" and the name {"en": "Monthly 5"}.
            prices.push_back(Json{{"id", std::to_string(1000 + i)}, {"pid", std::to_string(100000 + i)},
                                  {"type", "regular"}, {"method", "buy"}, {"weight", std::to_string(i)},
                                  {"time", "44640"}, {"flow", "107374182400"}, {"link", "3"},
                                  {"price", R"({"rmb": 1990, "rmb_display": 2990, "usd": 299})"},
                                  {"name", R"({"en": "Monthly )" + std::to_string(i) + "\"}"}});
        }
        StoreModel::Dependencies store;
        // The lambda keeps its own copy of the list, so it can answer after this constructor has
        // returned.
        store.request = [prices](QString, RequestOptions) { return answer(Json{{"status", "ok"}, {"prices", prices}}); };
        store.userModel = [this] { return user.get(); };
        plans = std::make_unique<StoreModel>(std::move(store));
        // Waits for the load to end, so that no open has to include it.
        finish(ran(plans->loadPlans(QStringLiteral("buy"), QString())));

        Json accessList = Json::array();
        for (int i = 0; i < kEntries; ++i) {
            // Every seventh entry is disabled (i = 6, 13, up to 9995), which makes 1428 disabled
            // and 8572 enabled. The link value cycles through 1, 2 and 3.
            accessList.push_back(Json{{"oid", "ord-" + std::to_string(i)}, {"state", i % 7 == 6 ? "disable" : "enable"},
                                      {"link", 1 + i % 3}, {"time", 2592000}, {"paytime", "2024-03-01 10:00:00"},
                                      {"name", Json{{"en", "Plan " + std::to_string(i)}}.dump()}, {"app", "velmor"}});
        }
        AccessModel::Dependencies access;
        access.request = [accessList](QString, RequestOptions) {
            return answer(Json{{"status", "ok"}, {"accesses", accessList}});
        };
        access.userModel = [this] { return user.get(); };
        accesses = std::make_unique<AccessModel>(std::move(access));
        finish(accesses->load(QStringLiteral("tok")));

        qml.addImportPath(QStringLiteral("qrc:/"));
        // Each component gets its source once, here; an open only creates objects from it.
        grid = std::make_unique<QQmlComponent>(&qml);
        grid->setData(R"(
            import QtQuick
            import QtQuick.Window
            import Velmor.App
            Window {
                property alias state: list.listState
                width: 420; height: 760; visible: true
                PlanListView { id: list; anchors.fill: parent }
            }
        )",
                      QUrl());
        bought = std::make_unique<QQmlComponent>(&qml);
        // The list sits in a Column under a block 200 high, and the outer Flickable scrolls them
        // together. The list is given a width but no height, unlike the grid above, which fills
        // the window.
        bought->setData(R"(
            import QtQuick
            import QtQuick.Window
            import Velmor.App
            Window {
                property alias state: plans.pageState
                width: 420; height: 760; visible: true
                Flickable {
                    anchors.fill: parent
                    contentWidth: width
                    contentHeight: content.implicitHeight
                    Column {
                        id: content
                        width: parent.width
                        Rectangle { width: parent.width; height: 200; color: "grey" }
                        MyPlansList { id: plans; width: parent.width }
                    }
                }
            }
        )",
                        QUrl());
    }

    // Makes a fresh state for each open over the shared, already loaded model. The callbacks give
    // fixed answers, so no open depends on configuration or platform.
    std::unique_ptr<PlanListViewState> gridState()
    {
        PlanListViewState::Options options;
        options.type = QStringLiteral("regular");
        options.model = plans.get();
        options.configValue = [](const QString&) { return std::optional<QString>(); };
        options.reviewMode = [] { return false; };
        options.platformFlag = [] { return false; };
        options.isTablet = [] { return false; };
        options.token = [] { return QString(); };
        options.onSelect = [](const std::optional<Plan>&) {};
        return std::make_unique<PlanListViewState>(std::move(options));
    }

    // The counterpart for bought plans: the state is new, while the user and access models are
    // reached through getters and stay the same between opens.
    std::unique_ptr<MyPlansPageState> boughtState()
    {
        MyPlansPageState::Dependencies dependencies;
        dependencies.userModel = [this] { return user.get(); };
        dependencies.accessModel = [this] { return accesses.get(); };
        // Stands in for the locale by giving back the last key, so {"a", "b"} becomes "b"; an
        // empty list gives an empty string.
        dependencies.translate = [](const QStringList& keys, const PlaceholderValues&) {
            return keys.isEmpty() ? QString() : keys.last();
        };
        dependencies.upgrade.switchedOn = [] { return false; };
        return std::make_unique<MyPlansPageState>(std::move(dependencies));
    }

    std::unique_ptr<UserModel> user;
    std::unique_ptr<StoreModel> plans;
    std::unique_ptr<AccessModel> accesses;
    QQmlEngine qml;
    std::unique_ptr<QQmlComponent> grid;
    std::unique_ptr<QQmlComponent> bought;
};

// The application must exist before the QML engine inside Lists, hence the call ahead of the
// static. The object is never deleted, so none of its Qt members is destroyed during static
// teardown.
Lists& lists()
{
    (void)bench::offscreenApplication("plan_lists_bench");
    static Lists* const made = new Lists;
    return *made;
}

// Joins the making of a state and of its window into one timed open. `makeState` returns an owning
// pointer, and `isRow` picks the items to count by object name.
template <typename MakeState>
void measureOpen(benchmark::State& state, QQmlComponent& component, MakeState makeState,
                 const std::function<bool(const QString&)>& isRow)
{
    // The window is declared last and so destroyed first, while the state its QML is bound to
    // still lives.
    struct Open {
        decltype(makeState()) pageState;
        std::unique_ptr<QQuickWindow> window;
    };
    bench::timeOpens(
        state,
        [&] {
            auto pageState = makeState();
            auto window = openWindow(component, pageState.get());
            // Moving the owning pointer leaves the state at its address, so the window's binding
            // to it stays valid.
            return Open{std::move(pageState), std::move(window)};
        },
        [&isRow](const Open& opened) { return itemsNamed(opened.window->contentItem(), isRow); }, "rows_made");
}

void BM_OpenATabOfTenThousandPlans(benchmark::State& state)
{
    Lists& shared = lists();
    // An error set before the loop makes timeOpens run no iteration, so a failed load cannot pass
    // for a fast open.
    if (shared.plans->regularPlans().size() != kEntries)
        state.SkipWithError("the plans did not load");
    measureOpen(state, *shared.grid, [&shared] { return shared.gridState(); },
                [](const QString& name) { return name == QLatin1String("planCard"); });
}
BENCHMARK(BM_OpenATabOfTenThousandPlans)->Unit(benchmark::kMillisecond);

void BM_OpenTenThousandBoughtPlansInsideAScrollingPage(benchmark::State& state)
{
    Lists& shared = lists();
    // The access model splits the entries by state, so the two parts are added: 8572 + 1428 =
    // 10,000.
    if (shared.accesses->enabledAccesses().size() + shared.accesses->disabledAccesses().size() != kEntries)
        state.SkipWithError("the bought plans did not load");
    // Rows are recognised by the "ord-" prefix of the ids made in Lists; a change to either prefix
    // would bring the count to 0.
    measureOpen(state, *shared.bought, [&shared] { return shared.boughtState(); },
                [](const QString& name) { return name.startsWith(QLatin1String("plan_ord-")); });
}
BENCHMARK(BM_OpenTenThousandBoughtPlansInsideAScrollingPage)->Unit(benchmark::kMillisecond);

} // namespace
