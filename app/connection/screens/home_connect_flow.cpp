// The connect button's work: switch the tunnel off while it is up; otherwise refresh the
// user, refuse an exhausted plan or a missing location, send the session, node and
// routing, refuse split rules too large for the tunnel (saying so, with their size), switch
// the tunnel on, wait for the internet check where it decides, and report.
#include "app/connection/screens/home_page_state.h"
#include "app/account/model/remaining_data.h"

#include "app/account/model/user_model.h"
#include "app/connection/model/connection_controller.h"
#include "app/connection/model/node_catalog.h"
#include "app/connection/screens/home_seams.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/async/when_all.h"
#include "app/foundation/async/with_timeout.h"
#include "app/foundation/async/completer.h"
#include "app/foundation/time/clock.h"
#include "app/shell/screens/menu_lists.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/views/shared_views.h"

namespace velmor::app {

namespace {

using namespace std::chrono_literals;

bool failedCode(const std::optional<QString>& result)
{
    return result && *result != QLatin1String("0");
}

Json menuJson(const MenuSections& sections)
{
    Json list = Json::array();
    for (const MenuList& section : sections) {
        Json items = Json::array();
        for (const MenuItem& item : section)
            items.push_back(item);
        list.push_back(std::move(items));
    }
    return list;
}

} // namespace

QCoro::Task<void> HomePageState::onConnectPressed(UserModel* userModel)
{
    if (m_busy)
        co_return;
    QPointer<HomePageState> self(this);
    markBusy();
    try {
        auto steps = connectSteps(userModel);
        co_await std::move(steps);
    } catch (...) {
        // A failing step ends the flow without a message.
    }
    if (!self)
        co_return;
    clearBusy();
    markFlowEnd();
}

QCoro::Task<void> HomePageState::waitForInternetCheck()
{
    QPointer<HomePageState> self(this);
    const std::shared_ptr<ConnectionController> connection = m_connection;
    const Stopwatch waited;
    // The check decides the level or switches the tunnel off, and says so with the
    // controller's change; the step only bounds a wait for a change that never comes. A check
    // that never ends must not leave the button busy for good.
    while (connection->tunneled() && connection->connectedLevel() == 0 && waited.elapsed() < kTunnelWaitBound) {
        Completer<void> heard;
        const QMetaObject::Connection link =
            connect(connection.get(), &ConnectionController::changed, this, [heard]() mutable { heard.complete(); });
        auto waiting = withTimeout(heard.future(), kTunnelWaitStep);
        co_await std::move(waiting);
        // Lets the losing wait end.
        heard.complete();
        if (!self)
            co_return;
        disconnect(link);
    }
}

void HomePageState::noteConnectWait(const char* step, const Stopwatch& since)
{
    m_connectWaits.emplace_back(QLatin1String(step), since.elapsed().count());
    writeViewProbe();
}

QCoro::Task<void> HomePageState::connectSteps(UserModel* given)
{
    QPointer<HomePageState> self(this);
    const std::shared_ptr<ConnectionController> connection = m_connection;
    if (!connection)
        co_return;

    if (connection->tunneled()) {
        logEvent("connection_click", Json{{"type", "off"}});
        auto off = connection->disconnectAndWait();
        co_await std::move(off);
        if (self)
            logEvent("connection_off");
        co_return;
    }
    logEvent("connection_click", Json{{"type", "on"}});

    UserModel* model = given ? given : userModel();
    const NodeCatalog* nodes = catalog();
    const std::optional<NodeSelection> selection = nodes ? nodes->selection() : std::nullopt;

    m_connectWaits.clear();
    if (model && model->isLoggedIn()) {
        const Stopwatch refreshed;
        StatusRefreshOptions options;
        options.used = true;
        options.timeout = kStatusRefreshBound;
        if (selection && selection->selected) {
            const Node& node = *selection->selected;
            if (node.name || node.type)
                options.node = node.name.value_or(QString()) + QLatin1Char('|') + node.type.value_or(QString());
        }
        auto refreshing = model->refreshUserStatus(std::move(options));
        co_await std::move(refreshing);
        if (!self)
            co_return;
        noteConnectWait("statusRefresh", refreshed);
    }

    const bool usable = model && model->remainingTime() >= 1s && remainingDataText(model) != QLatin1String("0 B");
    if (!usable && hostAnswered()) {
        if (m_context.mounted()) {
            showPlanExpiredDialog(model && model->isLoggedIn());
            clearBusy();
        }
        logEvent("connection_cancel", Json{{"type", "plan expired"}});
        co_return;
    }
    if (!selection) {
        if (m_context.mounted()) {
            showNoNodeDialog(model);
            clearBusy();
        }
        logEvent("connection_cancel", Json{{"type", "invalid node"}});
        co_return;
    }

    const Stopwatch sent;
    std::vector<QCoro::Task<void>> sends;
    sends.push_back(connection->pushSessionToNative());
    sends.push_back(connection->setNode());
    sends.push_back(connection->applyRoutingState());
    auto sending = whenAll(std::move(sends));
    co_await std::move(sending);
    if (!self)
        co_return;
    noteConnectWait("sessionNodeRouting", sent);

    const Stopwatch switchedOn;
    const bool wasProxy = connection->proxyMode();
    auto turningOn = connection->turnOn();
    std::optional<QString> result = co_await std::move(turningOn);
    if (!self)
        co_return;
    if (result == QLatin1String(ConnectionController::kRulesTooLargeResult)) {
        // The controller's rulesRefused has shown the dialog.
        logEvent("connection_cancel", Json{{"type", "rules too large"}});
        clearBusy();
        co_return;
    }
    if (failedCode(result)) {
        if (!wasProxy && connection->proxyMode()) {
            auto again = connection->turnOn();
            result = co_await std::move(again);
            if (!self)
                co_return;
        }
        if (failedCode(result)) {
            showConnectionFailedDialog(result);
            clearBusy();
            co_return;
        }
    }
    logEvent("connection_on");
    noteConnectWait("tunnelOn", switchedOn);

    if (connection->disconnectOnFail()) {
        const Stopwatch checked;
        auto waiting = waitForInternetCheck();
        co_await std::move(waiting);
        if (!self)
            co_return;
        noteConnectWait("internetCheck", checked);
    }

    // Still waiting for the check after the bound counts as not connected.
    const bool decided = !(connection->disconnectOnFail() && connection->tunneled() && connection->connectedLevel() == 0);
    if (decided && connection->isConnected()) {
        if (!hostAnswered())
            spawn(m_dependencies.runStartupSilently());
        const Json menu = menuJson(currentBrandStyle().isBrello() ? bottomNavbarMenus() : menuRegions());
        if (menuHasTopSites(menu) && m_context.mounted() && showSitesOnConnect()) {
            logEvent("topSites");
            if (const auto& open = homeSeams().openTopSitesAfterConnect)
                open(m_context);
        }
        reportRemote("vpn_connect_success", "VPN Connected");
        co_return;
    }
    // This attempt's "on" gave no failure code: no earlier attempt's code is shown.
    showConnectionFailedDialog(std::nullopt);
    clearBusy();
    reportRemote("vpn_connect_fail", "VPN connection failed");
}

} // namespace velmor::app
