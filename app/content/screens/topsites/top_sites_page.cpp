/*
 * Runs the top-sites page: loads the current language's recommended sites, serves them to the view
 * by category, and closes a page opened after a connection when its countdown ends. The sites stay
 * in the language model; the state holds only choices, flags, the header ad and timers. start()
 * must follow construction, since it begins the load, the more-link test and the countdown. Views
 * learn of changes through redraw(), which asks for a header ad before it emits. Coroutines take
 * an alive flag beside the raw state pointer and test it after waiting, because the page can go
 * meanwhile.
 */
#include "app/content/screens/topsites/top_sites_page.h"

#include "app/connection/screens/home_seams.h"
#include "app/content/model/ads/ad_store.h"
#include "app/content/model/topsites/top_site_records.h"
#include "app/content/model/topsites/top_sites_loader.h"
#include "app/content/screens/bookmarks/top_sites_header.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/shell/router/open_url.h"
#include "app/shell/router/route_table.h"
#include "app/shell/router/router.h"
#include "app/shell/style/brand_style.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace velmor::app {

namespace {

const QUrl kTopSitesView(QStringLiteral("qrc:/Velmor/ContentScreens/topsites/qml/TopSitesPage.qml"));

// The context is taken by value so that it lives in the coroutine while the push is awaited.
// Without a router, or when the page behind the context has gone, nothing is pushed.
QCoro::Task<void> pushTopSitesAfterConnect(NavigationContext context)
{
    Router* router = context.router();
    if (!router || !context.mounted())
        co_return;
    // The builder gets the new page's own context, not that of the page it is pushed from;
    // closePage() later needs it to find its own entry on the stack.
    auto pushing = router->pushPage(context, [](const NavigationContext& pageContext) {
        return buildTopSitesPage(pageContext, true);
    });
    (void)co_await std::move(pushing);
}

} // namespace

// ---------------------------------------------------------------- sizing rules

FeaturedCardLayout featuredCardLayout(double areaWidth)
{
    // Negative widths count as 0. An area of 500 gives floor(10) - 1 = 9 cards with 8 gaps, so
    // each is (500 - 64) / 9, about 48.4 wide; 320 gives 5 cards of (320 - 32) / 5 = 57.6.
    const double width = std::max(areaWidth, 0.0);
    const int perRow = std::max(static_cast<int>(std::floor(width / 50.0)) - 1, 5);
    return FeaturedCardLayout{perRow, (width - 8.0 * (perRow - 1)) / perRow};
}

double categoryBarMaxWidth(double screenWidth, double offered)
{
    // The inner max keeps the clamp's upper bound from falling below its lower one, which
    // std::clamp does not allow. A screen of 800 with 150 offered gives 150; a screen of 360 gives
    // 90, raised to 105 below. The 105 floor is applied last, so it wins even when less space is
    // offered.
    const double quarter = std::clamp(screenWidth / 4.0, 0.0, std::max(offered, 0.0));
    return std::max(quarter, 105.0);
}

QString categoryTextAlignment(bool widthKnown, const std::optional<QString>& configured)
{
    if (!widthKnown)
        return QStringLiteral("right");
    const QString name = configured.value_or(QStringLiteral("right"));
    for (const char* known : {"left", "right", "center", "justify", "start", "end"}) {
        if (name == QLatin1String(known))
            return name;
    }
    return QString();
}

// ---------------------------------------------------------------- the state

