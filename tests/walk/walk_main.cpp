// velmor-walk: the real client, started as the runner starts it (the engine, the platform
// and channel plugins, libApp.so from this program's folder and its entry), walked as a
// user walks it. It opens every page of the route table by link and every entry of the
// app, account and help menus by taps, in English, then in Chinese chosen on the languages
// page, then in English again; on every page it waits until nothing is drawn for 200 ms
// and runs the screen checks (walk_checks.h), and checks that the page of a route is that
// route's view (views.txt) and that a tap on an enabled entry changes what shows. Each
// finding is a failure unless the list of
// open faults or the allow list names it; a listed open fault that no longer shows is a
// failure too. Writes the report (a line per check, a picture of each failing page) and
// ends with status 1 when a check failed.
//
//   velmor-walk --look=<name> [--run=<name>] --report=<folder> --keys=<json>... --icons=<tsv> --asked-icons=<file>
//               --open-faults=<file> --allowed=<file> [--only=<page>...] [--flows | --flows-only]
//               [--tunnel=helper|packet-tunnel] [--look-trip=<other look>]
//               [--flow=update|purchase|signout-pending... [--helper-state=<file>] [--offered-update=<version>]]
//               [--flows-only=account]   (only the account's flows, walk_flows_account.cpp)
//               [--views=<file> --user=<seeded user kind>] [--signed-out] [--checkout] [--no-round-trip]
#include "app/shell/router/app_routes.h"
#include "platform/app_links_plugin.h"
#include "platform/web_engine_setup.h"
#include "runner/host_application.h"
#include "runner/vpn_plugin.h"
#include "tests/walk/walk.h"
#include "tests/walk/walk_checks.h"
#include "velmor/engine/engine.h"
#include "velmor/engine/module_loader.h"
#include "velmor/engine/plugins/app_links.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <optional>

#include <sys/stat.h>

namespace velmor::walk {

// QML's warnings (and the app's own), kept for the page that is open.
QStringList& warnings()
{
    static QStringList list;
    return list;
}

void spinFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > bound.count())
            return false;
        spinFor(20ms);
    }
    return true;
}

QQuickWindow* mainWindow()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == QLatin1String("mainWindow"))
            return qobject_cast<QQuickWindow*>(window);
    }
    return nullptr;
}

void collect(QQuickItem* item, const std::function<bool(QQuickItem*)>& wanted, std::vector<QQuickItem*>* found)
{
    if (wanted(item))
        found->push_back(item);
    for (QQuickItem* child : item->childItems())
        collect(child, wanted, found);
}

QQuickItem* findSeen(QQuickWindow* window, const QString& objectName)
{
    std::vector<QQuickItem*> found;
    collect(window->contentItem(),
            [&](QQuickItem* item) { return item->objectName() == objectName && seen(item); }, &found);
    return found.empty() ? nullptr : found.back();
}

// The file of the top page's view, as the router put it up.
QString currentView(QQuickWindow* window)
{
    std::vector<QQuickItem*> hosts;
    collect(window->contentItem(),
            [](QQuickItem* item) { return item->objectName() == QLatin1String("routePageHost") && item->isVisible(); },
            &hosts);
    return hosts.empty() ? QString() : hosts.back()->property("view").toUrl().fileName();
}

namespace {

using namespace std::chrono_literals;

// The three menus: the route that shows each, and the list its entries are in.
struct Menu {
    const char* route;
    const char* list;
};
constexpr std::array<Menu, 3> kMenus{{{"menu", "appMenuList"}, {"accountMenu", "accountMenuList"},
                                      {"helpMenu", "helpMenuList"}}};

// The account menu's entry that signs out at once.
constexpr const char* kSignOutEntry = "menu_logout";

std::vector<Listed> readListed(const QString& path, QString* problem)
{
    std::vector<Listed> listed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *problem = QStringLiteral("cannot read %1").arg(path);
        return listed;
    }
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype blank = line.indexOf(QRegularExpression(QStringLiteral("\\s")));
        Listed entry;
        entry.pattern = blank < 0 ? line : line.left(blank);
        entry.words = blank < 0 ? QString() : line.mid(blank).trimmed();
        entry.match = QRegularExpression(QRegularExpression::wildcardToRegularExpression(
            entry.pattern, QRegularExpression::UnanchoredWildcardConversion));
        entry.match.setPattern(QLatin1Char('^') + entry.match.pattern() + QLatin1Char('$'));
        listed.push_back(std::move(entry));
    }
    return listed;
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        const QString category = QString::fromLatin1(context.category ? context.category : "");
        // QML's stack lines come as messages of their own after the first: they join it.
        if (message.startsWith(QLatin1Char('\t')) && !warnings().isEmpty())
            warnings().last() += QLatin1Char('\n') + message.trimmed();
        else if (message.contains(QLatin1String(".qml:")) || category.startsWith(QLatin1String("qml"))
                 || category.startsWith(QLatin1String("js")) || message.startsWith(QLatin1String("\"Could not convert")))
            warnings() << message;
    }
}

