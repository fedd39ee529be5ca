#pragma once
// The home screen (route "home"): the connect button with its turning ring, the status
// label, the selected location, the brand's header with the remaining-time card, the app
// bar's login entry and shortcut buttons, the notice bar and the footer ad. It owns the
// status word, the busy flag and every dialog of the connect flow and of guest mode.
//
// The word changes only through updateStatusWord and markBusy; a connect or disconnect
// click runs onConnectPressed once at a time (the busy flag) and ends by clearing busy and
// moving the last flow end, from which the next click must be more than 100 ms away.
#include "app/account/screens/guest_mode_flow.h"
#include "app/connection/screens/home_rules.h"
#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/transport/api_host_seams.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_value.h"
#include "app/shell/views/screen_state.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QWindow>

#include <chrono>
#include <functional>
#include <vector>
#include <memory>
#include <optional>

namespace velmor::engine::plugins {
class Connectivity;
enum class ConnectionKind;
} // namespace velmor::engine::plugins

namespace velmor::app {

class AnalyticsService;
class ConnectionController;
class NodeCatalog;
class Preferences;
class LocationCardState;
class RemainingTimeViewState;
class RemoteLogService;
class Stopwatch;
class UserModel;
class WebSearchBoxState;

class HomePageState : public ScreenState, public RouteAware {
    Q_OBJECT
    // A change of the footer shows its ad again: a language change leaves it.
    Q_CLASSINFO("textsFixed", "footerAdJson")
    Q_PROPERTY(QString statusWord READ statusWord NOTIFY statusChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY statusChanged)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY statusChanged)
    Q_PROPERTY(bool warningVisible READ warningVisible NOTIFY statusChanged)
    // {side, modeColor, faceColor, opacity, ringSize, strokeWidth, dashCount, turning,
    // reversed, glow}
    Q_PROPERTY(QVariantMap connectButton READ connectButton NOTIFY statusChanged)
    Q_PROPERTY(bool connectFocused READ connectFocused WRITE setConnectFocused NOTIFY statusChanged)
    Q_PROPERTY(QUrl connectionImage READ connectionImage NOTIFY imageChanged)
    Q_PROPERTY(bool zorvaneLook READ zorvaneLook NOTIFY styleChanged)
    Q_PROPERTY(bool searchBarVisible READ searchBarVisible NOTIFY styleChanged)
    Q_PROPERTY(bool loginEntryVisible READ loginEntryVisible NOTIFY accountChanged)
    Q_PROPERTY(int loginEntryIcon READ loginEntryIcon NOTIFY accountChanged)
    Q_PROPERTY(QString loginTooltip READ loginTooltip NOTIFY accountChanged)
    // Each {route, icon (code point), color, badge}: badge is the unread count of "inAppMessage", else 0.
    Q_PROPERTY(QVariantList shortcutButtons READ shortcutButtons NOTIFY accountChanged)
    Q_PROPERTY(QString noticeBarText READ noticeBarText NOTIFY accountChanged)
    Q_PROPERTY(QObject* remainingTime READ remainingTime CONSTANT)
    Q_PROPERTY(QObject* locationCard READ locationCard CONSTANT)
    // The Brello header's web search box (shown while searchBarVisible).
    Q_PROPERTY(QObject* searchBox READ searchBox CONSTANT)
    Q_PROPERTY(bool hasFooterAd READ hasFooterAd NOTIFY footerChanged)
    Q_PROPERTY(bool footerAnchored READ footerAnchored NOTIFY footerChanged)
    // The footer ad's record as JSON text for its view; empty without one.
    Q_PROPERTY(QString footerAdJson READ footerAdJson NOTIFY footerChanged)
    // The views of rooms above that the page holds (HomeSeams): the footer ad's, and the
    // cards row's after the remaining time, in their order.
    Q_PROPERTY(QUrl footerAdView READ footerAdView CONSTANT)
    Q_PROPERTY(QVariantList homeCardViews READ homeCardViews CONSTANT)
    Q_PROPERTY(double footerLimit READ footerLimit NOTIFY footerChanged)
    Q_PROPERTY(double footerHeight READ footerHeight NOTIFY footerHeightChanged)

public:
    static constexpr std::chrono::milliseconds kTapGuard{100};
    static constexpr std::chrono::seconds kStatusRefreshBound{10};
    static constexpr std::chrono::milliseconds kTunnelWaitStep{500};
    static constexpr std::chrono::seconds kTunnelWaitBound{60};
    static constexpr const char* kShowSitesKey = "showSitesOnConnect";
    static constexpr const char* kImageTemplate = "assets/images/themes/{{theme}}/connection";

