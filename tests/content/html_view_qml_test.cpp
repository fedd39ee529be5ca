// HtmlContentView as QML, offscreen: what it draws of a body and where its link taps go.
#include "app/shell/html/cached_image.h"
#include "app/shell/html/html_content.h"
#include "app/shell/html/html_model.h"
#include "app/shell/style/brand_style.h"
#include "platform/disk_image_cache.h"
#include "standins/service/content_proxy_endpoints.h"
#include "tests/shell/fake_url_launcher.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/run_task.h"
#include "tests/support/service/standin_harness.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace velmor::app::testing {
namespace {

// Every item of that name under `item`, shown or not.
int made(QQuickItem* item, const char* name)
{
    if (!item)
        return 0;
    int count = item->objectName() == QLatin1String(name) ? 1 : 0;
    for (QQuickItem* child : item->childItems())
        count += made(child, name);
    return count;
}

QString numberedText(const QString& piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece.arg(i);
    return text;
}

void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& into)
{
    if (!item)
        return;
    if (item->objectName() == name && item->isVisible())
        into.append(item);
    for (QQuickItem* child : item->childItems())
        collect(child, name, into);
}

class HtmlView : public AppRouterTest {
protected:
    HtmlView()
    {
        openGate();
        router().go(QStringLiteral("/"));
        shellSeams().fillPlaceholders = [](const QString& text, const PlaceholderValues& args) {
            return fillPlaceholders(text, PlaceholderValues{{"uid", "42"}}, args);
        };
        m_analytics->events.clear();
        m_engine.addImportPath(QStringLiteral("qrc:/"));
    }

    // A view of `html` 300 pixels wide in a window of its own; `betweenFrames`: objects
    // made asynchronously are made between the window's frames, as in the app.
    QQuickItem* show(const QString& html, bool betweenFrames = false)
    {
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(300, 600);
        m_engine.setIncubationController(betweenFrames ? m_window->incubationController() : nullptr);
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport Velmor.App\nHtmlContentView { width: 300 }", QUrl());
        auto* view = qobject_cast<QQuickItem*>(component.create());
        EXPECT_NE(view, nullptr) << component.errorString().toStdString();
        if (!view)
            return nullptr;
        view->setParentItem(m_window->contentItem());
        view->setProperty("html", html);
        m_window->show();
        layOut();
        return view;
    }

    // A page 300 x 600 that scrolls, in a window of its own: a block 100 high, then `view`
    // (an item with the id "view", which the page's "view" property names). Null when the
    // page could not be made.
    QQuickItem* scrollingPage(const char* view, bool betweenFrames = false)
    {
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(300, 600);
        m_engine.setIncubationController(betweenFrames ? m_window->incubationController() : nullptr);
        QQmlComponent component(&m_engine);
        component.setData(QByteArray("import QtQuick\nimport Velmor.App\n"
                                     "Flickable { width: 300; height: 600; contentHeight: column.height\n"
                                     "  property alias view: view\n"
                                     "  Column { id: column; width: 300\n"
                                     "    Rectangle { width: 300; height: 100 }\n    ")
                              + view + " } }",
                          QUrl());
        auto* page = qobject_cast<QQuickItem*>(component.create());
        EXPECT_NE(page, nullptr) << component.errorString().toStdString();
        if (page)
            page->setParentItem(m_window->contentItem());
        return page;
    }

    // Positioners lay out when the window polishes its items before a frame.
    void layOut()
    {
        settle();
        for (int i = 0; i < 5; ++i) {
            m_window->grabWindow();
            settle();
        }
    }

    QList<QQuickItem*> items(QQuickItem* view, const char* name)
    {
        QList<QQuickItem*> found;
        collect(view, QString::fromLatin1(name), found);
        return found;
    }

    void tap(QQuickItem* view, const QString& link)
    {
        const auto texts = items(view, "htmlText");
        ASSERT_FALSE(texts.isEmpty());
        QMetaObject::invokeMethod(texts.first(), "linkActivated", Q_ARG(QString, link));
        settle();
    }