// The user's browser: it keeps the links the client opens outside.
class LinksOpened : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

LinksOpened& linksOpened()
{
    static auto* instance = new LinksOpened;
    return *instance;
}

} // namespace

QList<QUrl>& linksOpenedOutside()
{
    return linksOpened().opened;
}

void catchOpenedLinks()
{
    for (const char* scheme : {"http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &linksOpened(), "open");
}

QString Walk::showing()
{
    QStringList shows{currentView(m_window), QString::number(linksOpened().opened.size())};
    std::vector<QQuickItem*> layers;
    collect(m_window->contentItem(),
            [](QQuickItem* item) {
                return (item->objectName() == QLatin1String("dialogRoute") || item->objectName() == QLatin1String("snackBar")
                        || item->inherits("QQuickPopupItem") || item->property("overlayKind").isValid())
                    && seen(item);
            },
            &layers);
    shows << QString::number(layers.size());
    shows << scanWindow(m_window, m_tables, QStringLiteral("showing")).texts;
    return shows.join(QLatin1Char('\n'));
}

void Walk::checkTapChanged(const QString& page, const QString& language, const QString& before)
{
    // What a tap brings may come after a pause (a dialog after its request): waited for.
    const bool changed = waitFor([&] { return showing() != before; }, 2s);
    QString opened;
    if (!linksOpened().opened.isEmpty() && before.section(QLatin1Char('\n'), 1, 1) != QString::number(linksOpened().opened.size()))
        opened = QStringLiteral("opened %1 outside").arg(linksOpened().opened.last().toString());
    check(page + QLatin1Char('/') + m_options.look + QLatin1Char('/') + language + QStringLiteral("/tap/changes"), changed,
          changed ? opened : QStringLiteral("the tapped entry is enabled and nothing changed: %1 shows as before").arg(currentView(m_window)));
}

void Walk::checkStep(const QString& flowPrefix, const QString& screen)
{
    const Settled settled = settle();
    checkPage(flowPrefix.section(QLatin1Char('/'), 0, 0) + QLatin1Char(':') + screen, settled, QStringLiteral("en"), false);
}

void Walk::walkAdministratorPages()
{
    // The About page's administrators' panel and the plan upgrade show for this user only.
    if (!chooseLanguage(QStringLiteral("zh_hans")))
        return;
    for (const char* route : {"about", "planUpgrade"}) {
        const QString page = QString::fromLatin1(route);
        openRoute(page);
        const Settled settled = settle();
        checkPage(page, settled, QStringLiteral("zh_hans"));
        dismissDialogs(page, QStringLiteral("zh_hans"));
    }
}

void Walk::line(const QString& text)
{
    // Written as it goes, so a walk that dies leaves its report up to there.
    if (!m_report.isOpen()) {
        m_report.setFileName(QDir(m_options.reportFolder).filePath(QStringLiteral("walk-%1.txt").arg(m_options.run)));
        (void)m_report.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text | QIODevice::Unbuffered);
    }
    const QByteArray bytes = text.toUtf8() + '\n';
    m_report.write(bytes);
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

bool Walk::judge(const Finding& finding)
{
    Listed* open = nullptr;
    for (Listed& entry : m_open) {
        if (entry.match.match(finding.id).hasMatch())
            open = &entry;
    }
    const Listed* allowed = nullptr;
    for (const Listed& entry : m_allowed) {
        if (entry.match.match(finding.id).hasMatch())
            allowed = &entry;
    }
    if (open) {
        open->seen = true;
        line(QStringLiteral("open    %1  %2 (%3)").arg(finding.id, finding.detail, open->words));
        return true;
    }
    if (allowed) {
        line(QStringLiteral("allowed %1  %2 (%3)").arg(finding.id, finding.detail, allowed->words));
        return true;
    }
    line(QStringLiteral("FAIL    %1  %2").arg(finding.id, finding.detail));
    if (!m_failed.contains(finding.id))
        m_failed << finding.id;
    return false;
}

void Walk::check(const QString& id, bool passed, const QString& detail)
{
    if (passed) {
        line(QStringLiteral("ok      %1  %2").arg(id, detail));
        return;
    }
    // A failing step of a flow, or a tap that changed nothing, leaves a picture of the
    // screen it failed on.
    if (!judge({id, detail}) && (id.startsWith(QLatin1String("flow:")) || id.contains(QLatin1String("/tap/"))) && m_window) {
        QString file = id;
        file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
        const QString path = QDir(m_options.reportFolder).filePath(file + QStringLiteral(".png"));
        if (m_window->grabWindow().save(path))
            line(QStringLiteral("picture %1").arg(path));
    }
}

void Walk::startFrameCount()
{
    m_frames = 0;
    m_lastFrameMs = m_clock.elapsed();
    m_actionStartedMs = m_lastFrameMs;
}

namespace {

// Whether an animation that ends by itself (a fade, a slide; not a spinner's endless turn)
// still runs in the window: on a busy machine its frames can come further apart than the
// quiet time, and a picture taken between them shows a page half faded.
bool finiteAnimationRuns(const QQuickWindow* window)
{
    const auto objects = window->findChildren<QObject*>();
    return std::any_of(objects.begin(), objects.end(), [](const QObject* object) {
        // A group's own animations run as long as the group does: the group says.
        return object->inherits("QQuickAbstractAnimation") && !object->parent()->inherits("QQuickAnimationGroup")
               && object->property("running").toBool() && object->property("loops").toInt() > 0;
    });
}

} // namespace

Walk::Settled Walk::settle()
{
    const qint64 started = m_clock.elapsed();
    Settled settled;
    waitFor(
        [&] {
            const qint64 now = m_clock.elapsed();
            return now - m_lastFrameMs >= kQuietMs && now - started >= kQuietMs && !finiteAnimationRuns(m_window);
        },
        std::chrono::milliseconds(kSettleBoundMs));
    settled.frames = m_frames;
    settled.quiet = m_clock.elapsed() - m_lastFrameMs >= kQuietMs;
    // From the action (the tap's press, the link's delivery), so what the action itself does
    // before it returns counts too.
    settled.ms = std::max<qint64>(0, m_lastFrameMs - m_actionStartedMs);
    return settled;
}

void Walk::openRoute(const QString& route)
{
    startFrameCount();
    m_links->deliver(QStringLiteral("velmor://open/") + route);
}

bool Walk::tap(QQuickItem* item)
{
    if (!item)
        return false;
    if (overlaid(item)) {
        // Closing what lies over it may take the item away (the page it was on goes).
        const QPointer<QQuickItem> target(item);
        closeOverlays(m_where);
        if (!target)
            return false;
    }
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    startFrameCount();
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

void Walk::checkPage(const QString& page, const Settled& settled, const QString& language, bool scroll)
{
    const QString prefix = page + QLatin1Char('/') + m_options.look + QLatin1Char('/') + language;
    const QImage picture = m_window->grabWindow();
    Scan scan = scanWindow(m_window, m_tables, prefix, &picture);
    // What a user scrolls to is checked too, in the first pass (the others read the same
    // layout in another language or again).
    if (scroll && language == QLatin1String("en"))
        scanBelowTheFold(prefix, &scan);
    QSet<QString> warned;
    for (const QString& warning : warnings()) {
        static const QRegularExpression place(QStringLiteral("([A-Za-z0-9_]+\\.qml:\\d+)"));
        QString detail = warning;
        detail.replace(QLatin1Char('\n'), QStringLiteral(" | "));
        const auto match = place.match(warning);
        const QString id = prefix + QStringLiteral("/warning/") + (match.hasMatch() ? match.captured(1) : QStringLiteral("log"));
        if (!warned.contains(id))
            scan.findings.push_back({id, detail});
        warned.insert(id);
    }
    warnings().clear();
    // How long a page draws is a figure of the report, never a pass or a failure: a loaded
    // machine draws later.
    if (!settled.quiet)
        line(QStringLiteral("drawing %1  still drawing after %2 ms (%3 frames)").arg(prefix).arg(kSettleBoundMs).arg(settled.frames));
    m_texts[language][page] = scan.texts;
    const QString view = currentView(m_window);
    line(QStringLiteral("page %1 view=%2 frames=%3 settle_ms=%4").arg(prefix, view).arg(settled.frames).arg(settled.ms));
    // What a dialog says goes into the report: a dialog where a page was expected is read there.
    if (view.endsWith(QLatin1String("Dialog.qml")))
        line(QStringLiteral("dialog  %1  %2").arg(prefix, scan.texts.join(QStringLiteral(" | ")).left(400)));

    QSet<QString> kindsFailed;
    bool failing = false;
    for (const Finding& finding : scan.findings) {
        kindsFailed.insert(finding.id.section(QLatin1Char('/'), 3, 3));
        failing = !judge(finding) || failing;
    }
    for (const char* kind : {"key", "cut", "overflow", "outside", "overlap", "contrast", "icon", "english", "notfound", "warning"}) {
        if (qstrcmp(kind, "english") == 0 && !language.startsWith(QLatin1String("zh")))
            continue;
        if (!kindsFailed.contains(QString::fromLatin1(kind)))
            line(QStringLiteral("ok      %1/%2").arg(prefix, QString::fromLatin1(kind)));
    }
    if (failing) {
        QString file = prefix;
        file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
        const QString path = QDir(m_options.reportFolder).filePath(file + QStringLiteral(".png"));
        if (picture.save(path))
            line(QStringLiteral("picture %1").arg(path));
    }
}

void Walk::scanBelowTheFold(const QString& prefix, Scan* scan)
{
    constexpr int kMostFlickables = 3;
    constexpr int kMostSteps = 6;
    std::vector<QQuickItem*> flickables;
    collect(m_window->contentItem(),
            [](QQuickItem* item) {
                return item->inherits("QQuickFlickable") && seen(item) && item->property("interactive").toBool()
                       && item->property("contentHeight").toReal() > item->height() + 1;
            },
            &flickables);
    QSet<QString> known;
    for (const Finding& finding : scan->findings)
        known.insert(finding.id);
    int scrolled = 0;
    int screens = 0;
    for (QQuickItem* flickable : flickables) {
        if (scrolled++ == kMostFlickables)
            break;
        const QPointer<QQuickItem> guard(flickable);
        const qreal start = flickable->property("contentY").toReal();
        const qreal origin = flickable->property("originY").toReal();
        const qreal end = origin + flickable->property("contentHeight").toReal() - flickable->height();
        qreal y = start;
        for (int step = 0; step < kMostSteps && guard && y < end; ++step) {
            y = std::min(end, y + flickable->height() * 0.8);
            startFrameCount();
            flickable->setProperty("contentY", y);
            settle();
            ++screens;
            if (!guard)
                break;
            const QImage picture = m_window->grabWindow();
            for (Finding& finding : scanWindow(m_window, m_tables, prefix, &picture).findings) {
                if (!known.contains(finding.id)) {
                    known.insert(finding.id);
                    finding.detail += QStringLiteral(" (scrolled down)");
                    scan->findings.push_back(std::move(finding));
                }
            }
        }
        if (guard) {
            flickable->setProperty("contentY", start);
            spinFor(50ms);
        }
    }
    if (screens > 0)
        line(QStringLiteral("scrolled %1  %2 screens below the fold").arg(prefix).arg(screens));
}

QString Walk::overlayStep(const QString& page, const QString& language) const
{
    return page + QLatin1Char('/') + m_options.look + QLatin1Char('/') + language + QStringLiteral("/overlay");
}

void Walk::dismissDialogs(const QString& page, const QString& language)
{
    // A tour or an overlay ad over the screens: skipped or closed.
    m_where = overlayStep(page, language);
    closeOverlays(m_where);
    for (const char* closer : {"tourSkipArea", "adCloseArea"}) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            QQuickItem* area = findSeen(m_window, QString::fromLatin1(closer));
            if (!area)
                break;
            tap(area);
            settle();
        }
    }
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (!findSeen(m_window, QStringLiteral("dialogRoute")))
            return;
        if (attempt % 3 == 0) {
            startFrameCount();
            QTest::keyClick(m_window, Qt::Key_Escape);
        } else if (attempt % 3 == 1) {
            QQuickItem* button = nullptr;
            for (const char* name : {"dialog_close_button", "confirm_cancel_button"}) {
                if (!button)
                    button = findSeen(m_window, QString::fromLatin1(name));
            }
            if (!button)
                continue;
            tap(button);
        } else {
            startFrameCount();
            QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
        }
        settle();
    }
    if (findSeen(m_window, QStringLiteral("dialogRoute")))
        judge({page + QLatin1Char('/') + m_options.look + QLatin1Char('/') + language + QStringLiteral("/dialog/stays"),
               QStringLiteral("the dialog it opened does not close by Escape, its buttons or a tap beside it")});
}

