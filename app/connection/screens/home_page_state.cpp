/*
 * Holds the home screen's state: it turns the tunnel, the account, the brand style and the ads
 * into what the page shows, and turns taps into flows. The constructor builds the child states,
 * connects the listeners and copies the tunnel's facts before it works out the image, word and
 * footer, then calls start(). Later changes arrive through signals and end in statusChanged,
 * accountChanged, imageChanged or footerChanged. Slow work runs in spawned coroutines that hold a
 * QPointer to the page. onDispose cancels timers and gives back the listener and the purchase
 * subscription.
 */
#include "app/connection/screens/home_page_state.h"
#include "app/account/model/remaining_data.h"
#include "app/foundation/transport/api_host_seams.h"

#include "app/account/screens/remaining_time_view_state.h"
#include "app/account/model/user_model.h"
#include "app/connection/model/connection_controller.h"
#include "app/connection/model/node_catalog.h"
#include "app/connection/screens/home_seams.h"
#include "app/connection/screens/location_card_state.h"
#include "app/content/model/bookmarks/brand_headers.h"
#include "app/content/search/web_search_box.h"
#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/shell/desktop/app_context.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/remote_log_service.h"
#include "app/foundation/text/config_values.h"
#include "app/foundation/transport/api_hosts.h"
#include "velmor/engine/plugins/connectivity.h"
#include "app/shell/screens/menu_lists.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/open_url.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/material_icons.h"
#include "app/shell/views/shared_views.h"

