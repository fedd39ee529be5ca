// The points history page over a history of 10,000 events, as the route opens it: the
// page's state made over the account model (the history already loaded), its view created
// in an offscreen 420 x 760 window and drawn. The target for an open is under 300 ms; the
// counter "ratio_to_300ms" is the mean open over that target, "rows_made" the rows whose
// texts one open made (the rows on screen, not the history's length).
#include "app/account/model/user_model.h"
#include "app/store/model/rewards_calls.h"
#include "app/store/screens/share_history_page_state.h"
#include "tests/bench/support/offscreen_open.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

// Pulls in the statically linked QML module, without which the import of Velmor.App below could
// not be resolved. The macro has to stand outside any namespace.
Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace {

using namespace velmor;
using namespace velmor::app;
using velmor::bench::drainEvents;

constexpr int kEvents = 10000;

// Finishes without suspending and leaves the model alone, so an open shows the history put there
// beforehand.
QCoro::Task<void> noLoad(UserModel&)
{
    co_return;
}

// What all opens share: the filled account model, one QML engine and one compiled component. An
// open then pays for creating the page, not for compiling this wrapper or building the history.
struct Account {
    Account()
    {
        UserModel::Dependencies dependencies;
        dependencies.loadStoredSession = false;
        user = std::make_unique<UserModel>(std::move(dependencies));
        Json items = Json::array();
        for (int i = 0; i < kEvents; ++i) {
            // Every third event is a redemption with a JSON description, the others are referrals
            // with an empty one. Event 3 has -500 points and the description {"name": "Week",
            // "cardno": "PC3"}.
            Json item{{"type", i % 3 == 0 ? "redeem_sc" : "referral"},
                      {"points", i % 3 == 0 ? -500 : 100},
                      {"created", "2024-05-02 12:00:00"},
                      {"desc", i % 3 == 0 ? R"({"name": "Week", "cardno": "PC)" + std::to_string(i) + "\"}" : ""}};
            // The items go straight into the model, so each is normalised here first.
            normalizePointsHistoryItem(item);
            items.push_back(std::move(item));
        }
        user->shareHistory() = std::move(items);
        qml.addImportPath(QStringLiteral("qrc:/"));
        component = std::make_unique<QQmlComponent>(&qml);
        component->setData(R"(
            import QtQuick
            import QtQuick.Window
            import Velmor.App
            Window {
                property alias pageState: page.pageState
                width: 420; height: 760; visible: true
                ShareHistoryPage { id: page; anchors.fill: parent }
            }
        )",
                           QUrl());
    }

    // Members are destroyed in reverse order, so the window goes before the page state its QML
    // points to.
    struct Open {
        std::unique_ptr<ShareHistoryPageState> page;
        std::unique_ptr<QQuickWindow> window;
    };
    Open open()
    {
        ShareHistoryPageState::Dependencies dependencies;
        dependencies.userModel = [this] { return user.get(); };
        dependencies.translate = [](const QStringList& keys, const PlaceholderValues&) {
            return keys.isEmpty() ? QString() : keys.last();
        };
        dependencies.loadHistory = noLoad;
        dependencies.loading = [] { return false; };
        dependencies.requireAccount = [] {};
        dependencies.openRoute = [](QString, RouteValue) {};
        Open opened;
        opened.page = std::make_unique<ShareHistoryPageState>(std::nullopt, std::move(dependencies));
        // Passing the state as an initial property sets it before creation completes, so the page
        // does not start without it. The cast gives null if creation failed or the root is no
        // window.
        opened.window.reset(qobject_cast<QQuickWindow*>(component->createWithInitialProperties(
            {{QStringLiteral("pageState"), QVariant::fromValue(static_cast<QObject*>(opened.page.get()))}})));
        if (!opened.window)
            qFatal("%s", qPrintable(component->errorString()));
        // Grabbing the window forces a rendered frame, so the open includes drawing; the image
        // itself is not needed. Draining before and after lets queued work finish inside the
        // measured open.
        drainEvents();
        (void)opened.window->grabWindow();
        drainEvents();
        return opened;
    }

    std::unique_ptr<UserModel> user;
    // Declared before the component, so that it outlives it.
    QQmlEngine qml;
    std::unique_ptr<QQmlComponent> component;
};

Account& account()
{
    (void)velmor::bench::offscreenApplication("share_history_bench");
    // Made after the application, which the engine needs, and never deleted, so no QML teardown
    // runs during static destruction at exit.
    static Account* const made = new Account;
    return *made;
}

void BM_OpenAHistoryOfTenThousandEvents(benchmark::State& state)
{
    Account& shared = account();
    velmor::bench::timeOpens(
        state, [&shared] { return shared.open(); },
        [](const Account::Open& opened) { return opened.page->rows()->rowsMade(); }, "rows_made");
}
BENCHMARK(BM_OpenAHistoryOfTenThousandEvents)->Unit(benchmark::kMillisecond);

} // namespace