void Walk::walkPages(const QString& language, bool menus)
{
    const QStringList routes = [] {
        QStringList names{QStringLiteral("home")};
        for (const char* name : app::kPageRouteNames)
            names << QString::fromLatin1(name);
        return names;
    }();
    for (const QString& route : routes) {
        if (!wanted(route))
            continue;
        openRoute(route == QLatin1String("home") ? QString() : route);
        const Settled settled = settle();
        checkPage(route, settled, language);
        // The page reported under a route is that route's own view.
        const QString state = m_options.signedOut ? QStringLiteral("signed-out") : m_options.user;
        const QString expected = m_views.value(route + QLatin1Char('@') + state, m_views.value(route));
        if (!expected.isEmpty()) {
            const QString shown = currentView(m_window);
            check(route + QLatin1Char('/') + m_options.look + QLatin1Char('/') + language + QStringLiteral("/view/") + expected,
                  shown == expected, QStringLiteral("shows %1").arg(shown));
        }
        walkTabs(route, language);
        dismissDialogs(route, language);
    }
    if (menus)
        walkFromHome(language);
    // Signing out ends the seeded session: that entry comes last, once.
    if (menus)
        walkMenus(language, [](const QString& entry) { return entry != QLatin1String(kSignOutEntry); });
}

void Walk::walkTabs(const QString& route, const QString& language)
{
    // The other tabs of the page's tab bars, each tapped as a user does and checked as a page
    // of its own, "<route>:tab<n>" (the coupon centre's gift codes, say).
    std::vector<QQuickItem*> found;
    collect(m_window->contentItem(), [](QQuickItem* item) { return item->inherits("QQuickTabButton") && seen(item); }, &found);
    std::vector<QPointer<QQuickItem>> tabs(found.begin(), found.end());
    for (std::size_t index = 0; index < tabs.size() && index < 6; ++index) {
        QQuickItem* tab = tabs[index];
        if (!tab || !seen(tab) || tab->property("checked").toBool())
            continue;
        const QString page = route + QStringLiteral(":tab") + QString::number(index);
        m_where = overlayStep(route, language);
        tap(tab);
        const Settled settled = settle();
        checkPage(page, settled, language);
    }
}

