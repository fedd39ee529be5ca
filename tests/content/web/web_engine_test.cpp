// The platform's web view over the real browser engine, offscreen, on the loopback site,
// driven through the browser page's state with its real rules: loading, back and forward,
// a mail link handed to the system, and links to a local file or a script refused. Exits 77
// saying why when the engine cannot start on this machine.
#include "app/content/screens/web/web_page_state.h"
#include "platform/web_engine_setup.h"
#include "platform/web_view_plugin.h"
#include "standins/service/loopback_site.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;

// Waits on the event loop until `done` holds, for at most `bound`.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = 30s)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > bound.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

QCoro::Task<bool> recordOpening(QStringList* opened, QString address)
{
    opened->append(address);
    co_return true;
}

// Every title the view reports, in order, taken as it reports each: a title a page shows
// only for a moment is kept too.
class TitleLog : public QObject {
    Q_OBJECT
public:
    explicit TitleLog(QQuickItem* view)
        : m_view(view)
    {
        const QMetaObject* meta = view->metaObject();
        const QMetaMethod changed = meta->property(meta->indexOfProperty("title")).notifySignal();
        QObject::connect(view, changed, this, metaObject()->method(metaObject()->indexOfSlot("record()")));
        record();
    }
    [[nodiscard]] const QStringList& titles() const { return m_titles; }

public slots:
    void record()
    {
        const QString now = m_view->property("title").toString();
        if (m_titles.isEmpty() || m_titles.last() != now)
            m_titles << now;
    }

private:
    QQuickItem* m_view;
    QStringList m_titles;
};

// A window with an item to host the view, in a QML engine of its own.
class Stage {
public:
    Stage()
    {
        m_engine.loadData(R"(import QtQuick
import QtQuick.Window
Window { width: 800; height: 600; visible: true; Item { objectName: "host"; anchors.fill: parent } })");
        if (!m_engine.rootObjects().isEmpty())
            host = m_engine.rootObjects().first()->findChild<QQuickItem*>(QStringLiteral("host"));
    }
    QQuickItem* host = nullptr;

private:
    QQmlApplicationEngine m_engine;
};

class Browser {
public:
    explicit Browser(const QString& initUrl)
    {
        WebPageState::Dependencies dependencies;
        dependencies.provider = &m_provider;
        dependencies.openExternal = [this](QString address) { return recordOpening(&opened, std::move(address)); };
        state = std::make_unique<WebPageState>(NavigationContext(), initUrl, std::move(dependencies));
        if (m_stage.host)
            state->attachView(m_stage.host);
        view = m_stage.host ? m_stage.host->findChild<QQuickItem*>(QStringLiteral("velmorWebView")) : nullptr;
        if (view)
            m_titles = std::make_unique<TitleLog>(view);
    }

    [[nodiscard]] QString title() const { return view ? view->property("title").toString() : QString(); }
    [[nodiscard]] QString url() const { return view ? view->property("url").toUrl().toString() : QString(); }
    [[nodiscard]] QStringList titles() const { return m_titles ? m_titles->titles() : QStringList(); }
    [[nodiscard]] bool loading() const { return view && view->property("loading").toBool(); }
    // Waits for the page with that title, loaded and drawn. The end of a load comes before the
    // page's first frame, and the engine drops mouse input to the page until that frame is
    // drawn: two animation frames of the page itself say it has been.
    bool showsTitle(const QString& expected, std::chrono::milliseconds bound = 30s)
    {
        if (!waitFor([&] { return !loading() && title() == expected; }, bound))
            return false;
        const QString drawn = QStringLiteral("drawn:") + expected;
        QMetaObject::invokeMethod(
            view, "runJavaScript",
            Q_ARG(QString, QStringLiteral("requestAnimationFrame(function(){requestAnimationFrame(function(){"
                                          "document.title=%1;});})")
                               .arg(quoted(drawn))));
        if (!waitFor([&] { return title() == drawn; }, bound))
            return false;
        QMetaObject::invokeMethod(view, "runJavaScript",
                                  Q_ARG(QString, QStringLiteral("document.title=%1").arg(quoted(expected))));
        return waitFor([&] { return title() == expected; }, bound);
    }
    // A click of the mouse on the link, as a user's: the engine treats what scripts start
    // without a user's gesture differently (history entries, outside schemes). The link's
    // place comes back through the page's title.
    bool clickLink(const char* id)
    {
        const QString before = title();
        QMetaObject::invokeMethod(
            view, "runJavaScript",
            Q_ARG(QString, QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                                          "document.title='at:'+Math.round(r.left+r.width/2)+','+Math.round(r.top+r.height/2);})()")
                               .arg(QString::fromLatin1(id))));
        if (!waitFor([&] { return title().startsWith(QLatin1String("at:")); }))
            return false;
        const QStringList at = title().mid(3).split(QLatin1Char(','));
        const QPointF inView(at.value(0).toDouble(), at.value(1).toDouble());
        QMetaObject::invokeMethod(view, "runJavaScript",
                                  Q_ARG(QString, QStringLiteral("document.title=%1").arg(quoted(before))));
        if (!waitFor([&] { return title() == before; }))
            return false;
        const QPoint point = view->mapToScene(inView).toPoint();
        QTest::mouseClick(view->window(), Qt::LeftButton, Qt::NoModifier, point);
        return true;
    }
    static QString quoted(const QString& text)
    {
        return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QLatin1String("\\'")) + QLatin1Char('\'');
    }

    std::unique_ptr<WebPageState> state;
    QQuickItem* view = nullptr;
    QStringList opened;

