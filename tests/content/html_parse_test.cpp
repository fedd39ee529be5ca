// Server HTML under the readers' bounds: within them a text is parsed as it stands; past
// them the parser never holds more than a few levels over the bound, never copies inline
// elements at every text, and every text still reads.
#include "app/foundation/text/html_parse.h"
#include "app/foundation/text/html_text.h"
#include "app/shell/html/html_content.h"
#include "app/shell/html/html_model.h"
#include "app/shell/style/brand_style.h"

#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using namespace velmor::app;

namespace {

QString repeated(const QString& piece, int times)
{
    QString text;
    text.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Each piece with its number in place of %1.
QString numbered(const QString& piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece.arg(i);
    return text;
}

struct TreeSize {
    int depth = 0;
    int elements = 0;
};

TreeSize treeSize(const GumboNode* root)
{
    TreeSize size;
    std::vector<std::pair<const GumboNode*, int>> pending{{root, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        size.depth = std::max(size.depth, depth);
        ++size.elements;
        const GumboVector& children = node->v.element.children;
        for (unsigned int i = 0; i < children.length; ++i)
            pending.emplace_back(static_cast<const GumboNode*>(children.data[i]), depth + 1);
    }
    return size;
}

} // namespace

// Texts within the bound reach the parser unchanged, whatever their markup hides in
// attributes, comments and raw text.
TEST(HtmlBounds, LeavesTextsWithinTheBoundAsTheyAre)
{
    const QString cases[] = {
        QStringLiteral("<p>One <b>two</b></p><div class=\"alert\">Note</div>"),
        QStringLiteral("<div title=\"<div><div>\" data-x='>'>x</div>"),
        QStringLiteral("<!-- <div><div> --><p>after</p><!--> <div>"),
        QStringLiteral("<script>if (a<b) { document.write('</div><div>') }</script><p>x"),
        QStringLiteral("<style>p > a { color: red }</style><textarea><div></textarea>"),
        QStringLiteral("<ul><li>one<li>two<li>three</ul><p>a<p>b<p>c"),
        QStringLiteral("<table><tr><td>a<td>b<tr><td>c</table>"),
        QStringLiteral("<svg><g/><path d=\"M0 0\"/></svg><br/><img src=x><hr>"),
        repeated(QStringLiteral("<div>"), kMaxHtmlNesting - 4) + QStringLiteral("deep"),
        repeated(QStringLiteral("<p><b>x</b></p>"), 2000),
    };
    for (const QString& html : cases) {
        const QByteArray utf8 = html.toUtf8();
        EXPECT_EQ(boundHtmlNesting(utf8), utf8) << html.left(120).toStdString();
        EXPECT_EQ(boundHtmlMarkup(utf8), utf8) << html.left(120).toStdString();
    }
}

namespace {

// What the parser made: its elements and comments, the most attributes of one element,
// and the attributes of all of them.
struct Made {
    int nodes = 0;
    int mostAttributes = 0;
    int attributes = 0;
};

Made madeBy(const GumboNode* root)
{
    Made made;
    std::vector<const GumboNode*> pending{root};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        if (node->type == GUMBO_NODE_COMMENT)
            ++made.nodes;
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        ++made.nodes;
        const int attributes = static_cast<int>(node->v.element.attributes.length);
        made.mostAttributes = std::max(made.mostAttributes, attributes);
        made.attributes += attributes;
        const GumboVector& children = node->v.element.children;
        for (unsigned int i = 0; i < children.length; ++i)
            pending.push_back(static_cast<const GumboNode*>(children.data[i]));
    }
    return made;
}

} // namespace

// Every hostile shape, made wide rather than deep, reaches the parser bounded: so many
// elements and comments, so many attributes on one element (html and body, which the
// parser merges every later tag of into, included) and in all.
TEST(HtmlBounds, TheParserIsGivenBoundedMarkup)
{
    const struct {
        const char* name;
        QString html;
    } cases[] = {
        {"one tag with many attributes", QStringLiteral("<p") + numbered(QStringLiteral(" a%1=1"), 6000) + QStringLiteral(">x</p>")},
        {"many body tags", numbered(QStringLiteral("<body b%1=1>x"), 4000)},
        {"many html tags", numbered(QStringLiteral("<html h%1=1>x"), 4000)},
        {"attributes everywhere", repeated(QStringLiteral("<i a=1 b=2 c=3 d=4 e=5 f=6 g=7>x</i>"), 15000)},
        {"wide", repeated(QStringLiteral("<span>x</span>"), 100000)},
        {"unclosed inline runs", repeated(QStringLiteral("<p><b><i>x</p>"), 100000)},
        {"comments", repeated(QStringLiteral("<!---->x"), 100000)},
        {"nested tables", repeated(QStringLiteral("<table><tr><td>x"), 40000)},
        {"wide table", QStringLiteral("<table>") + repeated(QStringLiteral("<tr><td>x</td><td>y</td></tr>"), 50000)},
    };
    for (const auto& c : cases) {
        const BoundedHtmlParse parsed(c.html);
        ASSERT_NE(parsed.root(), nullptr) << c.name;
        const Made made = madeBy(parsed.root());
        // Give or take what the parser adds of its own (html, head, body, table bodies).
        EXPECT_LE(made.nodes, 2 * kMaxHtmlNodes) << c.name;
        EXPECT_LE(made.mostAttributes, kMaxHtmlAttributesPerElement) << c.name;
        EXPECT_LE(made.attributes, kMaxHtmlAttributes) << c.name;
        EXPECT_TRUE(htmlTextContent(c.html).startsWith(u'x')) << c.name;
    }
}

// Attributes past the bound go, the rest of the tag stays: a self-closing tag stays one,
// and its first attributes keep their values.
TEST(HtmlBounds, ATagCutToItsAttributesStaysWhole)
{
    const QByteArray many = "<x" + numbered(QStringLiteral(" a%1=\"v\""), 100).toUtf8() + "/>after";
    const QByteArray kept = "<x" + numbered(QStringLiteral(" a%1=\"v\""), kMaxHtmlAttributesPerElement).toUtf8() + " />after";
    EXPECT_EQ(boundHtmlMarkup(many), kept);
    // End tags keep none; the parser drops them.
    EXPECT_EQ(boundHtmlMarkup("<b>x</b class=y>"), QByteArray("<b>x</b >"));
    const BoundedHtmlParse parsed(QStringLiteral("<p") + numbered(QStringLiteral(" a%1=1"), 100)
                                  + QStringLiteral(" class=gone>x</p>"));
    ASSERT_NE(parsed.body(), nullptr);
    const auto* p = static_cast<const GumboNode*>(parsed.body()->v.element.children.data[0]);
    EXPECT_EQ(p->v.element.attributes.length, static_cast<unsigned int>(kMaxHtmlAttributesPerElement));
    EXPECT_EQ(gumbo_get_attribute(&p->v.element.attributes, "class"), nullptr);
    EXPECT_STREQ(gumbo_get_attribute(&p->v.element.attributes, "a0")->value, "1");
}

// A tag the text ends inside is one the parser drops: it goes before the parser sees it,
// with however many attributes it has (the parser would check each against every other),
// and what came before it stays.
TEST(HtmlBounds, ATagTheTextEndsInsideIsTakenOut)
{
    struct Case {
        const char* name;
        QByteArray html;
    };
    const Case cases[] = {
        {"unquoted values", "<b>before</b><p" + numbered(QStringLiteral(" a%1=1"), 40000).toUtf8()},
        {"an open quote", QByteArray("<b>before</b><p title=\"never closed")},
        {"a bare name", QByteArray("<b>before</b><div")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(boundHtmlMarkup(c.html), QByteArray("<b>before</b>"));
        EXPECT_EQ(htmlTextContent(QString::fromUtf8(c.html)), QStringLiteral("before"));
    }
}

// A tag taken out never joins a "<" of the text before it to the text after it: past the
// nesting bound, "<" then a taken-out "<div>" then "iv a0=1 ..." would make the parser a tag
// whose attributes were never counted.
TEST(HtmlBounds, ATagTakenOutOpensNoTagOfTheTextAroundIt)
{
    const QString deep = repeated(QStringLiteral("<div>"), kMaxHtmlNesting + 4);
    const QString joined = QStringLiteral("<<div>iv") + numbered(QStringLiteral(" a%1=1"), 100) + QStringLiteral(">x");
    for (const QString& html : {deep + joined, deep + QStringLiteral("<<div><v><p>p") + numbered(QStringLiteral(" a%1=1"), 100) + QStringLiteral(">x")}) {
        const BoundedHtmlParse parsed(html);
        ASSERT_NE(parsed.root(), nullptr);
        std::vector<const GumboNode*> pending{parsed.root()};
        while (!pending.empty()) {
            const GumboNode* node = pending.back();
            pending.pop_back();
            if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
                continue;
            EXPECT_LE(node->v.element.attributes.length, static_cast<unsigned int>(kMaxHtmlAttributesPerElement))
                << std::string(node->v.element.original_tag.data, std::min<std::size_t>(node->v.element.original_tag.length, 40));
            const GumboVector& children = node->v.element.children;
            for (unsigned int i = 0; i < children.length; ++i)
                pending.push_back(static_cast<const GumboNode*>(children.data[i]));
        }
        // The "<" stays text, as the parser read it.
        EXPECT_TRUE(htmlTextContent(html).contains(u'<'));
    }
}

// Hostile nesting of every kind the parser reads by other rules: the tree stays within a
// few levels over the bound and within a few elements for each tag of the text.
TEST(HtmlBounds, HostileNestingStaysShallow)
{
    const struct {
        const char* name;
        QString html;
        int startTags;
    } cases[] = {
        {"unclosed blocks", repeated(QStringLiteral("<div>"), 100000), 100000},
        {"many attributes", repeated(QStringLiteral("<div class=\"a b\" id=x style=\"color:red\" data-x='1'>x"), 20000), 20000},
        {"inline around blocks", repeated(QStringLiteral("<span><div></span>"), 30000), 60000},
        {"cells without tables", repeated(QStringLiteral("<td><div></td>"), 30000), 60000},
        {"nested tables", repeated(QStringLiteral("<table><tr><td>"), 20000), 60000},
        {"formatting closed by paragraphs", numbered(QStringLiteral("<p><b id=%1>x</p>"), 20000), 40000},
        {"formatting closed by blocks", numbered(QStringLiteral("<div><b id=%1><i id=%1>x</div>"), 15000), 45000},
        {"raw text inside a select", QStringLiteral("<select><style><select>") + repeated(QStringLiteral("<div>"), 50000), 50003},
        {"foreign content", QStringLiteral("<svg>") + repeated(QStringLiteral("<g>"), 50000), 50001},
        {"links never closed", numbered(QStringLiteral("<p><a href=%1>x"), 20000), 40000},
        {"lists in lists", repeated(QStringLiteral("<ul><li>"), 50000), 100000},
        {"fonts", numbered(QStringLiteral("<font color=%1>"), 40000), 40000},
        {"frames", repeated(QStringLiteral("<frameset><div></div>"), 30000), 60000},
        {"formatting over blocks", numbered(QStringLiteral("<b id=%1><div>x</b>"), 20000), 40000},
        {"templates", repeated(QStringLiteral("<template><div>"), 30000), 60000},
        {"definition lists", repeated(QStringLiteral("<dl><dt><dd>"), 30000), 90000},
        {"open then closed", repeated(QStringLiteral("<div>"), 200) + repeated(QStringLiteral("</div><div>x"), 50000), 50200},
    };
    for (const auto& c : cases) {
        const BoundedHtmlParse parsed(c.html);
        ASSERT_NE(parsed.root(), nullptr) << c.name;
        const TreeSize size = treeSize(parsed.root());
        EXPECT_LE(size.depth, 3 * kMaxHtmlNesting + 16) << c.name;
        EXPECT_LE(size.elements, 4 * c.startTags + 16) << c.name;
    }
}

// The text reader reads the text of every level, however deep, and what follows it.
TEST(HtmlBounds, TheTextOfDeepHtmlStillReads)
{
    EXPECT_EQ(htmlTextContent(repeated(QStringLiteral("<div>"), 300000) + QStringLiteral("deep&amp;")),
              QStringLiteral("deep&"));
    EXPECT_EQ(htmlTextContent(repeated(QStringLiteral("<b><i>"), 50000) + QStringLiteral("x")
                              + repeated(QStringLiteral("</i></b>"), 50000) + QStringLiteral("<p>after</p>")),
              QStringLiteral("xafter"));
    // A text past the size bound is read up to it.
    const QString huge(kMaxHtmlBytes + 4096, u'a');
    EXPECT_EQ(htmlTextContent(huge).size(), kMaxHtmlBytes);
}

// The HTML view's model: deep markup is cut where its bound says, and what follows it
// is laid out as usual.
TEST(HtmlBounds, TheViewShowsWhatFollowsDeepMarkup)
{
    const QString html = repeated(QStringLiteral("<div>"), 100000) + QStringLiteral("deep")
                         + repeated(QStringLiteral("</div>"), 100000) + QStringLiteral("<p>after</p>");
    const HtmlBlock body = buildHtmlBlocks(html, buildHtmlStyleMap({}, htmlStyleColorsFor(currentBrandStyle())));
    ASSERT_FALSE(body.children.empty());
    const HtmlBlock& last = body.children.back();
    EXPECT_EQ(last.tag, QStringLiteral("p"));
    ASSERT_EQ(last.children.size(), 1u);
    EXPECT_TRUE(last.children[0].pieces[0].richText.contains(QStringLiteral(">after<")));
}

// A large body is built on a worker: setting it returns at once, and the body comes with
// bodyChanged; a later text wins over a build still running.
TEST(HtmlContentModel, BuildsLargeBodiesOffTheUiThread)
{
    const QString large = repeated(QStringLiteral("<p>line <b>bold</b></p>"), 4000);
    ASSERT_GT(large.size(), kHtmlBuiltInPlace);

    HtmlContentModel model;
    QSignalSpy changed(&model, &HtmlContentModel::bodyChanged);
    model.setHtml(QStringLiteral("<p>small</p>"));
    EXPECT_EQ(changed.count(), 1) << "a small body is there at once";

    model.setHtml(large);
    EXPECT_EQ(changed.count(), 1) << "a large one is not built on this thread";
    ASSERT_TRUE(changed.wait(60000));
    ASSERT_NE(model.body().block(), nullptr);
    EXPECT_EQ(model.body().block()->children.size(), 4000u);

    model.setHtml(large + QStringLiteral("<p>x</p>"));
    model.setHtml(QStringLiteral("<p>last</p>"));
    const int shown = changed.count();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), shown) << "the late build is dropped";
    EXPECT_EQ(model.body().block()->children.size(), 1u);
}