void Walk::walkFromHome(const QString& language)
{
    // The ways out of the home page a user taps: the navigation bar's entries (Brello look)
    // and the menu button (Zorvane look). At least one of them leads to a menu in every look.
    openRoute(QString());
    settle();
    QStringList ways;
    std::vector<QQuickItem*> found;
    collect(m_window->contentItem(),
            [](QQuickItem* item) {
                const QString name = item->objectName();
                return (name.startsWith(QLatin1String("bar_")) || name == QLatin1String("menu")) && seen(item);
            },
            &found);
    for (QQuickItem* item : found)
        ways << item->objectName();
    bool menuReached = false;
    for (const QString& way : ways) {
        const QString page = QStringLiteral("home:") + way;
        if (!wanted(page))
            continue;
        openRoute(QString());
        settle();
        QQuickItem* item = findSeen(m_window, way);
        if (!item)
            continue;
        m_where = overlayStep(QStringLiteral("home"), language);
        const QString before = showing();
        tap(item);
        const Settled settled = settle();
        // The bar's entry of the home page itself leaves it as it is.
        if (way != QLatin1String("bar_home"))
            checkTapChanged(page, language, before);
        menuReached = menuReached || currentView(m_window).endsWith(QLatin1String("MenuPage.qml"));
        checkPage(page, settled, language);
        dismissDialogs(page, language);
    }
    if (wanted(QStringLiteral("home")))
        check(QStringLiteral("home/") + m_options.look + QLatin1Char('/') + language + QStringLiteral("/reach/menu"), menuReached,
              menuReached ? QString()
                          : QStringLiteral("no tap on the home page opens a menu (tapped: %1)").arg(ways.join(QStringLiteral(", "))));
}