    LauncherEnvironment m_platform;
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

TEST_F(HtmlView, ALinkTapOpensTheFilledLinkAndLogsIt)
{
    QQuickItem* view = show(QStringLiteral("<p><a href=\"https://help.test/u/{{uid}}\">help</a></p>"));
    ASSERT_NE(view, nullptr);
    const auto texts = items(view, "htmlText");
    ASSERT_EQ(texts.size(), 1);
    const QString rich = texts.first()->property("text").toString();
    ASSERT_TRUE(rich.contains(QStringLiteral("href=\"https://help.test/u/{{uid}}\"")));

    tap(view, QStringLiteral("https://help.test/u/{{uid}}"));
    EXPECT_EQ(m_platform.launcher->launched, QStringList{QStringLiteral("https://help.test/u/42")});
    ASSERT_EQ(m_analytics->events.size(), 1u);
    EXPECT_EQ(m_analytics->events[0].name, "launch_url");
    EXPECT_EQ(m_analytics->events[0].text("url"), "https://help.test/u/42");
}

TEST_F(HtmlView, FileJavascriptDataAndEmptyLinksOpenNothing)
{
    QQuickItem* view = show(QStringLiteral("<p><a href=\"file:///etc/passwd\">x</a></p>"));
    ASSERT_NE(view, nullptr);
    for (const char* link : {"file:///etc/passwd", "JavaScript:alert(1)", "data:text/html,<b>x</b>", "", "  "})
        tap(view, QString::fromLatin1(link));
    EXPECT_TRUE(m_platform.launcher->launched.isEmpty());
    EXPECT_TRUE(m_analytics->events.empty());
}

TEST_F(HtmlView, ImagesWithoutSourceAndHiddenElementsLeaveNoGap)
{
    QQuickItem* plain = show(QStringLiteral("<p>one line</p>"));
    ASSERT_NE(plain, nullptr);
    const double plainHeight = plain->height();
    EXPECT_GT(plainHeight, 0);

    QQuickItem* withGaps = show(QStringLiteral("<p>one <img> <img src=\"\">line</p><div class=\"d-none\">gone</div>"));
    ASSERT_NE(withGaps, nullptr);
    EXPECT_TRUE(items(withGaps, "htmlImage").isEmpty());
    EXPECT_EQ(withGaps->height(), plainHeight);
    EXPECT_EQ(items(withGaps, "htmlText").size(), 1);
}

TEST_F(HtmlView, TheBodyFollowsTheOverrides)
{
    QQuickItem* view = show(QStringLiteral("<p>x</p>"));
    ASSERT_NE(view, nullptr);
    const double before = view->height();
    view->setProperty("styleOverrides", QVariantMap{{QStringLiteral("body"), QStringLiteral("font-size: 30px")},
                                                    {QStringLiteral("p"), QStringLiteral("margin: 0")}});
    layOut();
    const auto texts = items(view, "htmlText");
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts.first()->property("font").value<QFont>().pixelSize(), 30);
    EXPECT_NE(view->height(), before);
}

TEST_F(HtmlView, TheBodyTextFollowsTheCurrentBrandStyle)
{
    setCurrentBrandStyle(std::make_unique<ZorvaneStyle>());
    QQuickItem* dark = show(QStringLiteral("<p>x</p>"));
    ASSERT_NE(dark, nullptr);
    EXPECT_EQ(items(dark, "htmlText").first()->property("color").value<QColor>(), QColor(Qt::white));
    setCurrentBrandStyle(std::make_unique<BrelloStyle>());
    QQuickItem* light = show(QStringLiteral("<p>x</p>"));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(items(light, "htmlText").first()->property("color").value<QColor>(), QColor(Qt::black));
    resetBrandStyleForTesting();
}

// The stand-in's content proxy on loopback, with the HTML view's pictures going through a
// disk cache of the test's own while it lives.
class PictureService {
public:
    PictureService() { setContentImageCache(&m_cache); }
    ~PictureService() { setContentImageCache(nullptr); }
    PictureService(const PictureService&) = delete;
    PictureService& operator=(const PictureService&) = delete;

    [[nodiscard]] QString url(const char* kind, const char* name, int width, int height) const
    {
        return m_harness.baseUrl(m_port)
            + QString::fromStdString(standins::ContentProxyEndpoints::pathOf(kind, name, width, height));
    }

private:
    test::StandinHarness m_harness;
    int m_port = m_harness.listen();
    QTemporaryDir m_folder;
    platform::DiskImageCache m_cache{m_folder.path()};
};

