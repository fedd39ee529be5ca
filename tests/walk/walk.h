#pragma once
// The walk's driver: what its checks and flows share (waiting on the event loop, finding the
// items a user sees, tapping them) and the walk itself. The page walk is in walk_main.cpp,
// the flows through the interface in walk_flows*.cpp.
#include "tests/walk/walk_checks.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QQuickItem;
class QQuickWindow;

namespace velmor::platform {
class AppLinksPlugin;
}

namespace velmor::walk {

using namespace std::chrono_literals;

constexpr qint64 kQuietMs = 200;
constexpr qint64 kSettleBoundMs = 8000;

struct Options {
    QString look;
    // The report's name: walk-<run>.txt; the look's name unless given.
    QString run;
    QString reportFolder;
    QStringList keyTables;
    QString iconTable;
    QString askedIcons;
    QString openFaults;
    QString allowed;
    // The view each route shows (views.txt): "<route> <view file>", "<route>@signed-out <view>".
    QString views;
    // Signed out through the account menu before the walk: the pages a new user meets.
    bool signedOut = false;
    // The kind of user the profile was seeded with ("regular", "administrator").
    QString user = QStringLiteral("regular");
    // --checkout: before the page walk, from the store page to a pending payment by the
    // payment link (no coupon), each screen checked (the odd data's payment methods).
    bool checkout = false;
    // --no-round-trip: English and Chinese, not English again after them.
    bool roundTrip = true;
    QStringList only;
    bool flows = false;
    // Only the flows: no walk of the pages.
    bool flowsOnly = false;
    // --flows-only=<group>: only that group of flows ("account"), without the connect flow.
    QStringList flowGroups;
    QString tunnelMode = QStringLiteral("helper");
    // The brand-look round trip to this look instead of the page walk, when given.
    QString lookTrip;
    // --flow=<name>: only these flows, in this order (walk_flows_store.cpp's).
    QStringList namedFlows;
    // The stand-in helper's state file, and the version the service offers as an update.
    QString helperState;
    QString offeredUpdate;
    // The settle benchmark's rounds instead of the walk (walk_settle.cpp); none: the walk.
    int settleRounds = 0;
};

// A list of check ids (globs allowed) with the words that say why each is there.
struct Listed {
    QString pattern;
    QString words;
    QRegularExpression match;
    bool seen = false;
};

// QML's warnings (and the app's own), kept for the page that is open.
QStringList& warnings();
// Runs the event loop for `time`.
void spinFor(std::chrono::milliseconds time);
// Runs the event loop until `condition` holds; false when `bound` passed first.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound);
// The client's main window, once it is up.
QQuickWindow* mainWindow();
// Every item under `item` (itself included) that `wanted` accepts, in tree order.
void collect(QQuickItem* item, const std::function<bool(QQuickItem*)>& wanted, std::vector<QQuickItem*>* found);
// The last item in tree order with that objectName that a user can see, or null.
QQuickItem* findSeen(QQuickWindow* window, const QString& objectName);
// The file of the top page's view, as the router put it up.
QString currentView(QQuickWindow* window);
// The links the client opens outside go to the walk's stand-in for the user's browser,
// which keeps them (the flows go to the pages as the user would).
void catchOpenedLinks();
QList<QUrl>& linksOpenedOutside();

class Walk {
public:
    Walk(Options options, Tables tables, platform::AppLinksPlugin* links)
        : m_options(std::move(options)), m_tables(std::move(tables)), m_links(links)
    {
    }

    int run();

private:
    struct Settled {
        int frames = 0;
        qint64 ms = 0;
        bool quiet = false;
    };