void Walk::walkMenus(const QString& language, const std::function<bool(const QString&)>& take)
{
    for (const Menu& menu : kMenus) {
        const QString route = QString::fromLatin1(menu.route);
        openRoute(route);
        settle();
        QQuickItem* list = findSeen(m_window, QString::fromLatin1(menu.list));
        if (!list) {
            const QString id = route + QLatin1Char('/') + m_options.look + QLatin1Char('/') + language + QStringLiteral("/menu/") + QString::fromLatin1(menu.list);
            line(QStringLiteral("FAIL    %1  the menu's list does not show").arg(id));
            m_failed << id;
            continue;
        }
        // The entries: the list's delegates with an objectName of their own, in order.
        QStringList entries;
        const int count = list->property("count").isValid() ? list->property("count").toInt() : -1;
        if (count >= 0) {
            for (int index = 0; index < count; ++index) {
                QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 4 /* Contain */));
                QQuickItem* entry = nullptr;
                QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, index));
                if (entry && !entry->objectName().isEmpty() && entry->objectName() != QLatin1String("menu_gap"))
                    entries << entry->objectName();
            }
        } else {
            std::vector<QQuickItem*> rows;
            collect(list, [](QQuickItem* item) { return item->objectName().startsWith(QLatin1String("menu_")) && item->isVisible(); }, &rows);
            for (QQuickItem* row : rows)
                entries << row->objectName();
        }
        for (const QString& entryName : entries) {
            const QString page = route + QLatin1Char(':') + entryName;
            if (!wanted(page) || !take(entryName))
                continue;
            openRoute(route);
            settle();
            QQuickItem* menuList = findSeen(m_window, QString::fromLatin1(menu.list));
            QQuickItem* entry = nullptr;
            if (menuList) {
                std::vector<QQuickItem*> rows;
                collect(menuList, [&](QQuickItem* item) { return item->objectName() == entryName && item->isVisible(); }, &rows);
                entry = rows.empty() ? nullptr : rows.front();
            }
            if (entry && menuList->inherits("QQuickFlickable")) {
                // Scrolled so the entry shows whole, as a user would scroll to it.
                const QPointF top = entry->mapToItem(menuList, QPointF(0, 0));
                if (top.y() < 0 || top.y() + entry->height() > menuList->height()) {
                    const qreal contentY = menuList->property("contentY").toReal() + top.y();
                    menuList->setProperty("contentY", contentY);
                    spinFor(50ms);
                }
            }
            std::vector<QQuickItem*> areas;
            if (entry)
                collect(entry, [](QQuickItem* item) { return item->inherits("QQuickMouseArea"); }, &areas);
            const QString id = page + QLatin1Char('/') + m_options.look + QLatin1Char('/') + language;
            if (areas.empty()) {
                judge({id + QStringLiteral("/menu/tap"), QStringLiteral("no entry to tap")});
                continue;
            }
            // An entry shown greyed (faded, or its tap switched off) has no page of its own to walk.
            qreal opacity = 1;
            for (const QQuickItem* up = entry; up && up != menuList; up = up->parentItem())
                opacity *= up->opacity();
            if (!areas.front()->isEnabled() || !entry->property("enabled").toBool() || opacity < 0.6) {
                line(QStringLiteral("greyed  %1  the entry shows greyed and takes no tap").arg(id));
                continue;
            }
            m_where = overlayStep(route, language);
            const QString before = showing();
            tap(areas.front());
            const Settled settled = settle();
            checkTapChanged(page, language, before);
            checkPage(page, settled, language);
            dismissDialogs(page, language);
        }
    }
}