// A network picture sent in pieces without a length: the turning ring while it arrives,
// then the picture at its own size; a missing picture draws nothing.
TEST_F(HtmlView, AChunkedPictureShowsTheIndeterminateRingThenThePicture)
{
    PictureService service;
    const QString slow = service.url("slow", "view", 40, 30);
    const QString missing = service.url("missing", "view", 40, 30);

    QQuickItem* view = show(QStringLiteral("<p>a <img src=\"%1\"> b <img src=\"%2\"></p>").arg(slow, missing));
    ASSERT_NE(view, nullptr);
    bool sawTurningRing = false;
    const auto pictureShown = [&] {
        for (QQuickItem* ring : items(view, "htmlImageRing"))
            sawTurningRing = sawTurningRing || ring->property("indeterminate").toBool();
        return !items(view, "htmlCachedImage").isEmpty();
    };
    ASSERT_TRUE(processEventsUntil(pictureShown));
    EXPECT_TRUE(sawTurningRing);
    ASSERT_TRUE(processEventsUntil([&] { return items(view, "htmlImageRing").isEmpty(); }));
    layOut();
    const auto pictures = items(view, "htmlCachedImage");
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures.first()->property("source").toString(), slow);
    EXPECT_EQ(QSizeF(pictures.first()->width(), pictures.first()->height()), QSizeF(40, 30));
    // The missing picture's piece takes no room.
    const auto pieces = items(view, "htmlImage");
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces.last()->width(), 0);
}

TEST_F(HtmlView, PicturesOfOneLineSitOnItsBottom)
{
    PictureService service;
    QQuickItem* view = show(QStringLiteral("<p>line <img src=\"%1\"> <img src=\"%2\"></p>")
                                .arg(service.url("plain", "tall", 40, 60), service.url("plain", "short", 40, 12)));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(processEventsUntil([&] {
        const auto shown = items(view, "htmlCachedImage");
        return shown.size() == 2 && shown[0]->height() > 0 && shown[1]->height() > 0;
    }));
    layOut();
    const auto pictures = items(view, "htmlCachedImage");
    ASSERT_EQ(pictures.size(), 2);
    const auto bottomOf = [](QQuickItem* item) { return item->mapToScene(QPointF(0, item->height())).y(); };
    EXPECT_EQ(pictures[0]->height(), 60);
    EXPECT_EQ(pictures[1]->height(), 12);
    EXPECT_DOUBLE_EQ(bottomOf(pictures[1]), bottomOf(pictures[0]));
    // The line's text keeps its place at the top of the line.
    const auto texts = items(view, "htmlText");
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_LT(bottomOf(texts.first()), bottomOf(pictures[0]));
}

// Pictures keep their proportions: both sizes asked for and too wide for the view, or only
// one asked for, the other follows.
TEST_F(HtmlView, PicturesKeepTheirProportions)
{
    PictureService service;
    const struct {
        const char* attributes;
        int width;
        int height;
        QSizeF shown;
    } cases[] = {
        {"width=\"800\" height=\"600\"", 800, 600, QSizeF(300, 225)},
        {"height=\"50\"", 200, 100, QSizeF(100, 50)},
        {"width=\"50\"", 200, 100, QSizeF(50, 25)},
        {"", 600, 100, QSizeF(300, 50)},
        {"", 40, 30, QSizeF(40, 30)},
    };
    for (const auto& c : cases) {
        const QString src = service.url("plain", "proportions", c.width, c.height);
        QQuickItem* view = show(QStringLiteral("<p><img src=\"%1\" %2></p>").arg(src, QString::fromLatin1(c.attributes)));
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(processEventsUntil([&] {
            const auto shown = items(view, "htmlCachedImage");
            return !shown.isEmpty() && shown.first()->height() > 0;
        }));
        layOut();
        const auto pictures = items(view, "htmlCachedImage");
        ASSERT_EQ(pictures.size(), 1);
        EXPECT_EQ(QSizeF(pictures.first()->width(), pictures.first()->height()), c.shown) << c.attributes;
    }
}

