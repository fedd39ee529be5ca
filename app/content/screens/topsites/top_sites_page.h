#pragma once
// The top-sites page (route "topSites", and pushed over the home page after a successful
// connection): the brand's top-sites header, the recommended sites of the current language
// by category (a bar of categories on the left, the chosen category's sites on the right:
// cards for "featured", rows for the others), the header ad of "top_sites_header", and at
// the bottom the do-not-show-after-connecting box with the "top_sites_more" button. A page
// opened after a connection also has a stay-open box and closes itself after a 30-second
// countdown unless the user asks it to stay.
//
// The state reads the language model's top sites and starts their load, again for another
// language chosen while the page is open; it never draws. The
// pure sizing rules of the bar and the cards are the free functions below.
#include "app/content/model/ads/ad_records.h"
#include "app/content/screens/bookmarks/bookmarks_section.h"
#include "app/foundation/l10n/top_site_map.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/time/clock.h"
#include "app/shell/router/navigator.h"
#include "app/shell/views/screen_state.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmor::app {

class LocaleModel;
class Preferences;
class TopSitesHeaderState;

inline constexpr const char* kShowSitesOnConnectKey = "showSitesOnConnect";
inline constexpr const char* kSitesStayOpenKey = "sitesStayOpen";
inline constexpr const char* kTopSitesHeaderPlacement = "top_sites_header";
inline constexpr const char* kTopSitesMoreLinkKey = "top_sites";
inline constexpr const char* kTopSitesAlignKey = "top_sites_categories_align";

// ---- sizing rules

// Cards per row and card width for an area W wide: n = max(floor(W / 50) - 1, 5) cards with
// 8-pixel gaps filling the row.
struct FeaturedCardLayout {
    int perRow = 5;
    double width = 0.0;
};
[[nodiscard]] FeaturedCardLayout featuredCardLayout(double areaWidth);
// The widest the category bar may be: the larger of a quarter of the screen width (no more
// than the space offered) and 105 pixels.
[[nodiscard]] double categoryBarMaxWidth(double screenWidth, double offered);
// The text alignment of the category items: "right" while the bar's width is not known,
// then the configured name ("right" when unset) when it is one of "left", "right",
// "center", "justify", "start" and "end"; "" (no alignment) for any other name.
[[nodiscard]] QString categoryTextAlignment(bool widthKnown, const std::optional<QString>& configured);

class TopSitesPageState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool openedOnConnect READ openedOnConnect CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool emptyShown READ emptyShown NOTIFY changed)
    Q_PROPERTY(bool sitesShown READ sitesShown NOTIFY changed)
    // {name, label, selected, objectName}, in the map's order.
    Q_PROPERTY(QVariantList categories READ categories NOTIFY changed)
    Q_PROPERTY(QString selectedCategory READ selectedCategory NOTIFY changed)
    Q_PROPERTY(bool featuredSelected READ featuredSelected NOTIFY changed)
    // {title, body, logo, link}, the selected category's sites; empty when it is not in the map.
    Q_PROPERTY(QVariantList sites READ sites NOTIFY changed)
    // -1 while not measured.
    Q_PROPERTY(double categoryBarWidth READ categoryBarWidthOrNone NOTIFY changed)
    Q_PROPERTY(QString categoryAlignment READ categoryAlignment NOTIFY changed)
    Q_PROPERTY(QVariantMap rowBodyStyle READ rowBodyStyle NOTIFY changed)
    Q_PROPERTY(bool hasHeaderAd READ hasHeaderAd NOTIFY changed)
    Q_PROPERTY(QString headerAdJson READ headerAdJson NOTIFY changed)
    Q_PROPERTY(QObject* header READ headerObject CONSTANT)
    Q_PROPERTY(bool showOnConnect READ showOnConnect NOTIFY changed)
    Q_PROPERTY(bool stayOpen READ stayOpen NOTIFY changed)
    Q_PROPERTY(bool countdownRunning READ countdownRunning NOTIFY changed)
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY changed)
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY changed)
    Q_PROPERTY(QString doNotShowLabel READ doNotShowLabel NOTIFY changed)
    Q_PROPERTY(bool moreShown READ moreShown NOTIFY changed)
    Q_PROPERTY(QString moreText READ moreText NOTIFY changed)