namespace velmor::app {

namespace {

using namespace std::chrono_literals;

// The page made last. Being a QPointer, it turns null by itself if the object is destroyed, and it
// does not own the page.
QPointer<HomePageState> g_currentHome;

// A session that can connect right now: at least one second left and some data left. A guest with
// 30 minutes but "0 B" fails here and passes sessionWithTime, and onConnectButtonTap relies on
// that difference.
bool usableSession(const UserModel* model)
{
    return model && model->hasSession() && model->remainingTime() >= 1s && remainingDataText(model) != QLatin1String("0 B");
}

bool sessionWithTime(const UserModel* model)
{
    return model && model->hasSession() && model->remainingTime() >= 1s;
}

} // namespace

// The controller and the preferences are looked up once, here. Analytics and the remote log are
// kept as lookups and asked for at each use, so a service that becomes ready later is still found.
HomePageState::Dependencies HomePageState::fromServiceLocator()
{
    Dependencies dependencies;
    ServiceLocator& locator = serviceLocator();
    dependencies.connection = locator.getIfReady<ConnectionController>();
    dependencies.preferences = locator.getIfReady<Preferences>();
    dependencies.analytics = [] { return serviceLocator().getIfReady<AnalyticsService>(); };
    dependencies.remoteLog = [] { return serviceLocator().getIfReady<RemoteLogService>(); };
    dependencies.guest = GuestModeFlow::fromServiceLocator();
    return dependencies;
}

HomePageState::HomePageState(NavigationContext context, Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
    , m_dependencies(std::move(dependencies))
    , m_connection(m_dependencies.connection)
{
    // Guest mode gets the page's own user model unless it was given one, so both judge the same
    // account.
    GuestModeFlow::Dependencies guest = m_dependencies.guest.value_or(GuestModeFlow::Dependencies{});
    if (!guest.userModel)
        guest.userModel = m_dependencies.userModel;
    m_guest = own(std::make_unique<GuestModeFlow>(m_context, std::move(guest)));
    m_remainingTime = own(m_dependencies.makeRemainingTime
                              ? m_dependencies.makeRemainingTime(m_context)
                              : std::make_unique<RemainingTimeViewState>(RemainingTimeViewState::fromServiceLocator(m_context)));
    m_locationCard = own(m_dependencies.makeLocationCard
                             ? m_dependencies.makeLocationCard(m_context)
                             : std::make_unique<LocationCardState>(m_context, LocationCardState::fromApp()));
    m_searchBox = own(std::make_unique<WebSearchBoxState>());
    g_currentHome = this;
    // Counts as the end of a flow, so the tap guard also covers the first moments after the page
    // is made.
    m_lastFlowEndMs = clock().nowMs();

    if (m_connection) {
        addListener(connect(m_connection.get(), &ConnectionController::changed, this, &HomePageState::onConnectionChanged));
        // Said wherever the switch-on came from: the button, a routing change, a repair.
        addListener(connect(m_connection.get(), &ConnectionController::rulesRefused, this,
                            &HomePageState::showRulesTooLargeDialog));
        // These copies are what onConnectionChanged compares with. Taken now, they keep the first
        // signal from passing for a change when nothing has moved.
        m_lastTunneled = m_connection->tunneled();
        m_lastLevel = m_connection->connectedLevel();
        m_globalScope = m_connection->routingScope() == QLatin1String("global");
    }
    if (UserModel* model = userModel()) {
        addListener(connect(model, &UserModel::changed, this, [this] {
            emit accountChanged();
            onDependenciesChanged();
        }));
    }
    // A new style may need another connection image. onConnectionChanged compares the brand kind
    // as well as the scope, so it is reused here rather than resolving the image directly.
    addListener(connect(&brandStyleNotifier(), &BrandStyleNotifier::styleChanged, this, [this] {
        emit styleChanged();
        onConnectionChanged();
    }));
    addListener(connect(&menuListsNotifier(), &MenuListsNotifier::listsChanged, this, &HomePageState::accountChanged));
    // Ads that arrive after the page, and an overlay ad that ends, tell the language model's
    // listeners: the footer ad is picked again then.
    if (LocaleModel* locale = appLocaleModel())
        addListener(connect(locale, &LocaleModel::changed, this, &HomePageState::rebuildFooter));
    addListener(connect(this, &HomePageState::statusChanged, this, &HomePageState::writeViewProbe));
    if (homeSeams().watchOverlays)
        addListener(homeSeams().watchOverlays(this, [this] { writeViewProbe(); }));
    // Must follow the copies above: the file name depends on m_globalScope.
    resolveConnectionImage();
    updateStatusWord();
    rebuildFooter();
    // onDependenciesChanged does nothing while the page is not mounted and can subscribe to the
    // route only once the context has an entry, so it runs after a frame instead of here.
    addPostFrameCallback([this] { onDependenciesChanged(); });
    start();
}

// Disposes here because a virtual call made from the base class's destructor would no longer reach
// this class's onDispose.
HomePageState::~HomePageState()
{
    dispose();
}

void HomePageState::onDispose()
{
    m_footerRebuild.cancel();
    m_statusTimer.cancel();
    m_startupRetry.cancel();
    m_accessAskedReset.cancel();
    m_popupDelay.cancel();
    // A listener number of 0 means that none was added.
    if (m_connectivity && m_connectivityListener != 0)
        m_connectivity->removeListener(m_connectivityListener);
    m_connectivity.reset();
    if (m_purchaseSubscribed && AppContext::isStoreBuild()) {
        if (const auto& cancel = homeSeams().cancelPurchaseUpdates)
            cancel();
    }
    // A newer home page may have registered itself before this one goes; its registration must
    // survive.
    if (g_currentHome == this)
        g_currentHome = nullptr;
}

HomePageState* HomePageState::current()
{
    return g_currentHome.data();
}

// Prefers the page that belongs to the context. If the entry is missing or holds another kind of
// state, the cast gives null and the page made last is used, so the result is null only when there
// is none.
HomePageState* HomePageState::of(const NavigationContext& context)
{
    const std::shared_ptr<RouteEntry> entry = context.entry();
    auto* home = entry ? qobject_cast<HomePageState*>(entry->pageState()) : nullptr;
    return home ? home : current();
}

UserModel* HomePageState::userModel() const
{
    return m_dependencies.userModel ? m_dependencies.userModel : appUserModel();
}

NodeCatalog* HomePageState::catalog() const
{
    return m_dependencies.catalog ? m_dependencies.catalog : appNodeCatalog();
}

bool HomePageState::hostAnswered() const
{
    return m_dependencies.hostAnswered ? m_dependencies.hostAnswered() : ApiHosts::hostAnswered();
}

std::shared_ptr<AnalyticsService> HomePageState::analytics() const
{
    return m_dependencies.analytics ? m_dependencies.analytics() : nullptr;
}

void HomePageState::logEvent(const char* name, Json parameters)
{
    if (const std::shared_ptr<AnalyticsService> service = analytics())
        spawn(logEventDetached(service, QString::fromLatin1(name), std::move(parameters)));
}

// Sends nothing unless the log service is there and reports the given switch as on.
void HomePageState::reportRemote(const char* eventSwitch, const char* message)
{
    const std::shared_ptr<RemoteLogService> log = m_dependencies.remoteLog ? m_dependencies.remoteLog() : nullptr;
    if (log && log->isReported(QString::fromLatin1(eventSwitch)))
        spawn(log->report(Json{{"message", message}}));
}

bool HomePageState::showSitesOnConnect() const
{
    const auto& preferences = m_dependencies.preferences;
    // Defaults to true: only a stored false turns the sites off, and missing preferences count as
    // no stored value.
    return !preferences || preferences->getBool(QString::fromLatin1(kShowSitesKey)).value_or(true);
}

void HomePageState::markFlowEnd()
{
    // onConnectButtonTap measures its guard from this moment, so a second tap right after a flow
    // does not start another.
    m_lastFlowEndMs = clock().nowMs();
}

// ---------------------------------------------------------------- the word and busy

void HomePageState::updateStatusWord()
{
    StatusFacts facts;
    facts.busy = m_busy;
    facts.connecting = m_busyConnecting;
    // Without a controller the facts keep their defaults, and the word is still worked out from
    // the busy flags.
    if (m_connection) {
        facts.tunneled = m_connection->tunneled();
        facts.helperMode = m_connection->helperMode();
        facts.connected = m_connection->isConnected();
        facts.connectedLevel = m_connection->connectedLevel();
    }
    m_statusWord = statusWordFor(facts);
    emit statusChanged();
}

void HomePageState::markBusy()
{
    // The direction is read from the tunnel before the flow changes it: a tap while tunnelled
    // shows "disconnecting", otherwise "connecting". The word is set directly here; clearBusy
    // returns to the computed one.
    const bool tunneled = m_connection && m_connection->tunneled();
    m_busy = true;
    m_busyConnecting = !tunneled;
    m_statusWord = tunneled ? QStringLiteral("disconnecting") : QStringLiteral("connecting");
    // Set before the signal below, because statusChanged writes the probe and that write should
    // already carry the click time.
    if (m_probePath)
        m_probeClickMs = clock().elapsed().count();
    emit statusChanged();
}

void HomePageState::clearBusy()
{
    // Both flags are dropped first, since updateStatusWord reads them to find the word that holds
    // after the flow.
    m_busy = false;
    m_busyConnecting = false;
    updateStatusWord();
}

// l10n-keys: disconnected disconnecting connecting connected
QString HomePageState::statusLabel() const
{
    const QString mode = m_connection ? m_connection->modeName() : QString();
    const QString scope = m_connection ? m_connection->routingScope() : QString();
    // Several candidate keys are made from word, mode and scope, and the translator picks among
    // them. With no translator the last key itself is shown.
    const QStringList keys = statusLabelKeys(m_statusWord, mode, scope);
    const auto& first = shellSeams().translateFirst;
    return first ? first(keys) : keys.last();
}

bool HomePageState::warningVisible() const
{
    // Shown for a tunnel that is up with a level below 0, such as -1, while disconnectOnFail is
    // off. With that setting on, a failed check ends in a switch-off instead of a lasting warning.
    // Tunnel and level come from the copies, so they agree with the last status change.
    return m_lastTunneled && m_lastLevel < 0 && !(m_connection && m_connection->disconnectOnFail());
}

ConnectButtonLook HomePageState::buttonLook() const
{
    return connectButtonLook(currentBrandStyle().kind(), m_globalScope, m_statusWord, m_lastTunneled, m_focused);
}

QVariantMap HomePageState::connectButton() const
{
    const ConnectButtonLook look = buttonLook();
    return QVariantMap{
        {QStringLiteral("side"), look.side},
        {QStringLiteral("modeColor"), look.modeColor},
        {QStringLiteral("faceColor"), look.faceColor},
        {QStringLiteral("opacity"), look.opacity},
        {QStringLiteral("ringSize"), look.ringSize},
        {QStringLiteral("strokeWidth"), look.strokeWidth},
        {QStringLiteral("dashCount"), look.dashCount},
        {QStringLiteral("dashSweep"), dashSweep(look.dashCount)},
        {QStringLiteral("turning"), look.turning},
        {QStringLiteral("reversed"), look.reversed},
        {QStringLiteral("glow"), look.glow},
    };
}

void HomePageState::setConnectFocused(bool focused)
{
    if (m_focused == focused)
        return;
    // The button's look depends on the focus, and the view reads it again on statusChanged.
    m_focused = focused;
    emit statusChanged();
}

bool HomePageState::zorvaneLook() const
{
    return currentBrandStyle().isZorvane();
}

bool HomePageState::searchBarVisible() const
{
    return homeHeader().searchBox;
}

// ---------------------------------------------------------------- the app bar

bool HomePageState::loginEntryVisible() const
{
    const UserModel* model = userModel();
    return !model || !model->isLoggedIn();
}

int HomePageState::loginEntryIcon() const
{
    const UserModel* model = userModel();
    // Only a session is needed here, not a login, so a guest with a session gets "person" as well.
    return model && model->hasSession() ? iconNamed("person") : iconNamed("person_off");
}

QString HomePageState::loginTooltip() const
{
    return shellSeams().translate(QStringLiteral("login"), std::nullopt);
}

QVariantList HomePageState::shortcutButtons() const
{
    const UserModel* model = userModel();
    const int unread = model ? model->unreadInAppMessageCount() : 0;
    QVariantList buttons;
    // The menu items are loose JSON, so each field is checked for presence and type. A missing or
    // mistyped route becomes an empty name, an icon becomes 0, and a colour stays an invalid
    // QVariant.
    for (const MenuItem& item : homeAppbarActionMenus()) {
        const auto route = item.find("route");
        const QString name = route != item.end() && route->is_string() ? toQString(route->get<std::string>()) : QString();
        int icon = 0;
        if (const auto it = item.find("icon"); it != item.end() && it->is_number_integer())
            icon = static_cast<int>(it->get<qint64>());
        QVariant color;
        // The number is read as 32-bit ARGB: 4278190335 is 0xFF0000FF, an opaque blue. An alpha of
        // zero would be kept and give a transparent icon colour.
        if (const auto it = item.find("color"); it != item.end() && it->is_number_integer())
            color = QColor::fromRgba(static_cast<QRgb>(it->get<qint64>()));
        // Only the message button carries a count: with 3 unread messages "inAppMessage" gets 3
        // and the other routes get 0.
        const int badge = name == QLatin1String("inAppMessage") && unread > 0 ? unread : 0;
        buttons.append(QVariantMap{{QStringLiteral("route"), name},
                                   {QStringLiteral("icon"), icon},
                                   {QStringLiteral("color"), color},
                                   {QStringLiteral("badge"), badge}});
    }
    return buttons;
}

QString HomePageState::noticeBarText() const
{
    return RemoteConfig::value(QStringLiteral("home_notice_bar")).value_or(QString());
}

QObject* HomePageState::remainingTime() const
{
    return m_remainingTime;
}

QObject* HomePageState::locationCard() const
{
    return m_locationCard;
}

QObject* HomePageState::searchBox() const
{
    return m_searchBox;
}

void HomePageState::onMenuTap()
{
    openRoute(QStringLiteral("menu"), m_context);
}

void HomePageState::onShortcutTap(const QString& route)
{
    openRoute(route, m_context);
}

void HomePageState::onNoticeBarTap()
{
    OpenUrlOptions options;
    options.type = QStringLiteral("launch_url_home_notice_bar");
    options.context = m_context;
    spawn(openUrl(RemoteConfig::value(QStringLiteral("home_notice_bar_link")).value_or(QString()), std::move(options)));
}

// ---------------------------------------------------------------- taps

void HomePageState::onConnectButtonTap()
{
    UserModel* model = userModel();
    // A logged-in user goes on even without time or data, leaving the flow to deal with that; a
    // guest needs a usable session.
    const bool mayProceed = (model && model->isLoggedIn()) || usableSession(model);
    if (mayProceed) {
        // The gap must be greater than the guard. A tap inside it is dropped without any dialog,
        // because the return below follows either way.
        if (clock().nowMs() - m_lastFlowEndMs > kTapGuard.count())
            spawn(connectThenAd(QPointer<HomePageState>(this), model));
        return;
    }
    // A session that is missing or has under one second left leads to the guest offer. What
    // remains is a guest with time but no data, for example one hour and "0 B", who is asked for
    // an account.
    if (!sessionWithTime(model)) {
        spawn(m_guest->offerGuestMode(true));
        return;
    }
    spawn(requireAccount(m_context));
}

QCoro::Task<void> HomePageState::connectThenAd(QPointer<HomePageState> self, UserModel* model)
{
    auto flow = self->onConnectPressed(model);
    co_await std::move(flow);
    // The hook is looked up after the wait, so the one installed by then is used. The page is not
    // touched any more, so it may have gone meanwhile, and the flow's outcome is not looked at.
    if (const auto& show = homeSeams().showPlacementAd)
        show(QStringLiteral("connect"));
}

void HomePageState::onLoginEntryTap()
{
    // Only time counts here: a guest with time left but no data still sees the status dialog. The
    // false, unlike the true of the connect button, marks an offer not made from a connect tap.
    if (!sessionWithTime(userModel())) {
        spawn(m_guest->offerGuestMode(false));
        return;
    }
    spawn(showGuestStatusDialog());
}

// ---------------------------------------------------------------- dependencies

void HomePageState::didPush()
{
    // The flag is set only after subscribeRoute returns, so a didPush that comes during the
    // subscription does not enter onDependenciesChanged a second time.
    if (m_routeSubscribed)
        onDependenciesChanged();
}

void HomePageState::didPopNext()
{
    onDependenciesChanged();
}

void HomePageState::didPushNext()
{
    onDependenciesChanged();
}

// Brings the page in line with the account and the route. It runs on account changes and route
// moves, often with nothing new, so its steps have to bear repeating.
void HomePageState::onDependenciesChanged()
{
    if (!mounted())
        return;
    if (!m_routeSubscribed && m_context.entry()) {
        subscribeRoute(pageRouteObserver(), this, m_context);
        m_routeSubscribed = true;
    }
    UserModel* model = userModel();
    const bool loggedIn = model && model->isLoggedIn();
    // Keeps one purchase subscription across logins. A login subscribes, a logout pauses, and the
    // next login resumes without subscribing again. The flags stop repeated calls from doing any
    // of it twice, also when start() has already subscribed.
    if (AppContext::isStoreBuild()) {
        HomeSeams& seams = homeSeams();
        if (loggedIn) {
            if (!m_purchaseSubscribed && seams.subscribePurchaseUpdates)
                seams.subscribePurchaseUpdates();
            m_purchaseSubscribed = true;
            if (m_purchasePaused && seams.resumePurchaseUpdates)
                seams.resumePurchaseUpdates();
            m_purchasePaused = false;
        } else if (m_purchaseSubscribed && !m_purchasePaused) {
            if (seams.pausePurchaseUpdates)
                seams.pausePurchaseUpdates();
            m_purchasePaused = true;
        }
    }
    // Drops a node that the access type does not cover. With "free" access a "vip" or "regular"
    // node is cleared; with other access short of "vip" only a "vip" node is. Admins and users
    // without a session are left alone.
    if (model && model->hasSession() && !model->hasRole(QStringLiteral("admin"))) {
        const QString access = model->accessType();
        if (access != QLatin1String("vip")) {
            const bool free = access == QLatin1String("free");
            QPointer<NodeCatalog> nodes(catalog());
            // Captures the catalog's QPointer and not the page, so it can run after the page has
            // gone. The selection is read at that time, since it may have changed since the
            // account did.
            addPostFrameCallback([nodes, free] {
                if (!nodes || !nodes->selection())
                    return;
                const QString type = nodes->selection()->type.value_or(QString());
                if (type == QLatin1String("vip") || (free && type == QLatin1String("regular")))
                    nodes->clearSelectedNode();
            });
        }
    }
    if (const auto& tour = homeSeams().showTourForPage)
        tour(QStringLiteral("home"));
}

void HomePageState::resolveConnectionImage()
{
    QString assetTemplate = QString::fromLatin1(kImageTemplate);
    // The global scope has its own picture: the suffix goes between the template and ".png".
    // resolveImage builds the same name again for its check, so the two must stay alike.
    if (m_globalScope)
        assetTemplate += QStringLiteral("_global");
    assetTemplate += QStringLiteral(".png");
    spawn(resolveImage(aliveFlag(), QPointer<HomePageState>(this), std::move(assetTemplate)));
}

// The name is taken by value so that the coroutine's frame keeps it over the wait. The page is
// used unchecked before the wait and must be checked after it.
QCoro::Task<void> HomePageState::resolveImage(AliveFlag alive, QPointer<HomePageState> self, QString assetTemplate)
{
    auto resolving = self->m_dependencies.resolveAsset(assetTemplate);
    const std::optional<QString> path = co_await std::move(resolving);
    if (!alive || !self)
        co_return;
    // A later resolution (the scope changed meanwhile) wins.
    const QString wanted = QString::fromLatin1(kImageTemplate) + (self->m_globalScope ? QStringLiteral("_global") : QString())
        + QStringLiteral(".png");
    // If ".png" was asked for and the scope turned global during the wait, the wanted name now
    // ends in "_global.png" and this answer is dropped. The later request brings the right
    // picture, whichever finishes first.
    if (assetTemplate != wanted)
        co_return;
    // A missing or empty path clears the picture rather than keeping one from the former scope.
    self->m_connectionImage = path && !path->isEmpty() ? assetUrl(*path) : QUrl();
    emit self->imageChanged();
}

// ---------------------------------------------------------------- the footer ad

bool HomePageState::footerAnchored() const
{
    return m_footerAd && isAnchoredAd(*m_footerAd);
}

void HomePageState::rebuildFooter()
{
    if (!mounted())
        return;
    const HomeSeams& seams = homeSeams();
    const QString placement = QStringLiteral("home_footer");
    // A hook that is not installed counts as no ad picked, none showing or none loaded, so the
    // step is still chosen.
    std::optional<Json> picked = seams.pickPlacementAd ? seams.pickPlacementAd(placement) : std::nullopt;
    FooterFacts facts;
    facts.picked = picked.has_value();
    facts.showing = seams.isAdShowing && seams.isAdShowing(placement);
    // Read before the switch changes m_footerAd: the choice depends on what the footer held until
    // now.
    facts.haveAd = m_footerAd.has_value();
    facts.anyAdsLoaded = seams.anyAdsLoaded && seams.anyAdsLoaded();
    switch (footerStepFor(facts)) {
    case FooterStep::Show:
        m_footerAd = std::move(picked);
        // Announced once more after the next frame, in addition to the signal at the end.
        addPostFrameCallback([this] { emit footerChanged(); });
        break;
    case FooterStep::Clear:
        m_footerAd.reset();
        break;
    // Empties the footer now and tries again after the longer wait; RetrySoon keeps what is there
    // and uses its own delay.
    case FooterStep::ClearAndRetryLater:
        m_footerAd.reset();
        m_footerRebuild = clock().singleShot(kFooterRetryLater, [this] { rebuildFooter(); }, this);
        break;
    case FooterStep::RetrySoon:
        m_footerRebuild = clock().singleShot(kFooterRetrySoon, [this] { rebuildFooter(); }, this);
        break;
    case FooterStep::Keep:
        break;
    }
    emit footerChanged();
}

void HomePageState::setWindowHeight(double height)
{
    // A height of zero or below means that the window's height is not known, and is stored as
    // none.
    m_windowHeight = height > 0 ? std::optional<double>(height) : std::nullopt;
    emit footerChanged();
}

void HomePageState::footerMeasured(double height)
{
    // Negative heights count as 0. An unchanged height sends no signal, so a view that measures
    // again after each signal comes to rest.
    const double measured = height > 0 ? height : 0.0;
    if (measured == m_footerHeight)
        return;
    m_footerHeight = measured;
    emit footerHeightChanged();
}

void HomePageState::footerAdDone()
{
    rebuildFooter();
}

// ---------------------------------------------------------------- the page

RoutePage buildHomePage(const NavigationContext& context)
{
    RoutePage page;
    page.view = QUrl(QStringLiteral("qrc:/Velmor/Connection/qml/HomePage.qml"));
    // The page owns its state, so the state and its listeners end with it.
    page.state = std::make_unique<HomePageState>(context, HomePageState::fromServiceLocator());
    return page;
}


QUrl HomePageState::footerAdView() const
{
    return homeSeams().footerAdView;
}

QVariantList HomePageState::homeCardViews() const
{
    QVariantList views;
    // The check-in card comes before the share card, and a card whose view is not set leaves no
    // gap in the list.
    for (const QUrl& view : {homeSeams().checkInCardView, homeSeams().shareCardView}) {
        if (!view.isEmpty())
            views.append(view);
    }
    return views;
}

} // namespace velmor::app