    void startFrameCount();
    Settled settle();
    void openRoute(const QString& route);
    // Taps the item's centre, as a user does: what the overlay shows over it (an ad, a tour)
    // is closed first by closeOverlays, its checks under the step under way (m_where).
    bool tap(QQuickItem* item);
    // Whether an overlay entry above the item takes a tap at its centre.
    bool overlaid(QQuickItem* item);
    // The check prefix of the overlays closed on a page: "<page>/<look>/<language>/overlay".
    QString overlayStep(const QString& page, const QString& language) const;
    // `scroll`: the scrolling views scrolled down too (the first pass of the page walk).
    void checkPage(const QString& page, const Settled& settled, const QString& language, bool scroll = true);
    // A screen a flow passes through, settled and checked as a page is: "<flow>:<screen>".
    void checkStep(const QString& flowPrefix, const QString& screen);
    // What shows, to tell whether a tap changed it: the top view, the dialogs and overlays,
    // every visible text and the links opened outside so far.
    QString showing();
    // After a tap on an enabled target of `page`: something changed (check ".../tap/changes").
    void checkTapChanged(const QString& page, const QString& language, const QString& before);
    // The administrators' panel and the plan upgrade, walked in Chinese too (the look-trip run).
    void walkAdministratorPages();
    // Scrolls each scrolling view of the page down to its end, a screen at a time, and adds
    // what the checks find there.
    void scanBelowTheFold(const QString& prefix, Scan* scan);
    void walkPages(const QString& language, bool menus);
    // The page's other tabs, tapped and checked as pages "<route>:tab<n>".
    void walkTabs(const QString& route, const QString& language);
    // Every way out of the home page by a tap, and a check that one of them opens a menu.
    void walkFromHome(const QString& language);
    // Every entry of the three menus that `take` accepts.
    void walkMenus(const QString& language, const std::function<bool(const QString&)>& take);
    bool chooseLanguage(const QString& language);
    void compareRoundTrip();
    void line(const QString& text);
    // Reports a finding: open or allowed when a list names it, else a failure (false).
    bool judge(const Finding& finding);
    // A check that passed or failed, judged as a finding when it failed.
    void check(const QString& id, bool passed, const QString& detail);
    // The flows, by taps (walk_flows*.cpp).
    void flowConnect(const QString& mode);
    // The look switched on the About page's administrators' panel; false (a failed check) when
    // it did not change.
    bool switchLook(const QString& target);
    void flowLookTrip(const QString& other);
    // What a purchase has shown up to its pending page.
    struct Checkout {
        QString planName;
        QString planDuration;
        int devices = 0;
        QString shownTotal;
        QString payurl;
        QString oid;
    };
    std::optional<Checkout> checkOut(const QString& prefix, int extraDevices, const QString& coupon);
    void flowPurchase();
    void flowCheckout();
    void flowSignOutPending();
    void flowUpdate();
    void runNamedFlows();
    // The flows a run of its own runs by --flow.
    static bool isNamedFlow(const QString& name);
    // The update prompt for the offered version is up; closes it as a user does who says
    // "not now" (a tap beside it).
    bool updatePromptShows();
    void declineUpdatePrompt();
    QQuickItem* waitForSeen(const QString& objectName, std::chrono::milliseconds bound);
    // Taps an entry of a menu as a user does; false when the menu shows no such entry.
    bool tapMenuEntry(const QString& route, const QString& list, const QString& entryName);
    bool menuHasEntry(const QString& route, const QString& list, const QString& entryName);
    // The settle benchmark: the slowest pages against the home page (walk_settle.cpp).
    void settleBench(int rounds);
    // The account's group (walk_flows_account.cpp): routing, sign-up, gift code, check-in.
    void flowsAccount();
    void flowRouting();
    void flowSignUp();
    void flowRedeem();
    void flowCheckIn();
    // What a failing step names: the top page's view and the last texts a user sees.
    QString screenShows();
    QStringList shownTexts();
    // Taps the field's text input and types `text` over what it held; true when it holds it.
    bool typeInto(QQuickItem* field, const QString& text);
    // Taps the seen item of that name and waits for the screen to settle; false without one.
    bool tapNamed(const QString& objectName);
    // Check `id`: the item of that name shows within 15 s.
    bool reached(const QString& id, const QString& objectName);
    // The title of the dialog that answers a tap, once one shows (empty after 15 s).
    QString dialogTitleWhenAnswered();
    // The text of `key` in the English key tables.
    QString englishText(const QString& key) const;
    // Closes the dialogs over the screen by their buttons, else by Escape.
    void closeDialogs();
    // Closes what the overlay shows over the screens (an ad, a tour), top entry first, by a
    // tap on its close control once a tap closes it, as a user does; each a check under
    // `prefix`. False when one stays.
    bool closeOverlays(const QString& prefix);
    // Closes what a page left open over the screens, as a user would: a tour is skipped, an
    // overlay ad closed, a dialog closed by Escape, else its close or cancel button (never the
    // one that goes on), else a
    // tap beside it.
    void dismissDialogs(const QString& page, const QString& language);
    int finish();

    bool wanted(const QString& page) const
    {
        // "<route>" takes the route's page and every page reached from it ("<route>:<entry>").
        return m_options.only.isEmpty() || m_options.only.contains(page) || m_options.only.contains(page.section(QLatin1Char(':'), 0, 0));
    }

    Options m_options;
    Tables m_tables;
    platform::AppLinksPlugin* m_links;
    QQuickWindow* m_window = nullptr;
    QElapsedTimer m_clock;
    int m_frames = 0;
    // When the action whose frames are counted began (startFrameCount).
    qint64 m_actionStartedMs = 0;
    qint64 m_lastFrameMs = 0;
    std::vector<Listed> m_open;
    std::vector<Listed> m_allowed;
    QStringList m_failed;
    // route -> the view it shows, signed in and signed out (views.txt)
    QHash<QString, QString> m_views;
    QFile m_report;
    // The check prefix of the step under way ("<page>/<look>/<language>/overlay", a flow's
    // "flow:<name>/<look>/en"): where tap() reports the overlays it closed first.
    QString m_where;
    // language pass -> page -> texts
    QMap<QString, QMap<QString, QStringList>> m_texts;
};

} // namespace velmor::walk