bool Walk::chooseLanguage(const QString& language)
{
    openRoute(QStringLiteral("languages"));
    settle();
    QQuickItem* card = findSeen(m_window, QStringLiteral("language_card_") + language);
    std::vector<QQuickItem*> areas;
    if (card)
        collect(card, [](QQuickItem* item) { return item->inherits("QQuickMouseArea"); }, &areas);
    const QString id = QStringLiteral("languages/") + m_options.look + QLatin1Char('/') + language + QStringLiteral("/switch/language_card_") + language;
    if (areas.empty()) {
        line(QStringLiteral("FAIL    %1  no card to tap").arg(id));
        m_failed << id;
        return false;
    }
    m_where = overlayStep(QStringLiteral("languages"), language);
    tap(areas.front());
    settle();
    // The card of the language in force is drawn bold.
    const auto chosen = [this, &language] {
        QQuickItem* shown = findSeen(m_window, QStringLiteral("language_card_") + language);
        std::vector<QQuickItem*> labels;
        if (shown)
            collect(shown, [](QQuickItem* item) { return item->objectName() == QLatin1String("language_card_label"); }, &labels);
        return !labels.empty() && labels.front()->property("font").value<QFont>().bold();
    };
    const bool switched = waitFor(chosen, 5s);
    if (!switched)
        (void)m_window->grabWindow().save(QDir(m_options.reportFolder).filePath(QStringLiteral("switch-%1-%2.png").arg(m_options.look, language)));
    // The switch's notice goes after its few seconds; the pages are read without it.
    const bool noticeGone = waitFor([this] { return !findSeen(m_window, QStringLiteral("snackBar")); }, 10s);
    check(id, switched && noticeGone,
          !switched ? QStringLiteral("the tapped language is not the one in force") : noticeGone ? QString() : QStringLiteral("the snack bar stays"));
    return switched && noticeGone;
}

// English after the trip to Chinese and back, page by page against the fresh start's:
// a text in Chinese the fresh start did not show fails, named by the page and the text.
void Walk::compareRoundTrip()
{
    const auto& fresh = m_texts[QStringLiteral("en")];
    const auto& back = m_texts[QStringLiteral("en-again")];
    for (auto page = back.cbegin(); page != back.cend(); ++page) {
        const QStringList before = fresh.value(page.key());
        const QString prefix = page.key() + QLatin1Char('/') + m_options.look + QStringLiteral("/en-again/roundtrip");
        bool same = true;
        for (const QString& text : page.value()) {
            if (before.contains(text))
                continue;
            // Texts that change by themselves (a timer, a rotating ad) are listed; a text
            // still in Chinese is what the round trip looks for.
            static const QRegularExpression han(QStringLiteral("\\p{Han}"));
            if (!han.match(text).hasMatch()) {
                line(QStringLiteral("differs %1  \"%2\" not in the fresh start's page").arg(prefix, text));
                continue;
            }
            same = false;
            QString item = text.left(40);
            item.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral("_"));
            judge({prefix + QLatin1Char('/') + item, QStringLiteral("\"%1\" not in the fresh start's page").arg(text)});
        }
        if (same)
            line(QStringLiteral("ok      %1").arg(prefix));
    }
}

int Walk::finish()
{
    for (const Listed& entry : m_open) {
        if (m_options.flowsOnly || !m_options.lookTrip.isEmpty() || entry.pattern.section(QLatin1Char('/'), 1, 1) != m_options.look || entry.seen)
            continue;
        if (!wanted(entry.pattern.section(QLatin1Char('/'), 0, 0)))
            continue;
        // A flow of a run of its own is judged in that run, and that run judges only its flows.
        // (A screen of a flow, "flow:<name>:<screen>", is judged with its flow.)
        const QString flow = entry.pattern.startsWith(QLatin1String("flow:"))
            ? entry.pattern.section(QLatin1Char('/'), 0, 0).mid(5).section(QLatin1Char(':'), 0, 0)
            : QString();
        if (isNamedFlow(flow) ? !m_options.namedFlows.contains(flow) : !m_options.namedFlows.isEmpty())
            continue;
        const QString id = entry.pattern;
        line(QStringLiteral("FAIL    %1  listed as open (%2) but no longer fails: take it off the list").arg(id, entry.words));
        m_failed << id;
    }
    line(QString());
    if (m_failed.isEmpty()) {
        line(QStringLiteral("walk %1: every check passed").arg(m_options.run));
    } else {
        line(QStringLiteral("walk %1: %2 failed checks:").arg(m_options.run).arg(m_failed.size()));
        for (const QString& id : m_failed)
            line(QStringLiteral("    %1").arg(id));
    }
    return m_failed.isEmpty() ? 0 : 1;
}

