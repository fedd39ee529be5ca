// The home page's life cycle: it follows the tunnel (the word, the 60-second status timer,
// the tray, the connection image), the network (a public-IP refresh when it comes back)
// and the application coming back to the front (status, access, hosts, user and
// configuration), and writes the view probe when asked to.
#include "app/connection/screens/home_page_state.h"

#include "app/account/model/user_model.h"
#include "app/connection/model/connection_controller.h"
#include "app/connection/screens/home_seams.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/desktop/desktop_seams.h"
#include "app/foundation/services/service_environment.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/shell/router/router.h"
#include "velmor/engine/plugin_registry.h"
#include "velmor/engine/plugins/connectivity.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace velmor::app {

namespace {

using namespace std::chrono_literals;
using engine::plugins::ConnectionKind;

constexpr std::chrono::seconds kStatusPeriod{60};
constexpr std::chrono::seconds kAccessAskedHold{1};
constexpr std::chrono::milliseconds kHomePopupDelay{300};

std::shared_ptr<engine::plugins::Connectivity> engineConnectivity()
{
    engine::PluginRegistry* plugins = serviceEnvironment().plugins;
    if (!plugins)
        return nullptr;
    try {
        return plugins->sharedPlugin<engine::plugins::Connectivity>();
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

void HomePageState::start()
{
    if (m_started)
        return;
    m_started = true;
    m_probePath = m_dependencies.viewProbePath;
    if (!m_probePath && qEnvironmentVariableIsSet("VELMOR_VIEW_PROBE"))
        m_probePath = qEnvironmentVariable("VELMOR_VIEW_PROBE");
    if (m_probePath && m_probePath->isEmpty())
        m_probePath.reset();

    // 1. The store's purchase updates, for a signed-in user of a store build.
    const UserModel* model = userModel();
    if (AppContext::isStoreBuild() && model && model->isLoggedIn()) {
        if (const auto& subscribe = homeSeams().subscribePurchaseUpdates)
            subscribe();
        m_purchaseSubscribed = true;
    }
    // 2. The controller's listener is connected when the state is made.
    // 3. The network's reachability.
    m_connectivity = m_dependencies.connectivity ? m_dependencies.connectivity : engineConnectivity();
    if (m_connectivity) {
        QPointer<HomePageState> self(this);
        m_connectivityListener = m_connectivity->addListener([self](const std::vector<ConnectionKind>& kinds) {
            if (self)
                self->onConnectivityChanged(kinds);
        });
    }
    if (m_connection) {
        // 4. The runner's calls.
        m_connection->listenToNative();
        // 5. The start-up's access request was refused: once more, then the dialog.
        const std::optional<QString>& access = m_connection->accessResult();
        if (access && *access != QLatin1String("0"))
            spawn(repeatedAccess(QPointer<HomePageState>(this)));
    }
    // 6. and 7. The copies, the image and the word are taken when the state is made.
    // 8. After the first frame.
    addPostFrameCallback([this] { afterFirstFrame(); });
    // 9. The application's life cycle.
    if (m_dependencies.watchApplicationState)
        watchApplication();
    // 10.
    if (m_connection && m_connection->isConnected())
        startStatusTimer();
    // 11.
    ApiHosts::scheduleStartupRetry(m_startupRetry);
    writeViewProbe();
}

QCoro::Task<void> HomePageState::repeatedAccess(QPointer<HomePageState> self)
{
    const std::shared_ptr<ConnectionController> connection = self->m_connection;
    auto asking = connection->requestAccess();
    co_await std::move(asking);
    if (self)
        self->showAccessErrorDialog();
}

void HomePageState::afterFirstFrame()
{
    const HomeSeams& seams = homeSeams();
    if (seams.showExpiryNotice)
        seams.showExpiryNotice(m_context);
    if (seams.showHomePopup)
        seams.showHomePopup(m_context);
    const auto& preferences = m_dependencies.preferences;
    if (preferences
        && (!preferences->getString(QStringLiteral("resetChannel")) || !preferences->getString(QStringLiteral("resetSource"))))
        if (seams.resetChannelAndSource)
            spawn(seams.resetChannelAndSource());
    if (seams.checkForUpdate)
        seams.checkForUpdate();
}

void HomePageState::watchApplication()
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    m_applicationState = QGuiApplication::applicationState();
    addListener(connect(application, &QGuiApplication::applicationStateChanged, this,
                        [this](Qt::ApplicationState state) { onApplicationStateChanged(state); }));
    // The app's windows, whichever exist when it leaves the front: one minimised or hidden
    // (the tray's "Hide") makes the absence a real one.
    const auto watchWindow = [this](QWindow* window) {
        // Menus and tool tips (popups) come and go; only the app's own windows count.
        if (window && window->type() == Qt::Window)
            addListener(connect(window, &QWindow::visibilityChanged, this,
                                [this](QWindow::Visibility visibility) { onWindowVisibilityChanged(visibility); }));
    };
    for (QWindow* window : QGuiApplication::topLevelWindows())
        watchWindow(window);
    addListener(connect(application, &QGuiApplication::focusWindowChanged, this, [this, watchWindow](QWindow* window) {
        if (window && !m_watchedWindows.contains(window)) {
            m_watchedWindows.insert(window);
            watchWindow(window);
        }
    }));
    for (QWindow* window : QGuiApplication::topLevelWindows())
        m_watchedWindows.insert(window);
}

void HomePageState::onApplicationStateChanged(Qt::ApplicationState state)
{
    const Qt::ApplicationState before = m_applicationState;
    m_applicationState = state;
    if (state != Qt::ApplicationActive) {
        if (!m_awaySince) {
            m_awaySince = clock().elapsed();
            m_windowHiddenWhileAway = false;
        }
        if (state == Qt::ApplicationHidden)
            m_windowHiddenWhileAway = true;
        return;
    }
    if (before != Qt::ApplicationActive)
        returnToFront();
}

void HomePageState::onWindowVisibilityChanged(QWindow::Visibility visibility)
{
    if (visibility == QWindow::Minimized || visibility == QWindow::Hidden) {
        if (!m_awaySince)
            m_awaySince = clock().elapsed();
        m_windowHiddenWhileAway = true;
        return;
    }
    // Shown again while the app stayed the active one (hidden and shown from the tray).
    if (m_applicationState == Qt::ApplicationActive)
        returnToFront();
}

void HomePageState::returnToFront()
{
    if (!m_awaySince)
        return;
    const bool realAbsence = m_windowHiddenWhileAway || clock().elapsed() - *m_awaySince >= kResumeAbsence;
    m_awaySince.reset();
    m_windowHiddenWhileAway = false;
    if (realAbsence)
        onAppLifecycleChanged(QStringLiteral("resumed"));
}

// ---------------------------------------------------------------- the tunnel

void HomePageState::onConnectionChanged()
{
    if (!m_connection)
        return;
    if (m_connection->tunneled() != m_lastTunneled || m_connection->connectedLevel() != m_lastLevel) {
        const bool wasUnverified = m_lastTunneled && m_lastLevel < 0;
        m_lastTunneled = m_connection->tunneled();
        m_lastLevel = m_connection->connectedLevel();
        updateStatusWord();
        if (m_connection->isConnected()) {
            startStatusTimer();
        } else {
            m_statusTimer.cancel();
            // The internet check has switched the tunnel off; a switch-off the user (or a
            // region choice) asked for is no failure.
            if (wasUnverified && !m_lastTunneled && m_connection->disconnectOnFail()
                && m_connection->switchedOffByFailedCheck())
                showConnectionFailedDialog(std::nullopt);
        }
        spawn(desktopSeams().updateTrayIcon());
        spawn(desktopSeams().updateTrayMenu());
        writeViewProbe();
    }
    const bool global = m_connection->routingScope() == QLatin1String("global");
    const BrandStyle::Kind kind = currentBrandStyle().kind();
    if (global == m_globalScope && m_imageStyle == kind)
        return;
    m_globalScope = global;
    m_imageStyle = kind;
    resolveConnectionImage();
    emit statusChanged();
}

void HomePageState::startStatusTimer()
{
    m_statusTimer.cancel();
    m_statusTimer = clock().repeating(kStatusPeriod, [this] { onStatusTimer(); }, this);
}

void HomePageState::onStatusTimer()
{
    if (UserModel* model = userModel(); model && model->isLoggedIn()) {
        StatusRefreshOptions options;
        options.maxAge = 300s;
        spawn(model->refreshUserStatus(std::move(options)));
    }
    if (m_connection)
        spawn(m_connection->refreshStatus(std::nullopt, false, true));
}

// ---------------------------------------------------------------- the network

void HomePageState::onConnectivityChanged(const std::vector<ConnectionKind>& results)
{
    // Only changes count.
    if (m_lastConnectivity && *m_lastConnectivity == results)
        return;
    m_lastConnectivity = results;
    const bool online = std::any_of(results.begin(), results.end(), [](ConnectionKind kind) {
        return kind == ConnectionKind::Wifi || kind == ConnectionKind::Mobile || kind == ConnectionKind::Ethernet;
    });
    if (!m_seenOnline) {
        if (!online)
            return;
        m_seenOnline = true;
        if (m_connection && !m_connection->publicIp().isEmpty())
            return;
    }
    if (online && m_connection && !m_connection->tunneled())
        m_connection->scheduleIpRefresh();
}

// ---------------------------------------------------------------- the application

void HomePageState::onAppLifecycleChanged(const QString& state)
{
    if (state != QLatin1String("resumed"))
        return;
    spawn(resumeSteps(QPointer<HomePageState>(this)));
}

QCoro::Task<void> HomePageState::resumeSteps(QPointer<HomePageState> self)
{
    const std::shared_ptr<ConnectionController> connection = self->m_connection;
    const std::shared_ptr<Preferences> preferences = self->m_dependencies.preferences;
    // 1. The wake-up ad, unless an interstitial was opened just before the app went away.
    if (preferences && preferences->getBool(QStringLiteral("lastInterstitialAdOpened")).value_or(false)) {
        spawn(preferences->setBool(QStringLiteral("lastInterstitialAdOpened"), false));
    } else if (homeSeams().showPlacementAd) {
        self->m_wakeUpAd = clock().singleShot(kWakeUpAdDelay, [] {
            if (const auto& show = homeSeams().showPlacementAd)
                show(QStringLiteral("wakeup"));
        }, self.data());
    }
    // 2.
    if (preferences)
        spawn(preferences->setString(QStringLiteral("appLaunchTime"), clock().now().toUTC().toString(Qt::ISODateWithMs)));
    // 3. and 4.
    if (connection) {
        auto refreshing = connection->refreshStatus(std::nullopt, true, true);
        if (connection->helperMode()) {
            spawn(std::move(refreshing));
        } else {
            co_await std::move(refreshing);
            if (!self)
                co_return;
            if (!connection->tunneled() && !self->m_accessAsked) {
                self->m_accessAsked = true;
                auto asking = connection->requestAccess();
                co_await std::move(asking);
                if (!self)
                    co_return;
                self->m_accessAskedReset = clock().singleShot(kAccessAskedHold, [self] {
                    if (self)
                        self->m_accessAsked = false;
                }, self.data());
            }
        }
    }
    // 5.
    const bool popupShowing = self->m_homePopupShowing;
    const bool hostsReady = self->hostAnswered();
    if (!hostsReady) {
        auto checking = self->m_dependencies.runStartupSilently();
        co_await std::move(checking);
        if (!self)
            co_return;
    }
    // 6.
    self->logEvent("app_open");
    // 7.
    if (!self->mounted() || !self->m_context.mounted())
        co_return;
    if (hostsReady) {
        UserModel* model = self->userModel();
        const bool noTime = !model || model->remainingTime() < 1s;
        if (connection && connection->tunneled() && noTime)
            spawn(connection->disconnectAndWait());
        if (model && model->isLoggedIn()) {
            StatusRefreshOptions options;
            options.maxAge = noTime ? std::chrono::milliseconds(15s) : std::chrono::milliseconds(300s);
            auto refreshing = model->refreshUserStatus(std::move(options));
            co_await std::move(refreshing);
            if (!self)
                co_return;
        }
        auto reloading = self->m_dependencies.reloadConfig(60s);
        co_await std::move(reloading);
        if (!self)
            co_return;
        const HomeSeams& seams = homeSeams();
        if (seams.checkInRefetchDue && seams.checkInRefetchDue() && seams.checkInStatus)
            seams.checkInStatus();
    }
    if (!self->mounted() || !self->m_context.mounted())
        co_return;
    const std::shared_ptr<RouteEntry> entry = self->m_context.entry();
    Router* router = self->m_context.router();
    const bool homeIsCurrent = entry && entry->name() == QStringLiteral("home") && router
        && router->currentPage() == entry;
    if (!popupShowing && homeIsCurrent) {
        self->m_popupDelay = clock().singleShot(kHomePopupDelay, [self] {
            if (self && homeSeams().showHomePopup)
                homeSeams().showHomePopup(self->m_context);
        }, self.data());
    }
    ApiHosts::recheckIfDue();
    ApiHosts::scheduleStartupRetry(self->m_startupRetry);
}

// ---------------------------------------------------------------- the view probe

namespace {

// Replaced whole, so that a reader never sees half a file; not synced to disk: the probe is
// read while the client runs, and a sync on the interface thread would be counted in the
// very waits the probe reports.
void replaceProbeFile(const QString& path, const QByteArray& bytes)
{
    const QString part = path + QStringLiteral(".part");
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        file.close();
        QFile::remove(part);
        return;
    }
    file.close();
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0)
        QFile::remove(part);
}

} // namespace