    struct Dependencies {
        // Empty: the app's models and the service locator's services.
        UserModel* userModel = nullptr;
        NodeCatalog* catalog = nullptr;
        std::shared_ptr<ConnectionController> connection;
        std::shared_ptr<Preferences> preferences;
        std::function<std::shared_ptr<AnalyticsService>()> analytics;
        std::function<std::shared_ptr<RemoteLogService>()> remoteLog;
        // Whether a service host has answered; empty: ApiHosts::hostAnswered.
        std::function<bool()> hostAnswered;
        // The silent host check after a connect made before any host answered: the recovery
        // room's runStartupOnce without dialogs, as it is set when the check runs.
        std::function<QCoro::Task<void>()> runStartupSilently = [] { return hostSeams().runStartupOnceSilent(); };
        // The guest flow's collaborators; none: those of the service locator.
        std::optional<GuestModeFlow::Dependencies> guest;
        // Resolves the connection image's asset template.
        std::function<QCoro::Task<std::optional<QString>>(QString assetTemplate)> resolveAsset = resolveBrandAsset;
        // The remaining-time card's; none: the service locator's.
        std::function<std::unique_ptr<RemainingTimeViewState>(NavigationContext context)> makeRemainingTime;
        // The location card's; none: the app's models.
        std::function<std::unique_ptr<LocationCardState>(NavigationContext context)> makeLocationCard;
        // The platform's connectivity; none: the engine's plugin, when there is one.
        std::shared_ptr<engine::plugins::Connectivity> connectivity;
        // Reloads the remote configuration when older than the age.
        std::function<QCoro::Task<void>(std::chrono::milliseconds maxAge)> reloadConfig =
            [](std::chrono::milliseconds maxAge) { return RemoteConfig::refresh(maxAge); };
        // Follow the application's own life cycle (the app does; tests call
        // onAppLifecycleChanged themselves).
        bool watchApplicationState = true;
        // The file of the view probe; none: VELMOR_VIEW_PROBE, when set.
        std::optional<QString> viewProbePath;
    };
    [[nodiscard]] static Dependencies fromServiceLocator();

    HomePageState(NavigationContext context, Dependencies dependencies, QObject* parent = nullptr);
    ~HomePageState() override;
    Q_DISABLE_COPY_MOVE(HomePageState)

    // The home page on screen now, for hooks without a page of their own.
    [[nodiscard]] static HomePageState* current();
    [[nodiscard]] static HomePageState* of(const NavigationContext& context);