// A picture in a centred paragraph sits in its middle, and a picture inside a link opens
// the link when tapped.
TEST_F(HtmlView, PicturesFollowTheParagraphsAlignmentAndTheirLink)
{
    PictureService service;
    QQuickItem* view = show(QStringLiteral("<p class=\"text-align-center\"><a href=\"https://help.test/{{uid}}\">"
                                           "<img src=\"%1\"></a></p>")
                                .arg(service.url("plain", "centred", 40, 30)));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(processEventsUntil([&] {
        const auto shown = items(view, "htmlCachedImage");
        return !shown.isEmpty() && shown.first()->height() > 0;
    }));
    layOut();
    QQuickItem* picture = items(view, "htmlCachedImage").first();
    const QPointF centre = picture->mapToScene(QPointF(picture->width() / 2, picture->height() / 2));
    EXPECT_DOUBLE_EQ(centre.x(), 150.0);

    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
    settle();
    EXPECT_EQ(m_platform.launcher->launched, QStringList{QStringLiteral("https://help.test/42")});
}

// A table's rows are stacked, each dividing the width among its own cells.
TEST_F(HtmlView, TableRowsStackWithTheirOwnCells)
{
    QQuickItem* view = show(QStringLiteral("<table><tr>") + numberedText(QStringLiteral("<td>c%1</td>"), 5)
                            + QStringLiteral("</tr><tr><td>one</td></tr><tr><td>two</td></tr></table><p>after</p>"));
    ASSERT_NE(view, nullptr);
    const auto rows = items(view, "htmlTableRow");
    ASSERT_EQ(rows.size(), 3);
    const auto cells = items(view, "htmlTableCell");
    ASSERT_EQ(cells.size(), 7);
    QList<double> tops;
    for (QQuickItem* row : rows)
        tops.append(row->mapToItem(view, QPointF(0, 0)).y());
    std::sort(tops.begin(), tops.end());
    for (qsizetype r = 1; r < tops.size(); ++r)
        EXPECT_GT(tops[r], tops[r - 1]) << "rows are stacked";
    for (QQuickItem* cell : cells) {
        const bool alone = cell->parentItem()->childItems().size() <= 2; // the cell and its repeater
        EXPECT_DOUBLE_EQ(cell->width(), alone ? 300.0 : 60.0);
        EXPECT_GT(cell->height(), 0);
    }
    const auto texts = items(view, "htmlText");
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_GT(texts.last()->mapToItem(view, QPointF(0, 0)).y(), tops.last()) << "what follows comes below";
}

// A table of a hundred thousand cells makes the rows in and near its view only, and the
// rows further down as it scrolls to them.
TEST_F(HtmlView, ALargeTableMakesOnlyTheRowsNearItsView)
{
    QQuickItem* view = show(QStringLiteral("<table>")
                            + numberedText(QStringLiteral("<tr><td>r%1</td>") + QStringLiteral("<td>x</td>").repeated(9)
                                               + QStringLiteral("</tr>"),
                                           10000)
                            + QStringLiteral("</table>"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return made(view, "htmlTableRow") > 0; }));
    layOut();
    const auto lists = items(view, "htmlTableRows");
    ASSERT_EQ(lists.size(), 1);
    QQuickItem* list = lists.first();
    EXPECT_LE(list->height(), 600.0);
    const auto bounded = [&] {
        EXPECT_LE(made(view, "htmlTableRow"), 100);
        EXPECT_LE(made(view, "htmlText"), kMaxHtmlTableCells / 2);
    };
    bounded();
    // The last row the table shows: the one its bound of cells ends in.
    const QString lastRow = QStringLiteral(">r%1<").arg(kMaxHtmlTableCells / 10 - 1);
    const auto lastRowShown = [&] {
        for (QQuickItem* text : items(view, "htmlText")) {
            if (text->property("text").toString().contains(lastRow))
                return true;
        }
        return false;
    };
    EXPECT_FALSE(lastRowShown());

    // Scrolled down a view at a time to its end (the list learns its rows' heights on the way).
    for (int step = 0; step < 100 && !list->property("atYEnd").toBool(); ++step) {
        list->setProperty("contentY", list->property("contentY").toDouble() + list->height());
        m_window->grabWindow();
        settle();
    }
    layOut();
    EXPECT_TRUE(lastRowShown()) << "the last row the table shows is made once it is scrolled to";
    bounded();
}