void HomePageState::setConnectButtonCentre(double x, double y)
{
    const std::pair<double, double> centre{x, y};
    if (m_buttonCentre == centre)
        return;
    m_buttonCentre = centre;
    writeViewProbe();
}

void HomePageState::writeViewProbe() const
{
    if (!m_probePath)
        return;
    QJsonObject probe{
        {QStringLiteral("statusWord"), m_statusWord},
        {QStringLiteral("busy"), m_busy},
        {QStringLiteral("tunneled"), m_connection && m_connection->tunneled()},
        {QStringLiteral("connectedLevel"), m_connection ? m_connection->connectedLevel() : 0},
    };
    if (m_buttonCentre)
        probe.insert(QStringLiteral("buttonCentre"),
                     QJsonObject{{QStringLiteral("x"), m_buttonCentre->first}, {QStringLiteral("y"), m_buttonCentre->second}});
    // The client's own times, so a harness can tell the client's part of a click from its own.
    if (m_probeWord != m_statusWord) {
        m_probeWord = m_statusWord;
        m_probeWordMs = clock().elapsed().count();
    }
    probe.insert(QStringLiteral("statusSinceMs"), m_probeWordMs);
    if (m_probeClickMs)
        probe.insert(QStringLiteral("clickedAtMs"), *m_probeClickMs);
    // Where the last connect waited, step by step, in the order they ran.
    QJsonArray waits;
    for (const auto& [step, ms] : m_connectWaits)
        waits.append(QJsonObject{{QStringLiteral("step"), step}, {QStringLiteral("ms"), ms}});
    probe.insert(QStringLiteral("connectWaits"), waits);
    // What the overlay shows over the screens, and where a tap closes each entry.
    if (homeSeams().overlaysForProbe)
        probe.insert(QStringLiteral("overlays"), homeSeams().overlaysForProbe());
    replaceProbeFile(*m_probePath, QJsonDocument(probe).toJson(QJsonDocument::Compact));
}

} // namespace velmor::app