    // --- state
    [[nodiscard]] QString statusWord() const { return m_statusWord; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QString statusLabel() const;
    [[nodiscard]] bool warningVisible() const;
    [[nodiscard]] QVariantMap connectButton() const;
    [[nodiscard]] ConnectButtonLook buttonLook() const;
    [[nodiscard]] bool connectFocused() const { return m_focused; }
    void setConnectFocused(bool focused);
    [[nodiscard]] QUrl connectionImage() const { return m_connectionImage; }
    [[nodiscard]] bool zorvaneLook() const;
    [[nodiscard]] bool searchBarVisible() const;
    [[nodiscard]] bool loginEntryVisible() const;
    [[nodiscard]] int loginEntryIcon() const;
    [[nodiscard]] QString loginTooltip() const;
    [[nodiscard]] QVariantList shortcutButtons() const;
    [[nodiscard]] QString noticeBarText() const;
    [[nodiscard]] QObject* remainingTime() const;
    [[nodiscard]] QObject* locationCard() const;
    [[nodiscard]] QObject* searchBox() const;
    [[nodiscard]] bool hasFooterAd() const { return m_footerAd.has_value(); }
    [[nodiscard]] const std::optional<Json>& footerAd() const { return m_footerAd; }
    [[nodiscard]] bool footerAnchored() const;
    [[nodiscard]] QString footerAdJson() const
    {
        return m_footerAd ? toQString(m_footerAd->dump()) : QString();
    }
    [[nodiscard]] QUrl footerAdView() const;
    [[nodiscard]] QVariantList homeCardViews() const;
    [[nodiscard]] double footerLimit() const { return pinnedFooterLimit(m_windowHeight); }
    [[nodiscard]] double footerHeight() const { return m_footerHeight; }
    [[nodiscard]] qint64 lastFlowEndMs() const { return m_lastFlowEndMs; }
    [[nodiscard]] const NavigationContext& context() const { return m_context; }
    [[nodiscard]] GuestModeFlow& guestFlow() { return *m_guest; }
    [[nodiscard]] bool lastTunneled() const { return m_lastTunneled; }
    [[nodiscard]] int lastConnectedLevel() const { return m_lastLevel; }

    // --- the word and the busy flag
    void updateStatusWord();
    void markBusy();
    void clearBusy();

    // --- taps
    Q_INVOKABLE void onConnectButtonTap();
    Q_INVOKABLE void onLoginEntryTap();
    Q_INVOKABLE void onMenuTap();
    Q_INVOKABLE void onShortcutTap(const QString& route);
    Q_INVOKABLE void onNoticeBarTap();

    // --- the connect flow
    QCoro::Task<void> onConnectPressed(UserModel* userModel = nullptr);
    void showAccessErrorDialog();

    // --- dialogs
    // `code`: the failed attempt's code; none shows "N/A".
    void showConnectionFailedDialog(std::optional<QString> code);
    void showNoNodeDialog(UserModel* userModel);
    // The split rules of `bytes` are past what the tunnel takes: it was not switched on.
    void showRulesTooLargeDialog(qint64 bytes);
    void showPlanExpiredDialog(bool loggedIn);
    QCoro::Task<void> showGuestStatusDialog();
    QCoro::Task<RouteValue> guestTrialDialog();
    QCoro::Task<void> guestModeOffDialog();
    QCoro::Task<RouteValue> guestModeFailedDialog(QString message);
    QCoro::Task<void> guestModeSuccessDialog();

    // --- the re-check when the page's dependencies change
    void onDependenciesChanged();

    // --- the life cycle: listening to the tunnel, the network and the application
    void start();
    void onConnectionChanged();
    void startStatusTimer();
    void onStatusTimer();
    void onConnectivityChanged(const std::vector<engine::plugins::ConnectionKind>& results);
    // Only "resumed" is handled.
    void onAppLifecycleChanged(const QString& state);
    // The application's state as the desktop reports it. Coming back to the front is a
    // resume ("resumed") only after a real absence: a window of the app was minimised or
    // hidden meanwhile (noted by onWindowVisibilityChanged), or the app was in the background
    // for kResumeAbsence; a mere change of the focused window is none. The wake-up ad of a
    // resume shows kWakeUpAdDelay later, so the click that brought the window back reaches
    // its target first.
    static constexpr std::chrono::minutes kResumeAbsence{5};
    static constexpr std::chrono::milliseconds kWakeUpAdDelay{300};
    void onApplicationStateChanged(Qt::ApplicationState state);
    void onWindowVisibilityChanged(QWindow::Visibility visibility);
    [[nodiscard]] bool statusTimerRunning() const { return m_statusTimer.isActive(); }
    [[nodiscard]] bool seenOnline() const { return m_seenOnline; }
    [[nodiscard]] bool accessAsked() const { return m_accessAsked; }
    // Set by the home pop-up while it is open.
    void setHomePopupShowing(bool showing) { m_homePopupShowing = showing; }
    [[nodiscard]] bool homePopupShowing() const { return m_homePopupShowing; }
    // The connect button's centre in window coordinates, from the view (for the probe).
    Q_INVOKABLE void setConnectButtonCentre(double x, double y);

    // --- the footer ad
    void rebuildFooter();
    Q_INVOKABLE void setWindowHeight(double height);
    Q_INVOKABLE void footerMeasured(double height);
    Q_INVOKABLE void footerAdDone();

    // RouteAware: the route's status changed.
    void didPush() override;
    void didPopNext() override;
    void didPushNext() override;

signals:
    void statusChanged();
    void imageChanged();
    void styleChanged();
    void accountChanged();
    void footerChanged();
    void footerHeightChanged();

protected:
    void onDispose() override;

private:
    [[nodiscard]] UserModel* userModel() const;
    [[nodiscard]] NodeCatalog* catalog() const;
    [[nodiscard]] bool hostAnswered() const;
    [[nodiscard]] std::shared_ptr<AnalyticsService> analytics() const;
    void logEvent(const char* name, Json parameters = Json::object());
    void reportRemote(const char* eventSwitch, const char* message);
    [[nodiscard]] bool showSitesOnConnect() const;
    void markFlowEnd();
    void resolveConnectionImage();
    static QCoro::Task<void> resolveImage(AliveFlag alive, QPointer<HomePageState> self, QString assetTemplate);
    static QCoro::Task<void> connectThenAd(QPointer<HomePageState> self, UserModel* model);
    QCoro::Task<void> connectSteps(UserModel* model);
    QCoro::Task<void> waitForInternetCheck();
    // Records how long a step of the last connect waited, for the view probe.
    void noteConnectWait(const char* step, const Stopwatch& since);
    static QCoro::Task<void> followNoNode(AliveFlag alive, NavigationContext context, std::optional<QString> type);
    static QCoro::Task<void> followPlanExpired(NavigationContext context, bool loggedIn);
    static QCoro::Task<void> followAccountChoice(NavigationContext context, QCoro::Task<RouteValue> dialog);
    static QCoro::Task<void> repeatedAccess(QPointer<HomePageState> self);
    static QCoro::Task<void> resumeSteps(QPointer<HomePageState> self);
    void afterFirstFrame();
    void watchApplication();
    void returnToFront();
    void writeViewProbe() const;

    NavigationContext m_context;
    Dependencies m_dependencies;
    std::shared_ptr<ConnectionController> m_connection;
    GuestModeFlow* m_guest = nullptr;
    RemainingTimeViewState* m_remainingTime = nullptr;
    LocationCardState* m_locationCard = nullptr;
    WebSearchBoxState* m_searchBox = nullptr;

    QString m_statusWord = QStringLiteral("disconnected");
    bool m_busy = false;
    bool m_busyConnecting = false;
    bool m_lastTunneled = false;
    int m_lastLevel = 0;
    bool m_globalScope = false;
    std::optional<BrandStyle::Kind> m_imageStyle;
    QUrl m_connectionImage;
    bool m_focused = false;
    qint64 m_lastFlowEndMs = 0;
    bool m_routeSubscribed = false;
    bool m_purchaseSubscribed = false;
    bool m_purchasePaused = false;

    TimerHandle m_statusTimer;
    TimerHandle m_startupRetry;
    TimerHandle m_accessAskedReset;
    TimerHandle m_popupDelay;
    std::shared_ptr<engine::plugins::Connectivity> m_connectivity;
    int m_connectivityListener = 0;
    std::optional<std::vector<engine::plugins::ConnectionKind>> m_lastConnectivity;
    bool m_seenOnline = false;
    bool m_accessAsked = false;
    bool m_homePopupShowing = false;
    bool m_started = false;
    // Since when (the clock's monotonic reading) the app is away from the front, and whether
    // one of its windows was minimised or hidden meanwhile.
    Qt::ApplicationState m_applicationState = Qt::ApplicationActive;
    std::optional<std::chrono::milliseconds> m_awaySince;
    bool m_windowHiddenWhileAway = false;
    QSet<const QWindow*> m_watchedWindows;
    TimerHandle m_wakeUpAd;
    std::optional<QString> m_probePath;
    std::optional<std::pair<double, double>> m_buttonCentre;
    // For the probe, on the clock's monotonic reading: the last click that made the page
    // busy, and since when the word the probe shows has stood.
    std::optional<qint64> m_probeClickMs;
    mutable QString m_probeWord;
    mutable qint64 m_probeWordMs = 0;
    // The waits of the last connect, step by step, in milliseconds.
    std::vector<std::pair<QString, qint64>> m_connectWaits;

    std::optional<Json> m_footerAd;
    double m_footerHeight = 0.0;
    std::optional<double> m_windowHeight;
    TimerHandle m_footerRebuild;
};

// The route table's page for "home".
[[nodiscard]] RoutePage buildHomePage(const NavigationContext& context);

// When the catalogue has no selection and no region choice runs: the first region of the
// free nodes, chosen silently; completes when that choice does (at once otherwise).
QCoro::Task<void> pickFirstFreeRegion(NodeCatalog* catalog);

// Sets the home page's builder and the hooks guest mode reaches the home screen through.
// Called once by the app root.
void installHomePageHooks();

} // namespace velmor::app