int Walk::run()
{
    m_clock.start();
    QString problem;
    m_open = readListed(m_options.openFaults, &problem);
    m_allowed = readListed(m_options.allowed, &problem);
    if (!m_options.views.isEmpty()) {
        for (const Listed& row : readListed(m_options.views, &problem))
            m_views.insert(row.pattern, row.words.section(QLatin1Char(' '), 0, 0));
    }
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "velmor-walk: %s\n", qPrintable(problem));
        return 2;
    }
    // The window, and the start-up done: the home page is up and the init page gone.
    if (!waitFor([] { return mainWindow() != nullptr; }, 30s)) {
        std::fprintf(stderr, "velmor-walk: no main window within 30 s\n");
        return 1;
    }
    m_window = mainWindow();
    QObject::connect(m_window, &QQuickWindow::frameSwapped, m_window, [this] {
        ++m_frames;
        m_lastFrameMs = m_clock.elapsed();
    });
    const bool started = waitFor(
        [this] { return findSeen(m_window, QStringLiteral("homePage")) && !findSeen(m_window, QStringLiteral("initPage")); }, 60s);
    if (!started) {
        std::fprintf(stderr, "velmor-walk: the home page did not show within 60 s (view %s)\n", qPrintable(currentView(m_window)));
        return 1;
    }
    startFrameCount();
    settle();
    warnings().clear();

    if (m_options.settleRounds > 0) {
        settleBench(m_options.settleRounds);
        return 0;
    }
    // The links a tap opens outside (the user's browser), for telling that a tap did
    // something; the store's flows read them with their own.
    catchOpenedLinks();
    if (!m_options.lookTrip.isEmpty()) {
        flowLookTrip(m_options.lookTrip);
        walkAdministratorPages();
        return finish();
    }
    if (!m_options.namedFlows.isEmpty()) {
        runNamedFlows();
        return finish();
    }
    if (m_options.flows)
        flowConnect(m_options.tunnelMode);
    if (m_options.flowGroups.contains(QLatin1String("account")))
        flowsAccount();

    if (m_options.flowsOnly)
        return finish();
    if (m_options.signedOut) {
        // The pages a signed-out user meets: signed out by the account menu's entry first.
        const bool tapped = tapMenuEntry(QStringLiteral("accountMenu"), QStringLiteral("accountMenuList"), QString::fromLatin1(kSignOutEntry));
        const bool signedOut = tapped && waitFor([this] {
            return menuHasEntry(QStringLiteral("accountMenu"), QStringLiteral("accountMenuList"), QStringLiteral("menu_login"));
        }, 10s);
        check(QStringLiteral("accountMenu/") + m_options.look + QStringLiteral("/en/signed-out"), signedOut,
              tapped ? QStringLiteral("the account menu offers no sign-in after signing out") : QStringLiteral("no sign-out entry to tap"));
        if (!signedOut)
            return finish();
        dismissDialogs(QStringLiteral("accountMenu"), QStringLiteral("en"));
        warnings().clear();
    }
    if (m_options.checkout)
        flowCheckout();
    walkPages(QStringLiteral("en"), true);
    if (chooseLanguage(QStringLiteral("zh_hans"))) {
        walkPages(QStringLiteral("zh_hans"), true);
        if (m_options.roundTrip && chooseLanguage(QStringLiteral("en"))) {
            // The menus' dialogs and the home bar too: what the switch left behind shows there.
            walkPages(QStringLiteral("en-again"), true);
            compareRoundTrip();
            walkMenus(QStringLiteral("en-again"), [](const QString& entry) { return entry == QLatin1String(kSignOutEntry); });
        }
    }
    return finish();
}