public:
    static constexpr int kAutoCloseSeconds = 30;
    static constexpr std::chrono::milliseconds kAdRetry{500};

    struct Dependencies {
        // Empty: the service locator's.
        std::shared_ptr<Preferences> preferences;
        // The service locator's, looked up at first use.
        std::function<std::shared_ptr<AnalyticsService>()> analytics = [] {
            return serviceLocator().getIfReady<AnalyticsService>();
        };
        // Texts and the sites; empty: the app's language model.
        LocaleModel* locale = nullptr;
        // The top-sites load; empty: loadTopSites on the language model.
        std::function<QCoro::Task<void>(bool force)> load;
        // Whether a link can be opened; empty: canOpenUrl.
        std::function<QCoro::Task<bool>(QString link)> canOpen;
        // Opens a site's or the more link with its event; empty: openUrl.
        std::function<QCoro::Task<bool>(QString link, QString eventType, Json params)> open;
        // The placement's next ad and whether one of it is on screen; empty: the ad store's.
        std::function<std::optional<PlacementAd>(QString placement)> pickAd;
        std::function<bool(QString placement)> adShowing;
        // The header's bookmarks section.
        BookmarksSectionState::Dependencies bookmarks;
    };

    TopSitesPageState(NavigationContext context, bool openedOnConnect, Dependencies dependencies,
                      QObject* parent = nullptr);
    ~TopSitesPageState() override;
    Q_DISABLE_COPY_MOVE(TopSitesPageState)

    // The page start: the load, the more-link test, the stored choices and, on a page opened
    // after a connection, the countdown unless it stays open.
    void start();

    [[nodiscard]] QString title() const;
    [[nodiscard]] bool openedOnConnect() const { return m_openedOnConnect; }
    // While a load runs and no sites of the language are held: held sites are shown as they
    // are and the load's answer comes into them, without a bar flashed over them.
    [[nodiscard]] bool loading() const { return m_loading && topSites().empty(); }
    [[nodiscard]] bool loadFinished() const { return m_loadFinished; }
    [[nodiscard]] bool emptyShown() const;
    [[nodiscard]] bool sitesShown() const;
    [[nodiscard]] QVariantList categories() const;
    [[nodiscard]] const QString& selectedCategory() const { return m_selected; }
    [[nodiscard]] bool featuredSelected() const;
    [[nodiscard]] QVariantList sites() const;
    [[nodiscard]] std::optional<double> categoryBarWidth() const { return m_barWidth; }
    [[nodiscard]] double categoryBarWidthOrNone() const { return m_barWidth.value_or(-1.0); }
    [[nodiscard]] QString categoryAlignment() const;
    [[nodiscard]] QVariantMap rowBodyStyle() const;
    [[nodiscard]] bool hasHeaderAd() const { return m_headerAd.has_value(); }
    [[nodiscard]] const std::optional<PlacementAd>& headerAd() const { return m_headerAd; }
    [[nodiscard]] QString headerAdJson() const;
    [[nodiscard]] TopSitesHeaderState* header() const { return m_header; }
    [[nodiscard]] QObject* headerObject() const;
    [[nodiscard]] bool showOnConnect() const { return m_showOnConnect; }
    [[nodiscard]] bool stayOpen() const { return m_stayOpen; }
    [[nodiscard]] bool countdownRunning() const { return m_countdown.isActive(); }
    [[nodiscard]] int secondsLeft() const { return m_secondsLeft; }
    [[nodiscard]] QString countdownText() const;
    [[nodiscard]] QString doNotShowLabel() const;
    [[nodiscard]] bool moreShown() const;
    [[nodiscard]] QString moreText() const;

    // The empty state's button: a forced load.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void selectCategory(const QString& category);
    // A site of the selected category, by its place in `sites`.
    Q_INVOKABLE void openSite(int index);
    Q_INVOKABLE void openMore();
    // The do-not-show box: a change to `ticked` (no value: unticked) sets show-on-connect to
    // its opposite; the label's tap passes the current show-on-connect value.
    Q_INVOKABLE void setShowSitesOnConnect(const QVariant& ticked);
    Q_INVOKABLE void tapDoNotShowLabel() { setShowSitesOnConnect(m_showOnConnect); }
    // The stay-open box (no value: false); the label's tap inverts it.
    Q_INVOKABLE void setSitesStayOpen(const QVariant& value);
    Q_INVOKABLE void tapStayOpenLabel() { setSitesStayOpen(!m_stayOpen); }
    // The bar's width after the first frame that shows it; taken once.
    Q_INVOKABLE void categoryBarMeasured(double width);
    // The inline header ad has ended: the next build asks for the next ad.
    Q_INVOKABLE void headerAdDone();
    Q_INVOKABLE double barMaxWidth(double screenWidth, double offered) const
    {
        return categoryBarMaxWidth(screenWidth, offered);
    }
    Q_INVOKABLE int cardsPerRow(double areaWidth) const { return featuredCardLayout(areaWidth).perRow; }
    Q_INVOKABLE double cardWidth(double areaWidth) const { return featuredCardLayout(areaWidth).width; }

    // Sets the seconds to 30 and (re)starts the 1-second countdown; at 0 the page closes.
    void startAutoCloseCountdown();