// A long body in a page that scrolls makes items only for the rows in the window and near
// it, as tall as all of them; as the page scrolls to its end the rows there are made and
// those left behind go, a bounded number at any time.
TEST_F(HtmlView, ALongBodyMakesOnlyTheRowsNearTheWindowAsThePageScrolls)
{
    const int paragraphs = 3000;
    const QString html = numberedText(QStringLiteral("<p>line %1 of the text</p>"), paragraphs);
    for (const bool large : {false, true}) {
        const QString body = large ? html : html.left(kHtmlBuiltInPlace - 64);
        QQuickItem* page = scrollingPage("HtmlContentView { id: view; width: 300 }");
        ASSERT_NE(page, nullptr);
        auto* view = page->property("view").value<QQuickItem*>();
        view->setProperty("html", body);
        m_window->show();
        ASSERT_TRUE(processEventsUntil([&] { return made(view, "htmlText") > 0; }));
        layOut();
        const int shownLines = static_cast<int>(body.count(QStringLiteral("<p>")));
        const auto lineMade = [&](int line) {
            const QString wanted = QStringLiteral("line %1 of").arg(line);
            for (QQuickItem* text : items(view, "htmlText")) {
                if (text->property("text").toString().contains(wanted))
                    return true;
            }
            return false;
        };
        EXPECT_TRUE(lineMade(0)) << large;
        EXPECT_LE(made(view, "htmlText"), 100) << large;
        EXPECT_FALSE(lineMade(shownLines - 1)) << large;
        EXPECT_GT(view->implicitHeight(), shownLines * 14.0) << "as tall as all its rows";

        // Scrolled a window at a time to the end, the page settling at each step.
        double mostMade = 0;
        for (int step = 0; step < 2000 && !page->property("atYEnd").toBool(); ++step) {
            page->setProperty("contentY", page->property("contentY").toDouble() + 600);
            m_window->grabWindow();
            settle();
            mostMade = std::max<double>(mostMade, made(view, "htmlText"));
        }
        layOut();
        EXPECT_TRUE(page->property("atYEnd").toBool());
        EXPECT_TRUE(lineMade(shownLines - 1)) << "the last line is made once it is scrolled to";
        EXPECT_FALSE(lineMade(0)) << "the first is gone";
        EXPECT_LE(mostMade, 100) << large;
        // Where the last line is drawn: inside the window.
        for (QQuickItem* text : items(view, "htmlText")) {
            if (text->property("text").toString().contains(QStringLiteral("line %1 of").arg(shownLines - 1))) {
                const double y = text->mapToScene(QPointF(0, 0)).y();
                EXPECT_GE(y, 0) << large;
                EXPECT_LT(y, 600) << large;
            }
        }
        delete page;
    }
}

// Boxes nested far past the view's width (64 alerts, each with its padding on both sides)
// leave their text a third of the view, in the same place whatever the view's width, and
// their edges stay in order, the deeper ones drawn over the one at that bound.
TEST_F(HtmlView, BoxesNestedPastTheWidthLeaveTheirTextAThirdOfTheView)
{
    QString html;
    for (int i = 0; i < 64; ++i)
        html += QStringLiteral("<div class=\"alert\">");
    html += QStringLiteral("deep text");
    for (const int width : {300, 420}) {
        QQuickItem* view = show(html);
        ASSERT_NE(view, nullptr);
        view->setWidth(width);
        layOut();
        const QList<QQuickItem*> texts = items(view, "htmlText");
        ASSERT_EQ(texts.size(), 1) << width;
        EXPECT_GE(texts.front()->width(), width / 3.0 - 0.5) << width;
        const QPointF at = texts.front()->mapToItem(view, QPointF(0, 0));
        EXPECT_LE(at.x(), width / 3.0 + 0.5) << width;
        const QList<QQuickItem*> frames = items(view, "htmlFrames");
        ASSERT_EQ(frames.size(), 1);
        double before = -1;
        for (const QVariant& frame : frames.front()->property("frames").toList()) {
            const double left = frame.toMap().value(QStringLiteral("left")).toDouble();
            EXPECT_GE(left, before);
            EXPECT_LE(left, width / 3.0);
            before = left;
        }
        delete view;
    }
}