namespace {

std::optional<Options> parse(const QStringList& arguments)
{
    Options options;
    for (const QString& argument : arguments.mid(1)) {
        const auto valueOf = [&argument](const char* name) -> std::optional<QString> {
            const QString prefix = QString::fromLatin1(name) + QLatin1Char('=');
            return argument.startsWith(prefix) ? std::optional<QString>(argument.mid(prefix.size())) : std::nullopt;
        };
        if (const auto look = valueOf("--look"))
            options.look = *look;
        else if (const auto run = valueOf("--run"))
            options.run = *run;
        else if (const auto report = valueOf("--report"))
            options.reportFolder = *report;
        else if (const auto keys = valueOf("--keys"))
            options.keyTables << *keys;
        else if (const auto icons = valueOf("--icons"))
            options.iconTable = *icons;
        else if (const auto asked = valueOf("--asked-icons"))
            options.askedIcons = *asked;
        else if (const auto open = valueOf("--open-faults"))
            options.openFaults = *open;
        else if (const auto allowed = valueOf("--allowed"))
            options.allowed = *allowed;
        else if (const auto views = valueOf("--views"))
            options.views = *views;
        else if (argument == QLatin1String("--signed-out"))
            options.signedOut = true;
        else if (const auto user = valueOf("--user"))
            options.user = *user;
        else if (argument == QLatin1String("--checkout"))
            options.checkout = true;
        else if (argument == QLatin1String("--no-round-trip"))
            options.roundTrip = false;
        else if (argument == QLatin1String("--flows"))
            options.flows = true;
        else if (argument == QLatin1String("--flows-only"))
            options.flows = options.flowsOnly = true;
        else if (const auto other = valueOf("--look-trip"))
            options.lookTrip = *other;
        else if (const auto group = valueOf("--flows-only")) {
            options.flowsOnly = true;
            options.flowGroups << *group;
        }
        else if (const auto mode = valueOf("--tunnel"))
            options.tunnelMode = *mode;
        else if (const auto only = valueOf("--only"))
            options.only << *only;
        else if (const auto flow = valueOf("--flow"))
            options.namedFlows << *flow, options.flowsOnly = true;
        else if (const auto helperState = valueOf("--helper-state"))
            options.helperState = *helperState;
        else if (const auto offered = valueOf("--offered-update"))
            options.offeredUpdate = *offered;
        else if (const auto rounds = valueOf("--settle-rounds"))
            options.settleRounds = rounds->toInt();
        else
            return std::nullopt;
    }
    if (options.run.isEmpty())
        options.run = options.look;
    if (options.look.isEmpty() || options.reportFolder.isEmpty() || options.keyTables.isEmpty()
        || options.iconTable.isEmpty() || options.askedIcons.isEmpty() || options.openFaults.isEmpty() || options.allowed.isEmpty())
        return std::nullopt;
    return options;
}

} // namespace

} // namespace velmor::walk

int main(int argc, char** argv)
{
    ::umask(077);
    qInstallMessageHandler(velmor::walk::onMessage);
    velmor::platform::prepareWebEngine();
    // The app's own arguments are none: the walk's options are its own.
    int appArgc = 1;
    QApplication application(appArgc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setOrganizationName(QStringLiteral("Velmor"));
    QApplication::setApplicationName(QStringLiteral("VelmorVPN"));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<velmor::walk::Options> options = velmor::walk::parse(arguments);
    if (!options) {
        std::fprintf(stderr, "usage: velmor-walk --look=<name> --report=<folder> --keys=<json>... --icons=<tsv> --asked-icons=<file> "
                             "--open-faults=<file> --allowed=<file> [--only=<page>...] [--flows | --flows-only] "
                             "[--tunnel=helper|packet-tunnel] [--look-trip=<other look>] [--settle-rounds=<n>] "
                             "[--flow=update|purchase|signout-pending... [--helper-state=<file>] [--offered-update=<version>]] "
                             "[--views=<file>] [--user=<kind>] [--signed-out] [--checkout] [--no-round-trip]\n");
        return 2;
    }
    velmor::walk::Tables tables;
    QString problem;
    for (const QString& path : options->keyTables) {
        if (!tables.addKeyTable(path, &problem))
            break;
    }
    if (problem.isEmpty())
        tables.readIconTable(options->iconTable, &problem);
    if (problem.isEmpty())
        tables.readAskedIcons(options->askedIcons, &problem);
    if (!problem.isEmpty() || !QDir().mkpath(options->reportFolder)) {
        std::fprintf(stderr, "velmor-walk: %s\n", qPrintable(problem.isEmpty() ? options->reportFolder : problem));
        return 2;
    }
    velmor::runner::quitOnTerminationSignals();

    static auto* engine = new velmor::engine::Engine;
    static auto* loader = new velmor::engine::ModuleLoader;
    if (const int status = velmor::runner::startApp(*engine, *loader, velmor::engine::ModuleLoader::defaultModulePath(),
                                                    appArgc, argv);
        status != 0)
        return status;
    auto* links = dynamic_cast<velmor::platform::AppLinksPlugin*>(
        engine->registry().plugin<velmor::engine::plugins::AppLinks>());
    if (!links) {
        std::fprintf(stderr, "velmor-walk: the runner has no links plugin\n");
        return 2;
    }
    int status = 1;
    velmor::walk::Walk walk(*options, std::move(tables), links);
    QTimer::singleShot(0, [&] {
        status = walk.run();
        QApplication::exit(0);
    });
    QApplication::exec();
    velmor::runner::stopTunnelAtQuit(velmor::runner::VPNPlugin::shared());
    std::fflush(nullptr);
    // As the runner does: no teardown of the app's objects under their threads.
    std::_Exit(status);
}

#include "walk_main.moc"