signals:
    void changed();
    // The header ad was picked again (the same ad after it ended starts over).
    void headerAdPicked();

protected:
    void onDispose() override;

private:
    [[nodiscard]] LocaleModel* locale() const;
    [[nodiscard]] QString text(const QString& key) const;
    [[nodiscard]] const TopSiteMap& topSites() const;
    void redraw();
    // Asks for the header ad; true when one was picked.
    bool rebuildHeaderAd();
    void countdownTick();
    void closePage();
    void closeWhenOnTop();
    void stopWaitingToClose();
    void startLoad(bool force);
    void logValue(const char* name, bool value);
    static QCoro::Task<void> runLoad(AliveFlag alive, TopSitesPageState* self, bool force, int generation);
    static QCoro::Task<void> checkMoreLink(AliveFlag alive, TopSitesPageState* self);
    static QCoro::Task<void> store(std::shared_ptr<Preferences> preferences, QString key, bool value);

    NavigationContext m_context;
    bool m_openedOnConnect = false;
    Dependencies m_deps;
    std::shared_ptr<AnalyticsService> m_analytics;
    TopSitesHeaderState* m_header = nullptr;
    bool m_loading = false;
    bool m_loadFinished = false;
    int m_loadGeneration = 0;
    // The language of the latest load; none before the first.
    std::optional<QString> m_loadLanguage;
    bool m_moreAvailable = false;
    bool m_showOnConnect = true;
    bool m_stayOpen = false;
    int m_secondsLeft = kAutoCloseSeconds;
    TimerHandle m_countdown;
    TimerHandle m_adRetry;
    // Held while the count has ended under a dialog: the page goes once it is on top again.
    std::vector<QMetaObject::Connection> m_waitingToClose;
    QString m_selected = QStringLiteral("featured");
    std::optional<double> m_barWidth;
    std::optional<PlacementAd> m_headerAd;
};

// The page for a navigation context; `openedOnConnect` for the home page's push.
[[nodiscard]] RoutePage buildTopSitesPage(const NavigationContext& context, bool openedOnConnect);

// Sets the route table's builder and the home page's after-connect hook; called by the app root.
void installTopSitesPages();

} // namespace velmor::app