private:
    Stage m_stage;
    platform::QuickWebViewProvider m_provider;
    std::unique_ptr<TitleLog> m_titles;
};

QString g_site;

QString siteUrl(const char* path)
{
    return g_site + QString::fromLatin1(path);
}

const QString kFirst = QString::fromLatin1(standins::LoopbackSite::kFirstTitle);
const QString kSecond = QString::fromLatin1(standins::LoopbackSite::kSecondTitle);

TEST(WebEngineView, LoadsTheSiteAndGoesBackAndForward)
{
    Browser browser(siteUrl("/"));
    ASSERT_TRUE(browser.showsTitle(kFirst)) << browser.title().toStdString();
    EXPECT_FALSE(browser.state->canGoBack());
    EXPECT_FALSE(QQmlProperty::read(browser.view, QStringLiteral("settings.localContentCanAccessFileUrls")).toBool());
    EXPECT_FALSE(QQmlProperty::read(browser.view, QStringLiteral("settings.localContentCanAccessRemoteUrls")).toBool());

    ASSERT_TRUE(browser.clickLink("second"));
    ASSERT_TRUE(browser.showsTitle(kSecond));
    ASSERT_TRUE(waitFor([&] { return browser.state->canGoBack(); }));
    EXPECT_FALSE(browser.state->canGoForward());

    browser.state->goBack();
    ASSERT_TRUE(browser.showsTitle(kFirst));
    ASSERT_TRUE(waitFor([&] { return browser.state->canGoForward(); }));
    EXPECT_FALSE(browser.state->canGoBack());

    browser.state->goForward();
    ASSERT_TRUE(browser.showsTitle(kSecond));
    ASSERT_TRUE(waitFor([&] { return browser.state->canGoBack() && !browser.state->canGoForward(); }));
}

TEST(WebEngineView, TypedWordsLoadTheSearchPageAndTypedScriptsRun)
{
    Browser browser(siteUrl("/"));
    ASSERT_TRUE(browser.showsTitle(kFirst));
    // The search page of these tests is the site's own.
    browser.state->loadAddress(siteUrl("/search?q=") + QStringLiteral("two%20words"));
    ASSERT_TRUE(browser.showsTitle(QStringLiteral("Search: two words")));
    // The script's value is a text, so the engine then replaces the page with that text, and
    // the title with the page's address: the script's title shows only for a moment.
    browser.state->loadAddress(QStringLiteral("javascript:document.title='typed ran'"));
    EXPECT_TRUE(waitFor([&] { return browser.titles().contains(QStringLiteral("typed ran")); }))
        << "an address typed into the page is the view's to load; titles: "
        << browser.titles().join(u'|').toStdString();
    EXPECT_TRUE(browser.opened.isEmpty());
}

TEST(WebEngineView, AMailLinkGoesToTheSystemAndThePageStays)
{
    Browser browser(siteUrl("/"));
    ASSERT_TRUE(browser.showsTitle(kFirst));
    ASSERT_TRUE(browser.clickLink("mail"));
    ASSERT_TRUE(waitFor([&] { return !browser.opened.isEmpty(); }));
    EXPECT_EQ(browser.opened, QStringList{QStringLiteral("mailto:someone@example.com")});
    EXPECT_EQ(browser.url(), siteUrl("/"));
}

TEST(WebEngineView, LinksToALocalFileOrAScriptAreRefused)
{
    Browser browser(siteUrl("/"));
    ASSERT_TRUE(browser.showsTitle(kFirst));
    ASSERT_TRUE(browser.clickLink("file"));
    ASSERT_TRUE(browser.clickLink("script"));
    // A later navigation: whatever the two links did would have happened before it.
    ASSERT_TRUE(browser.clickLink("second"));
    ASSERT_TRUE(browser.showsTitle(kSecond));
    EXPECT_FALSE(browser.titles().contains(QStringLiteral("script ran"))) << browser.titles().join(u'|').toStdString();
    browser.state->goBack();
    ASSERT_TRUE(browser.showsTitle(kFirst));
    EXPECT_EQ(browser.url(), siteUrl("/")) << "no file page in the history";
    EXPECT_FALSE(browser.state->canGoBack());
    EXPECT_TRUE(browser.opened.isEmpty());
}

// Whether the engine starts and shows a page here; why not, when it does not.
std::optional<QString> engineProblem()
{
    Browser browser(siteUrl("/"));
    if (!browser.view)
        return QStringLiteral("no web view could be made (is the QtWebEngine QML module installed?)");
    if (!browser.showsTitle(kFirst, 60s))
        return QStringLiteral("the engine did not show the loopback page within 60 s (title \"%1\")").arg(browser.title());
    return std::nullopt;
}

} // namespace
} // namespace velmor::app

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The engine's sandbox refuses to run as root; there is no GPU to draw with.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (::geteuid() == 0)
        flags += " --no-sandbox";
    flags += " --disable-gpu";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    velmor::platform::prepareWebEngine();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);

    velmor::standins::LoopbackSite site;
    if (site.listen() < 0) {
        std::fprintf(stderr, "skipped: the loopback site cannot listen\n");
        return 77;
    }
    velmor::app::g_site = QString::fromStdString(site.baseUrl());
    if (const std::optional<QString> problem = velmor::app::engineProblem()) {
        std::fprintf(stderr, "skipped: %s\n", qPrintable(*problem));
        return 77;
    }
    return RUN_ALL_TESTS();
}

#include "web_engine_test.moc"
