#pragma once
// The view around every page of the shell route: the routed page and, in the Brello look
// only, a bottom navigation bar whose entries come from bottomNavbarMenus. The bar's
// highlight follows the router's location: the first entry that matches it is selected;
// a location that matches no entry leaves the highlight where it was (initially 2, the
// "home" entry of the default bar).
#include "app/shell/screens/menu_lists.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/router.h"
#include "app/shell/views/screen_state.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <memory>
#include <utility>
#include <vector>

namespace velmor::app {

// One entry of the bar.
struct ShellBarEntry {
    QString route;
    // The item's icon; 0 when none.
    char32_t icon = 0;
    bool mirrored = false;
    // The brand image of the item's asset; empty when the item has no asset.
    QUrl image;
    // The translated title.
    QString label;
};

// The entries of every item of every section, in order.
[[nodiscard]] std::vector<ShellBarEntry> shellBarEntries(const MenuSections& sections);
// Whether the entry of `route` matches the location's path: "home" matches "/" and
// "/home"; any other R matches "/R" and every path beginning with "/R/".
[[nodiscard]] bool barEntryMatchesLocation(const QString& route, const QString& path);
// The first matching entry's index; else `current`.
[[nodiscard]] int selectedBarIndex(const std::vector<ShellBarEntry>& entries, const QString& path, int current);
// The index the bar shows: `index` clamped to the entries; -1 for no entries.
[[nodiscard]] int shownBarIndex(int index, int entryCount);
// The path of a location, its query and fragment left out.
[[nodiscard]] QString locationPath(const QString& location);

class NavigationShellState : public ScreenState {
    Q_OBJECT
    // The shell navigator whose pages the body shows.
    Q_PROPERTY(QObject* navigator READ navigator CONSTANT)
    // The bar is shown: the Brello look and at least two entries.
    Q_PROPERTY(bool showBar READ showBar NOTIFY barChanged)
    // Entries as maps {route, icon, mirrored, image, label}.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY barChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY barChanged)
    // The selected index clamped to the entries.
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY barChanged)
    Q_PROPERTY(QColor selectedColor READ selectedColor NOTIFY barChanged)
    Q_PROPERTY(QColor unselectedColor READ unselectedColor CONSTANT)

public:
    static constexpr int kInitialIndex = 2;

    // `context` is the shell route's page; `shellNavigator` holds the routed pages.
    NavigationShellState(NavigationContext context, NavigatorStack* shellNavigator, QObject* parent = nullptr);
    ~NavigationShellState() override;
    Q_DISABLE_COPY_MOVE(NavigationShellState)

    [[nodiscard]] QObject* navigator() const { return m_navigator.data(); }
    [[nodiscard]] bool showBar() const;
    [[nodiscard]] QVariantList entries() const;
    [[nodiscard]] const std::vector<ShellBarEntry>& barEntries() const { return m_entries; }
    [[nodiscard]] int selectedIndex() const { return m_selectedIndex; }
    [[nodiscard]] int currentIndex() const;
    [[nodiscard]] QColor selectedColor() const;
    [[nodiscard]] QColor unselectedColor() const { return QColor::fromRgba(0xFF757575u); }

    // Reads the bar again: the style, bottomNavbarMenus and the router's location.
    Q_INVOKABLE void rebuild();
    // Rebuilds for a given location path (the router's location when it changes).
    void rebuildForLocation(const QString& path);
    // Opens entry i's route with go (also when it is already selected).
    Q_INVOKABLE void tapEntry(int index);

signals:
    void barChanged();

private:
    // For a location that matches no entry: the highlight the top page had when it was shown
    // before (a page come back to), else the highlight as it is (a page opened now).
    [[nodiscard]] int unmatchedBarIndex() const;
    void rememberTopIndex();

    NavigationContext m_context;
    QPointer<NavigatorStack> m_navigator;
    std::vector<ShellBarEntry> m_entries;
    int m_selectedIndex = kInitialIndex;
    // The highlight each routed page was last shown with.
    std::vector<std::pair<std::weak_ptr<RouteEntry>, int>> m_shownWith;
    bool m_brello = true;
};

// The shell route's page: NavigationShell.qml around the shell navigator, with its state.
// Fits the router's ShellPageBuilder.
[[nodiscard]] RoutePage navigationShellPage(const NavigationContext& context, const RouterState& state,
                                            NavigatorStack* shellNavigator);

} // namespace velmor::app