TopSitesPageState::TopSitesPageState(NavigationContext context, bool openedOnConnect, Dependencies dependencies,
                                     QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
    , m_openedOnConnect(openedOnConnect)
    , m_deps(std::move(dependencies))
{
    if (!m_deps.preferences)
        m_deps.preferences = serviceLocator().getIfReady<Preferences>();
    if (!m_deps.locale)
        m_deps.locale = appLocaleModel();
    m_header = own(std::make_unique<TopSitesHeaderState>(m_deps.bookmarks));
    if (LocaleModel* model = locale()) {
        // Before start() no load language is recorded, so a change then only rebuilds and redraws.
        // Later, a change signal that leaves the language as it was starts no new load.
        addListener(connect(model, &LocaleModel::changed, this, [this] {
            // The sites are the language's own: another language loads its list.
            if (m_loadLanguage && *m_loadLanguage != locale()->language())
                startLoad(false);
            m_header->rebuild();
            redraw();
        }));
    }
}

TopSitesPageState::~TopSitesPageState()
{
    // Done here and not left to the base destructor, where virtual calls no longer reach this
    // class's onDispose().
    dispose();
}

void TopSitesPageState::onDispose()
{
    stopWaitingToClose();
    m_countdown.cancel();
    m_adRetry.cancel();
}

LocaleModel* TopSitesPageState::locale() const
{
    return m_deps.locale;
}

// l10n-keys: top_sites, second_unit, not_show_sites_again, not_show_sites_again_on_connect, top_sites_more
QString TopSitesPageState::text(const QString& key) const
{
    return locale() ? locale()->translate(key) : key;
}

const TopSiteMap& TopSitesPageState::topSites() const
{
    // A static empty map lets the method return a reference even without a language model; the
    // page then has no categories and no sites.
    static const TopSiteMap none;
    return locale() ? locale()->topSites() : none;
}

void TopSitesPageState::start()
{
    startLoad(false);
    spawn(checkMoreLink(aliveFlag(), this));
    if (m_deps.preferences) {
        // A choice never stored reads as show on connect, and below as not staying open. Without
        // preferences the members' defaults say the same, so a page opened after a connection
        // counts down.
        m_showOnConnect = m_deps.preferences->getBool(QLatin1String(kShowSitesOnConnectKey)).value_or(true);
        if (m_openedOnConnect)
            m_stayOpen = m_deps.preferences->getBool(QLatin1String(kSitesStayOpenKey)).value_or(false);
    }
    // Comes after the stored stay-open choice is read; started earlier, the countdown would also
    // run on a page the user asked to keep.
    if (m_openedOnConnect && !m_stayOpen)
        startAutoCloseCountdown();
    redraw();
}

// Marks the load as running and gives it a new generation, which makes an earlier load still under
// way stale. It does not redraw; the callers do so afterwards.
void TopSitesPageState::startLoad(bool force)
{
    m_loading = true;
    m_loadFinished = false;
    m_loadLanguage = locale() ? locale()->language() : QString();
    spawn(runLoad(aliveFlag(), this, force, ++m_loadGeneration));
}

QCoro::Task<void> TopSitesPageState::runLoad(AliveFlag alive, TopSitesPageState* self, bool force, int generation)
{
    auto loading = self->m_deps.load ? self->m_deps.load(force) : loadTopSites(QPointer<LocaleModel>(self->locale()), force);
    co_await std::move(loading);
    // The alive flag is tested first, since `self` may be gone after the wait. A stale load stops
    // here too: if load 1 ends after a language change began load 2, it must not report the page
    // as loaded while load 2 still runs.
    if (!alive || generation != self->m_loadGeneration)
        co_return;
    self->m_loading = false;
    self->m_loadFinished = true;
    self->redraw();
}

QCoro::Task<void> TopSitesPageState::checkMoreLink(AliveFlag alive, TopSitesPageState* self)
{
    const QString link = RemoteConfig::value(QLatin1String(kTopSitesMoreLinkKey)).value_or(QString());
    bool available = false;
    // An unset or empty link leaves the button unavailable without asking whether it can be
    // opened.
    if (!link.isEmpty()) {
        auto asking = self->m_deps.canOpen ? self->m_deps.canOpen(link) : canOpenUrl(link);
        available = co_await std::move(asking);
    }
    if (!alive)
        co_return;
    self->m_moreAvailable = available;
    self->redraw();
}

void TopSitesPageState::redraw()
{
    if (!mounted())
        return;
    const bool picked = rebuildHeaderAd();
    emit changed();
    // After the view has the new ad: the same ad picked again after it ended starts over.
    if (picked)
        emit headerAdPicked();
}

// A picked ad replaces the held one. With none picked, the held ad stays as long as the placement
// is showing one and is dropped when it is not. If the placement is showing but this page holds no
// ad, a single retry is set; the active test keeps repeated redraws from setting more.
bool TopSitesPageState::rebuildHeaderAd()
{
    const QString placement = QString::fromLatin1(kTopSitesHeaderPlacement);
    std::optional<PlacementAd> picked = m_deps.pickAd ? m_deps.pickAd(placement) : pickPlacementAd(placement);
    if (picked) {
        m_headerAd = std::move(picked);
        return true;
    }
    const bool showing = m_deps.adShowing ? m_deps.adShowing(placement) : isAdShowing(placement);
    if (!showing) {
        m_headerAd.reset();
    } else if (!m_headerAd && !m_adRetry.isActive()) {
        // Another view shows the placement's ad now; ask again shortly.
        m_adRetry = clock().singleShot(kAdRetry, [this] { redraw(); }, this);
    }
    return false;
}

void TopSitesPageState::headerAdDone()
{
    // The ended ad is not cleared here: rebuildHeaderAd() replaces it, or drops it once the
    // placement no longer shows one.
    redraw();
}

// ---------------------------------------------------------------- countdown

void TopSitesPageState::startAutoCloseCountdown()
{
    // Starts from the full 30 again, also when the user unticks the stay-open box midway; the old
    // timer is cancelled so that two never count together.
    m_secondsLeft = kAutoCloseSeconds;
    m_countdown.cancel();
    m_countdown = clock().repeating(std::chrono::seconds(1), [this] { countdownTick(); }, this);
}

void TopSitesPageState::countdownTick()
{
    // Ignores a tick once the page has gone or the countdown was cancelled.
    if (!mounted() || !m_context.mounted() || !m_countdown.isActive())
        return;
    // The first tick shows 29 and the thirtieth reaches 0, which closes the page instead of
    // redrawing.
    if (m_secondsLeft > 0)
        --m_secondsLeft;
    if (m_secondsLeft > 0) {
        redraw();
        return;
    }
    // The page goes when the count reaches 0, 30 seconds after it started.
    m_countdown.cancel();
    // The timer must already be cancelled here: if the page has to wait, closeWhenOnTop() takes an
    // active countdown as a sign that the wait is over and gives it up.
    closePage();
}

// Pops the page if it is on top with no dialog over it, otherwise listens to the stacks and tries
// again through closeWhenOnTop(). It can run several times for one close.
void TopSitesPageState::closePage()
{
    NavigatorStack* navigator = m_context.navigator();
    const std::shared_ptr<RouteEntry> entry = m_context.entry();
    if (!navigator || !entry || !mounted() || !m_context.mounted())
        return;
    // Dialogs stand on the root navigator, over whichever navigator holds the page.
    Router* router = m_context.router();
    NavigatorStack* root = router ? router->rootNavigator() : nullptr;
    const std::shared_ptr<RouteEntry> topmost = root ? root->top() : nullptr;
    const bool underDialog = topmost && topmost->kind() == RouteKind::Dialog;
    // pop() removes whatever is on top, so the entry is compared first. The root's dialog needs
    // its own test, because a page in a nested navigator is still that navigator's top while a
    // dialog covers it.
    if (navigator->top() == entry && !underDialog) {
        // The listeners go before the pop, and nothing touches the state after it, since popping
        // may end the page's life.
        stopWaitingToClose();
        navigator->pop();
        return;
    }
    // What the user opened over the page is not taken from under them: the page goes as
    // soon as it is on top again.
    if (m_waitingToClose.empty()) {
        // Reached only while no listeners are held, so that repeated attempts do not connect
        // twice. A page on the root navigator gets two connections, a page on a nested one four.
        std::vector<NavigatorStack*> stacks{navigator};
        if (root && root != navigator)
            stacks.push_back(root);
        for (NavigatorStack* stack : stacks) {
            // Queued, so that the attempt to close runs after the stack has finished its own
            // change and not inside its signal.
            m_waitingToClose.push_back(connect(stack, &NavigatorStack::dialogsChanged, this,
                                               [this] { closeWhenOnTop(); }, Qt::QueuedConnection));
            m_waitingToClose.push_back(connect(stack, &NavigatorStack::pagesChanged, this,
                                               [this] { closeWhenOnTop(); }, Qt::QueuedConnection));
        }
    }
}

void TopSitesPageState::closeWhenOnTop()
{
    // A choice made since the count ended comes first: ticking stay-open keeps the page, and
    // unticking it has started a new countdown that will close the page itself.
    if (m_countdown.isActive() || m_stayOpen) {
        stopWaitingToClose();
        return;
    }
    closePage();
}

void TopSitesPageState::stopWaitingToClose()
{
    for (const QMetaObject::Connection& connection : m_waitingToClose)
        disconnect(connection);
    m_waitingToClose.clear();
}

// ---------------------------------------------------------------- choices

void TopSitesPageState::setShowSitesOnConnect(const QVariant& ticked)
{
    // The box says "do not show", so the stored value is its opposite: ticked gives false,
    // unticked or no value gives true. The label's tap passes the current value, so true becomes
    // false and the next tap turns it back.
    m_showOnConnect = ticked.isValid() && !ticked.isNull() ? !ticked.toBool() : true;
    redraw();
    spawn(store(m_deps.preferences, QString::fromLatin1(kShowSitesOnConnectKey), m_showOnConnect));
    logValue("show_sites_on_connect", m_showOnConnect);
}

void TopSitesPageState::setSitesStayOpen(const QVariant& value)
{
    // The new choice takes effect and is drawn at once; the write to the preferences runs on its
    // own and its result is not used.
    m_stayOpen = value.isValid() && !value.isNull() && value.toBool();
    if (m_stayOpen)
        m_countdown.cancel();
    else
        startAutoCloseCountdown();
    redraw();
    spawn(store(m_deps.preferences, QString::fromLatin1(kSitesStayOpenKey), m_stayOpen));
    logValue("sites_stay_open", m_stayOpen);
}

// Takes no state pointer: the shared preferences, the key and the value live in the coroutine, so
// the write does not depend on the page still being open.
QCoro::Task<void> TopSitesPageState::store(std::shared_ptr<Preferences> preferences, QString key, bool value)
{
    if (!preferences)
        co_return;
    auto writing = preferences->setBool(std::move(key), value);
    (void)co_await std::move(writing);
}

void TopSitesPageState::logValue(const char* name, bool value)
{
    // The service is kept once found. A lookup that finds none is repeated at the next event, and
    // the present event is dropped.
    if (!m_analytics && m_deps.analytics)
        m_analytics = m_deps.analytics();
    if (!m_analytics)
        return;
    spawn(logEventDetached(m_analytics, QString::fromLatin1(name), Json{{"value", value}}));
}

// ---------------------------------------------------------------- sites

void TopSitesPageState::refresh()
{
    // startLoad() clears the finished flag, so the redraw that follows replaces the empty state
    // with the loading one.
    startLoad(true);
    redraw();
}

void TopSitesPageState::selectCategory(const QString& category)
{
    if (category == m_selected)
        return;
    m_selected = category;
    redraw();
}

void TopSitesPageState::categoryBarMeasured(double width)
{
    // The first usable width is kept, and later reports are ignored. Zero, negative or non-finite
    // widths leave it open for the next report; NaN passes the comparison with 0, hence the
    // separate test.
    if (m_barWidth || width <= 0 || !std::isfinite(width))
        return;
    m_barWidth = width;
    redraw();
}

void TopSitesPageState::openSite(int index)
{
    const std::vector<TopSitePtr>& list = topSites().sites(m_selected);
    // The index comes from the rows the view last drew, and a load or a language change may have
    // altered the list since, so it is checked against the present one.
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        return;
    const TopSite& site = *list[static_cast<std::size_t>(index)];
    const QString link = topSiteText(site, "field_links");
    if (link.isEmpty())
        return;
    const Json params{{"title", toUtf8String(topSiteText(site, "title"))}};
    const QString type = QStringLiteral("launch_url_top_site");
    if (m_deps.open) {
        spawn(m_deps.open(link, type, params));
        return;
    }
    OpenUrlOptions options;
    options.type = type;
    options.params = params;
    options.context = m_context;
    spawn(openUrl(link, std::move(options)));
}

void TopSitesPageState::openMore()
{
    // Read from the configuration again at the tap; checkMoreLink() keeps only whether the link
    // could be opened, not the link.
    const QString link = RemoteConfig::value(QLatin1String(kTopSitesMoreLinkKey)).value_or(QString());
    const QString type = QStringLiteral("launch_url_top_site_more");
    if (m_deps.open) {
        spawn(m_deps.open(link, type, Json::object()));
        return;
    }
    OpenUrlOptions options;
    options.type = type;
    options.context = m_context;
    spawn(openUrl(link, std::move(options)));
}

// ---------------------------------------------------------------- readings

QString TopSitesPageState::title() const
{
    return text(QStringLiteral("top_sites"));
}

bool TopSitesPageState::emptyShown() const
{
    // startLoad() and runLoad() set the loading and finished flags to opposite values, so at most
    // one of the loading, empty and sites views is shown. Before the first load ends, an empty map
    // does not count as an empty result.
    return m_loadFinished && topSites().empty();
}

bool TopSitesPageState::sitesShown() const
{
    return !topSites().empty();
}

QVariantList TopSitesPageState::categories() const
{
    QVariantList rows;
    // A category's label is "category_" and its name, else the name itself.
    // l10n-keys: category_featured
    for (const QString& name : topSites().categories()) {
        TranslateOptions options;
        options.defaultText = name;
        // The name is the fallback text: a category without a translation appears under its own
        // name, which is also what selectCategory() expects back.
        const QString label = locale() ? locale()->translate(QStringLiteral("category_") + name, options) : name;
        rows.append(QVariantMap{{QStringLiteral("name"), name},
                                {QStringLiteral("label"), label},
                                {QStringLiteral("selected"), name == m_selected},
                                {QStringLiteral("objectName"), QStringLiteral("top_sites_category_") + name}});
    }
    return rows;
}

bool TopSitesPageState::featuredSelected() const
{
    return m_selected == QLatin1String(kFeaturedCategory);
}

QVariantList TopSitesPageState::sites() const
{
    QVariantList rows;
    for (const TopSitePtr& site : topSites().sites(m_selected)) {
        rows.append(QVariantMap{{QStringLiteral("title"), topSiteText(*site, "title")},
                                {QStringLiteral("body"), topSiteText(*site, "body")},
                                {QStringLiteral("logo"), topSiteText(*site, "field_logo")},
                                {QStringLiteral("link"), topSiteText(*site, "field_links")}});
    }
    return rows;
}

QString TopSitesPageState::categoryAlignment() const
{
    // Until categoryBarMeasured() has taken a width the answer is "right", whatever the
    // configuration says.
    return categoryTextAlignment(m_barWidth.has_value(), RemoteConfig::value(QLatin1String(kTopSitesAlignKey)));
}

QVariantMap TopSitesPageState::rowBodyStyle() const
{
    // The style maps tag names to CSS for the rows' HTML bodies: translucent black text for the
    // one brand, translucent white for the others.
    const QString colour = currentBrandStyle().isBrello() ? QStringLiteral("rgba(0,0,0,0.75)")
                                                          : QStringLiteral("rgba(255,255,255,0.75)");
    return {{QStringLiteral("body"), QStringLiteral("color: %1; margin: 0; font-size: 10px").arg(colour)},
            {QStringLiteral("p"), QStringLiteral("margin: 0")}};
}

QString TopSitesPageState::headerAdJson() const
{
    // An ad without a record also gives an empty string, so hasHeaderAd can be true while this is
    // empty.
    return m_headerAd && m_headerAd->record ? toQString(m_headerAd->record->dump()) : QString();
}

QObject* TopSitesPageState::headerObject() const
{
    return m_header;
}

QString TopSitesPageState::countdownText() const
{
    // Empty when nothing is counting, so the text goes away once the user keeps the page open.
    if (!countdownRunning() || !locale())
        return QString();
    return locale()->translate(QStringLiteral("seconds_till_dismiss"),
                               QVariantMap{{QStringLiteral("seconds"), QString::number(m_secondsLeft)},
                                           {QStringLiteral("second_unit"), text(QStringLiteral("second_unit"))}});
}

QString TopSitesPageState::doNotShowLabel() const
{
    return text(m_openedOnConnect ? QStringLiteral("not_show_sites_again")
                                  : QStringLiteral("not_show_sites_again_on_connect"));
}

bool TopSitesPageState::moreShown() const
{
    // An empty translation hides the button even when the link can be opened.
    return m_moreAvailable && !moreText().isEmpty();
}

QString TopSitesPageState::moreText() const
{
    return text(QStringLiteral("top_sites_more"));
}

// ---------------------------------------------------------------- the page

RoutePage buildTopSitesPage(const NavigationContext& context, bool openedOnConnect)
{
    RoutePage page;
    page.view = kTopSitesView;
    auto state = std::make_unique<TopSitesPageState>(context, openedOnConnect, TopSitesPageState::Dependencies{});
    // Started before the page takes ownership. The coroutines keep the state's raw address, which
    // stays valid because moving the unique_ptr does not move the object.
    state->start();
    page.state = std::move(state);
    return page;
}

void installTopSitesPages()
{
    routePageBuilders().topSites = [](const NavigationContext& context, TopSitesRouteArgs args) {
        return buildTopSitesPage(context, args.afterConnection);
    };
    // The hook returns nothing, so the push runs as a spawned task and the home page does not wait
    // for it.
    homeSeams().openTopSitesAfterConnect = [](NavigationContext context) {
        spawn(pushTopSitesAfterConnect(std::move(context)));
    };
}

} // namespace velmor::app
