#pragma once
// The nodes page (route "nodes"): the server locations by node class in tabs, one region
// list per tab, a notice bar, a thin progress bar while a node list loads that the page
// does not hold yet (a held list is shown at once and the fresh one merged in), a country
// button that explains and opens the country choice, and a comparison dialog shown a
// limited number of times when the user opens the top class.
#include "app/connection/screens/region_nodes_view_state.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_table.h"
#include "app/shell/views/screen_state.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmor::app {

class ApiClient;
class LocaleModel;
class Preferences;
class UserModel;

inline constexpr const char* kNodeDiffPopupCountKey = "nodeDiffPopupCount";

struct NodesTab {
    QString type;
    QString label;
};

// The tabs for the user: free (or the sign-up class while it is offered), regular, vip,
// and for admins the other free class.
[[nodiscard]] std::vector<NodesTab> nodesTabsFor(const NodeCatalog& catalog, const UserModel* user,
                                                 const LocaleModel* locale);

// Whether the catalogue holds a node the page shows: an enabled one of any class, or for an
// admin a disabled one too. The page then shows it while a fresh list loads, without the
// progress bar.
[[nodiscard]] bool nodeListHeld(const NodeCatalog& catalog, bool admin);

// Whether the remote "country_icon_hidden" hides the country button for `countryCode`.
[[nodiscard]] bool countryButtonHidden(const QString& countryCode);

// The name of `countryCode` in `language` for a country of the country picker's list; none
// for a code the list lacks.
[[nodiscard]] std::optional<QString> knownCountryName(const QString& countryCode, const QString& language);

// The country dialog's text: `message` split at every "{{country}}", `countryName` in bold
// between the parts; as rich text.
[[nodiscard]] QString countryLocationText(const QString& message, const QString& countryName);

class NodesPageState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // {label, type} per tab.
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY tabsChanged)
    Q_PROPERTY(int currentTab READ currentTab NOTIFY changed)
    Q_PROPERTY(bool countryButtonVisible READ countryButtonVisible NOTIFY changed)
    Q_PROPERTY(int countryIcon READ countryIcon CONSTANT)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)

public:
    struct Dependencies {
        NodeCatalog* catalog = nullptr;
        UserModel* userModel = nullptr;
        LocaleModel* locale = nullptr;
        std::shared_ptr<Preferences> preferences;
        std::shared_ptr<ApiClient> apiClient;
        // The configuration reload with a maximum age of 60 s.
        std::function<QCoro::Task<void>()> reloadConfig = [] { return RemoteConfig::refresh(std::chrono::seconds(60)); };
        // The current (node-list) country code; empty: the country selection's.
        std::function<QString()> countryCode;
    };
    [[nodiscard]] static Dependencies fromApp();

    NodesPageState(NavigationContext context, NodesRouteArgs args, Dependencies dependencies, QObject* parent = nullptr);
    ~NodesPageState() override;
    Q_DISABLE_COPY_MOVE(NodesPageState)

    [[nodiscard]] QString title() const;
    [[nodiscard]] const std::vector<NodesTab>& tabList() const { return m_tabs; }
    [[nodiscard]] QVariantList tabs() const;
    [[nodiscard]] int currentTab() const { return m_currentTab; }
    [[nodiscard]] bool countryButtonVisible() const;
    [[nodiscard]] int countryIcon() const;
    [[nodiscard]] QString noticeText() const;
    [[nodiscard]] bool loading() const;
    [[nodiscard]] qint64 popupCount() const { return m_popupCount; }
    [[nodiscard]] bool notShowAgain() const { return m_notShowAgain; }

    // The region list of tab `index` (null past the tabs).
    Q_INVOKABLE QObject* tabView(int index) const;
    // The configuration (at most 60 s old), then the node list, then the tour.
    void start();
    // The language model notified: the node list again when the country changed.
    void onDependenciesChanged();
    Q_INVOKABLE void onTabTap(int index);
    Q_INVOKABLE void tapNotice();
    Q_INVOKABLE void tapCountry();
    // The display name of the current country in the app's language.
    [[nodiscard]] QString currentCountryName() const;

    QCoro::Task<RouteValue> regularVsVipDialog();
    QCoro::Task<RouteValue> countryLocationDialog();

signals:
    void changed();
    // Only when the tabs themselves changed, so the views are not made again on every
    // change of the catalogue.
    void tabsChanged();

private:
    void rebuild();
    [[nodiscard]] QString countryCode() const;
    static QCoro::Task<void> startSteps(AliveFlag alive, NodesPageState* self);
    static QCoro::Task<void> comparisonFlow(AliveFlag alive, NodesPageState* self);
    static QCoro::Task<void> countryFlow(AliveFlag alive, NodesPageState* self);

    NavigationContext m_context;
    Dependencies m_deps;
    std::vector<NodesTab> m_tabs;
    std::vector<std::unique_ptr<RegionNodesViewState>> m_tabViews;
    int m_currentTab = 0;
    qint64 m_popupCount = 0;
    bool m_notShowAgain = false;
    std::optional<QString> m_lastCountry;
    bool m_dialogOpen = false;
};

// The route table's page for "nodes".
[[nodiscard]] RoutePage buildNodesPage(const NavigationContext& context, NodesRouteArgs args);

// The node screens' joins: the route table's "nodes" page. The app root calls it once.
void installConnectionScreens();

} // namespace velmor::app