// A megabyte of plain text (a question's title or a message with no markup) in a page that
// scrolls: only the parts on and near the window are made, and they follow as the page is
// scrolled a window at a time to its end.
TEST_F(HtmlView, ALongPlainTextMakesOnlyThePartsNearTheWindowAsThePageScrolls)
{
    const int lines = 50000;
    const QString text = numberedText(QStringLiteral("line %1 of the text\n"), lines);
    QQuickItem* page = scrollingPage("PlainTextView { id: view; width: 300; font.pixelSize: 14 }", true);
    ASSERT_NE(page, nullptr);
    auto* view = page->property("view").value<QQuickItem*>();
    view->setProperty("text", text);
    m_window->show();
    const auto lineMade = [&](int line) {
        const QString wanted = QStringLiteral("line %1 of").arg(line);
        for (QQuickItem* part : items(view, "plainTextPart")) {
            if (part->property("text").toString().contains(wanted))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(processEventsUntil([&] { return lineMade(0); }));
    layOut();
    const int parts = view->property("parts").toList().size();
    EXPECT_GT(parts, 200);
    EXPECT_LE(made(view, "plainTextPart"), 6);
    EXPECT_GT(view->implicitHeight(), lines * 14.0) << "as tall as all its parts";

    int mostMade = 0;
    for (int step = 0; step < 5000 && !page->property("atYEnd").toBool(); ++step) {
        page->setProperty("contentY", page->property("contentY").toDouble() + 600);
        m_window->grabWindow();
        settle();
        mostMade = std::max(mostMade, made(view, "plainTextPart"));
    }
    layOut();
    EXPECT_TRUE(page->property("atYEnd").toBool());
    // Made between frames, as the window draws them.
    EXPECT_TRUE(processEventsUntil([&] {
        m_window->grabWindow();
        return lineMade(lines - 1);
    })) << "the last line is made once it is scrolled to";
    EXPECT_FALSE(lineMade(0)) << "the first is gone";
    EXPECT_LE(mostMade, 6);
    delete page;
}

// A box's background and border are drawn around its rows however they are split: the
// first row draws its top edge, the last its bottom edge, the rows between their sides.
TEST_F(HtmlView, ABoxDrawsItsBackgroundAroundItsRows)
{
    QQuickItem* view = show(QStringLiteral("<p>before</p><div class=\"alert\"><p>one</p><p>two</p></div><p>after</p>"));
    ASSERT_NE(view, nullptr);
    const auto texts = items(view, "htmlText");
    ASSERT_EQ(texts.size(), 4);
    QList<double> tops;
    for (QQuickItem* text : texts)
        tops.append(text->mapToItem(view, QPointF(0, 0)).y());
    std::sort(tops.begin(), tops.end());
    // The alert's padding of 16 pixels stands between its text and what is around it.
    for (qsizetype i = 1; i < tops.size(); ++i)
        EXPECT_GT(tops[i], tops[i - 1]);
    QImage shot = m_window->grabWindow();
    ASSERT_FALSE(shot.isNull());
    const QColor light = htmlStyleColorsFor(currentBrandStyle()).primaryLight;
    // Inside the alert, left of its text: its background; outside it: none.
    const int inside = static_cast<int>((tops[1] + tops[2]) / 2);
    EXPECT_EQ(shot.pixelColor(8, inside).rgb(), light.rgb());
    EXPECT_NE(shot.pixelColor(8, static_cast<int>(tops[0]) + 2).rgb(), light.rgb());
}

// A picture is kept at the size it is drawn at, not its own: in a logo's box, or a run's
// width; it still lays out and fits by its own size.
TEST_F(HtmlView, PicturesAreKeptAtTheSizeTheyAreDrawnAt)
{
    PictureService service;
    const QString big = service.url("plain", "big", 1200, 1000);
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(300, 600);
    QQmlComponent component(&m_engine);
    component.setData("import QtQuick\nimport Velmor.Content\nCachedImage { width: 50; height: 40; fit: \"contain\" }",
                      QUrl());
    std::unique_ptr<QQuickItem> logo(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(logo, nullptr) << component.errorString().toStdString();
    logo->setParentItem(m_window->contentItem());
    const qint64 before = CachedImage::heldBytes();
    logo->setProperty("source", big);
    auto* image = qobject_cast<CachedImage*>(logo.get());
    ASSERT_TRUE(processEventsUntil([&] { return image->status() == CachedImage::Status::Ready; }));
    const qreal ratio = m_window->effectiveDevicePixelRatio();
    EXPECT_LE(image->heldSize().width(), qCeil(50 * ratio));
    EXPECT_LE(image->heldSize().height(), qCeil(40 * ratio));
    EXPECT_EQ(QSizeF(image->implicitWidth(), image->implicitHeight()), QSizeF(1200, 1000));
    EXPECT_LE(CachedImage::heldBytes() - before, 4 * qCeil(50 * ratio) * qCeil(40 * ratio));
    logo.reset();
    EXPECT_EQ(CachedImage::heldBytes(), before) << "what an item held goes with it";

    // In a run: at most the run's width, drawn at that width.
    QQuickItem* view = show(QStringLiteral("<p><img src=\"%1\"></p>").arg(big));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(processEventsUntil([&] {
        const auto shown = items(view, "htmlCachedImage");
        return !shown.isEmpty() && shown.first()->height() > 0;
    }));
    auto* inRun = qobject_cast<CachedImage*>(items(view, "htmlCachedImage").first());
    ASSERT_NE(inRun, nullptr);
    EXPECT_EQ(QSizeF(inRun->width(), inRun->height()), QSizeF(300, 250));
    EXPECT_LE(inRun->heldSize().width(), qCeil(300 * ratio));
}

// Where a picture is kept within its bound and within what is left of the bound over all
// pictures held.
TEST(CachedImageKept, FollowsTheBoundAndWhatIsLeftOfTheWhole)
{
    const struct {
        QSize natural;
        QSizeF bound;
        qint64 room;
        QSize kept;
    } cases[] = {
        {QSize(4096, 4096), QSizeF(50, 40), CachedImage::kMaxHeldBytes, QSize(40, 40)},
        {QSize(400, 100), QSizeF(300, 0), CachedImage::kMaxHeldBytes, QSize(300, 75)},
        {QSize(40, 30), QSizeF(300, 200), CachedImage::kMaxHeldBytes, QSize(40, 30)},
        {QSize(40, 30), QSizeF(), CachedImage::kMaxHeldBytes, QSize(40, 30)},
        {QSize(1000, 1000), QSizeF(), 4 * 100 * 100, QSize(100, 100)},
        {QSize(1000, 1000), QSizeF(), 0, QSize()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CachedImage::keptSize(c.natural, c.bound, c.room), c.kept) << c.natural.width() << "x" << c.natural.height();
}

TEST(CachedImageShare, IsIndeterminateUnlessTheTotalIsKnownAndNotBelowWhatArrived)
{
    EXPECT_DOUBLE_EQ(CachedImage::shareOf(25, 100), 0.25);
    EXPECT_DOUBLE_EQ(CachedImage::shareOf(100, 100), 1.0);
    for (const auto& [received, total] : {std::pair<qint64, qint64>{10, -1}, {10, 0}, {120, 100}})
        EXPECT_LT(CachedImage::shareOf(received, total), 0) << received << "/" << total;
}

TEST(CachedImageFit, PlacesThePictureInItsBoxByTheFitName)
{
    // A 200 x 100 picture in a 100 x 100 box.
    const QSizeF picture(200, 100);
    const QSizeF box(100, 100);
    const struct {
        const char* fit;
        QRectF drawn;
    } cases[] = {
        {"fill", QRectF(0, 0, 100, 100)},      {"contain", QRectF(0, 25, 100, 50)},  {"cover", QRectF(-50, 0, 200, 100)},
        {"fitWidth", QRectF(0, 25, 100, 50)},  {"fitHeight", QRectF(-50, 0, 200, 100)}, {"none", QRectF(-50, 0, 200, 100)},
        {"scaleDown", QRectF(0, 25, 100, 50)}, {"Cover", QRectF(0, 0, 100, 100)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CachedImage::fittedRect(QString::fromLatin1(c.fit), picture, box), c.drawn) << c.fit;
    // A small picture: scaled down never grows it, none keeps it, contain grows it.
    const QSizeF small(20, 10);
    EXPECT_EQ(CachedImage::fittedRect(QStringLiteral("scaleDown"), small, box), QRectF(40, 45, 20, 10));
    EXPECT_EQ(CachedImage::fittedRect(QStringLiteral("none"), small, box), QRectF(40, 45, 20, 10));
    EXPECT_EQ(CachedImage::fittedRect(QStringLiteral("contain"), small, box), QRectF(0, 25, 100, 50));
}

} // namespace
} // namespace velmor::app::testing
