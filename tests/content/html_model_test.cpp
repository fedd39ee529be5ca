#include "app/shell/html/html_block_list.h"
#include "app/shell/html/html_block_ref.h"
#include "app/shell/html/html_model.h"
#include "app/foundation/text/html_parse.h"

#include <QRegularExpression>

#include "tests/content/html_test_colors.h"

#include <gtest/gtest.h>

using namespace velmor::app;

namespace {

HtmlBlock build(const QString& html, const HtmlStyleOverrides& overrides = {})
{
    return buildHtmlBlocks(html, buildHtmlStyleMap(overrides, velmor::test::kHtmlTestColors));
}

// Every text of the tree, in order.
QString allText(const HtmlBlock& block)
{
    QString text;
    for (const HtmlInline& piece : block.pieces)
        text += piece.richText;
    for (const HtmlBlock& child : block.children)
        text += allText(child);
    return text;
}

std::vector<const HtmlInline*> images(const HtmlBlock& block)
{
    std::vector<const HtmlInline*> found;
    for (const HtmlInline& piece : block.pieces) {
        if (piece.kind == HtmlInline::Kind::Image)
            found.push_back(&piece);
    }
    for (const HtmlBlock& child : block.children) {
        const auto more = images(child);
        found.insert(found.end(), more.begin(), more.end());
    }
    return found;
}

} // namespace

TEST(HtmlModel, BoxesRunsAndTheBodyStyle)
{
    EXPECT_TRUE(build(QString()).children.empty());

    const HtmlBlock body = build(QStringLiteral("<p>One <b>two</b></p><div class=\"alert alert-info\">Note</div>"),
                                 {{QStringLiteral("body"), parseCssDeclarations(QStringLiteral("font-size: 10px"))}});
    EXPECT_EQ(body.fontPx, 10.0);
    EXPECT_EQ(body.lineHeight, 1.38);
    ASSERT_EQ(body.children.size(), 2u);
    const HtmlBlock& p = body.children[0];
    EXPECT_EQ(p.tag, QStringLiteral("p"));
    // A paragraph's own spacing is one line of its font.
    EXPECT_EQ(p.margin[0], 10.0);
    ASSERT_EQ(p.children.size(), 1u);
    EXPECT_EQ(p.children[0].kind, HtmlBlock::Kind::Run);
    EXPECT_TRUE(allText(p).contains(QRegularExpression(QStringLiteral("font-weight:bold;[^\"]*\">two<"))));
    EXPECT_FALSE(allText(p).contains(QRegularExpression(QStringLiteral("font-weight:bold;[^\"]*\">One"))));
    const HtmlBlock& alert = body.children[1];
    EXPECT_EQ(alert.background, QColor(0xCF, 0xF4, 0xFC));
    EXPECT_EQ(alert.color, QColor(0x05, 0x51, 0x60));
    EXPECT_EQ(alert.padding[3], 16.0);
    EXPECT_EQ(alert.borderWidth, 1.0);
}

TEST(HtmlModel, WhatIsDroppedOrHidden)
{
    const HtmlBlock body = build(QStringLiteral(
        "<p onclick=\"steal()\">kept</p><script>alert(1)</script><iframe src=\"https://x.test\"></iframe>"
        "<form action=\"/post\"><input value=\"secret\"><button>go</button></form><style>p{}</style>"
        "<span class=\"d-none\">hidden</span><p style=\"display:none\">gone</p>"));
    const QString text = allText(body);
    EXPECT_TRUE(text.contains(QStringLiteral("kept")));
    for (const char* absent : {"alert(1)", "steal", "secret", "go<", "hidden", "gone", "iframe", "x.test", "p{}"})
        EXPECT_FALSE(text.contains(QLatin1String(absent))) << absent;
}

TEST(HtmlModel, TextIsEscapedAndLinksKeepTheirTarget)
{
    const HtmlBlock body = build(QStringLiteral("<p>&lt;b&gt; <a href=\"https://x.test/?a=1&amp;b=&quot;2\">go</a></p>"));
    const QString text = allText(body);
    EXPECT_TRUE(text.contains(QStringLiteral("&lt;b&gt;")));
    EXPECT_TRUE(text.contains(QStringLiteral("<a href=\"https://x.test/?a=1&amp;b=&quot;2\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("color:#112233")));
}

TEST(HtmlModel, ImagesByScheme)
{
    const HtmlBlock body = build(QStringLiteral(
        "<p>a<img>b<img src=\"\">c<img src=\"https://cdn.test/a.png\" width=\"20\">"
        "<img src=\"data:image/png;base64,iVBORw0KGgo=\"><img src=\"file:///etc/passwd\"><img src=\"x.png\"></p>"));
    const auto found = images(body);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_TRUE(found[0]->network);
    EXPECT_EQ(found[0]->src, QStringLiteral("https://cdn.test/a.png"));
    EXPECT_EQ(found[0]->width, 20.0);
    EXPECT_FALSE(found[1]->network);
    EXPECT_TRUE(found[1]->src.startsWith(QLatin1String("data:image/png")));

    // A data: image over the bound is not drawn.
    const QString big = QStringLiteral("<img src=\"data:image/png;base64,%1\">")
                            .arg(QString(kMaxInlineImageBytes / 3 * 4 + 1024, u'A'));
    EXPECT_TRUE(images(build(big)).empty());
}

TEST(HtmlModel, ListsAndTables)
{
    const HtmlBlock body = build(QStringLiteral(
        "<ol><li>first</li><li>second</li></ol><ul><li>dot</li></ul>"
        "<table><tr><th>h1</th><th>h2</th></tr><tr><td>only</td></tr></table>"));
    ASSERT_EQ(body.children.size(), 3u);
    const HtmlBlock& ol = body.children[0];
    EXPECT_EQ(ol.padding[3], 15.0);
    ASSERT_EQ(ol.children.size(), 2u);
    EXPECT_EQ(ol.children[1].margin[2], 5.0);
    EXPECT_TRUE(allText(ol.children[1]).contains(QStringLiteral("2. ")));
    EXPECT_TRUE(allText(body.children[1]).contains(QStringLiteral("\u2022 ")));

    const HtmlBlock& table = body.children[2];
    EXPECT_EQ(table.kind, HtmlBlock::Kind::Table);
    ASSERT_EQ(table.children.size(), 2u);
    EXPECT_EQ(table.children[0].children.size(), 2u);
    EXPECT_EQ(table.children[1].children.size(), 1u);
    EXPECT_EQ(htmlTableColumns(table), 2);
    EXPECT_EQ(htmlTableColumns(ol), 0);
}

// What the view's items read: values over the one tree, with the names and colours the
// items expect, and undefined where a block or piece has no such property.
TEST(HtmlModel, TheViewReadsTheTreeThroughSharedValues)
{
    const HtmlBlockRef none;
    for (const QVariant& value : {none.kind(), none.margin(), none.children(), none.pieces(), none.columns()})
        EXPECT_FALSE(value.isValid());

    const HtmlBlockRef body(build(QStringLiteral(
        "<p class=\"text-align-center\">a <img src=\"https://cdn.test/a.png\" height=\"9\"></p>"
        "<table><tr><td>x</td><td>y</td></tr></table>")));
    EXPECT_EQ(body.kind().toString(), QStringLiteral("box"));
    EXPECT_EQ(body.tag().toString(), QStringLiteral("body"));
    EXPECT_EQ(body.background().value<QColor>(), QColor(Qt::transparent));
    EXPECT_EQ(body.margin().toList(), (QVariantList{0.0, 0.0, 0.0, 0.0}));
    const QVariantList children = body.children().toList();
    ASSERT_EQ(children.size(), 2);
    const auto p = children[0].value<HtmlBlockRef>();
    // The value names the block inside the body's own tree, not a copy of it.
    EXPECT_EQ(p.block(), &body.block()->children[0]);
    EXPECT_EQ(p.margin().toList()[0].toDouble(), 14.0);
    const auto run = p.children().toList()[0].value<HtmlBlockRef>();
    EXPECT_EQ(run.kind().toString(), QStringLiteral("run"));
    EXPECT_EQ(run.align().toString(), QStringLiteral("center"));
    const QVariantList pieces = run.pieces().toList();
    ASSERT_EQ(pieces.size(), 2);
    const auto text = pieces[0].value<HtmlPieceRef>();
    EXPECT_EQ(text.kind().toString(), QStringLiteral("text"));
    EXPECT_TRUE(text.text().toString().contains(QStringLiteral(">a <")));
    EXPECT_FALSE(text.src().isValid());
    const auto image = pieces[1].value<HtmlPieceRef>();
    EXPECT_EQ(image.kind().toString(), QStringLiteral("image"));
    EXPECT_FALSE(image.text().isValid());
    EXPECT_EQ(image.src().toString(), QStringLiteral("https://cdn.test/a.png"));
    EXPECT_TRUE(image.network().toBool());
    EXPECT_EQ(image.width().toDouble(), -1.0);
    EXPECT_EQ(image.height().toDouble(), 9.0);
    const auto table = children[1].value<HtmlBlockRef>();
    EXPECT_EQ(table.kind().toString(), QStringLiteral("table"));
    EXPECT_EQ(table.columns().toInt(), 2);
    EXPECT_EQ(table.children().toList()[0].value<HtmlBlockRef>().kind().toString(), QStringLiteral("row"));

    // A value read out of the tree keeps the tree alive after the body value is gone.
    HtmlBlockRef kept;
    {
        const HtmlBlockRef shortLived(build(QStringLiteral("<div class=\"alert\">kept</div>")));
        kept = shortLived.children().toList()[0].value<HtmlBlockRef>();
    }
    EXPECT_EQ(kept.tag().toString(), QStringLiteral("div"));
    EXPECT_EQ(kept.background().value<QColor>(), QColor(0xEE, 0xEE, 0xEE));
}

TEST(HtmlModel, LinkSchemes)
{
    EXPECT_EQ(linkScheme(QStringLiteral(" JavaScript:alert(1)")), QStringLiteral("javascript"));
    EXPECT_EQ(linkScheme(QStringLiteral("java\tscript:alert(1)")), QStringLiteral("javascript"));
    EXPECT_EQ(linkScheme(QStringLiteral("https://x.test")), QStringLiteral("https"));
    EXPECT_EQ(linkScheme(QStringLiteral("/relative:path")), QString());
    EXPECT_EQ(linkScheme(QStringLiteral("plain")), QString());
}

// A list item that starts with a paragraph has its marker at the start of that
// paragraph's line; an empty item still shows its marker; a rule is a thin line with room
// around it; a picture in a link carries the link's target.
TEST(HtmlModel, MarkersRulesAndLinkedPictures)
{
    const HtmlBlock list = build(QStringLiteral("<ul><li><p>first</p><p>second</p></li><li></li></ul>"));
    ASSERT_EQ(list.children.size(), 1u);
    const HtmlBlock& ul = list.children[0];
    ASSERT_EQ(ul.children.size(), 2u);
    const HtmlBlock& item = ul.children[0];
    ASSERT_EQ(item.children.size(), 2u) << "the two paragraphs, no line of its own for the marker";
    EXPECT_EQ(item.children[0].tag, QStringLiteral("p"));
    const QString firstLine = allText(item.children[0]);
    EXPECT_TRUE(firstLine.contains(QStringLiteral("\u2022 ")));
    EXPECT_LT(firstLine.indexOf(QStringLiteral("\u2022")), firstLine.indexOf(QStringLiteral("first")));
    EXPECT_FALSE(allText(item.children[1]).contains(QStringLiteral("\u2022")));
    EXPECT_TRUE(allText(ul.children[1]).contains(QStringLiteral("\u2022 ")));

    const HtmlBlock ordered = build(QStringLiteral("<ol><li><div>one</div></li><li>two</li></ol>"));
    ASSERT_EQ(ordered.children.size(), 1u);
    EXPECT_TRUE(allText(ordered.children[0].children[0]).contains(QStringLiteral("1. ")));
    EXPECT_TRUE(allText(ordered.children[0].children[1]).contains(QStringLiteral("2. ")));

    const HtmlBlock rule = build(QStringLiteral("<p>a</p><hr><p>b</p>"));
    ASSERT_EQ(rule.children.size(), 3u);
    const HtmlBlock& hr = rule.children[1];
    EXPECT_EQ(hr.tag, QStringLiteral("hr"));
    EXPECT_TRUE(hr.background.isValid());
    EXPECT_GT(hr.padding[0] + hr.padding[2] + hr.borderWidth, 0.0) << "it takes room to be seen";
    EXPECT_GT(hr.margin[0], 0.0);

    const HtmlBlock linked = build(QStringLiteral("<a href=\"https://help.test/x\"><img src=\"https://cdn.test/a.png\"></a>"
                                                  "<img src=\"https://cdn.test/b.png\">"));
    const auto found = images(linked);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->href, QStringLiteral("https://help.test/x"));
    EXPECT_EQ(found[1]->href, QString());
}

int depthOf(const HtmlBlock& block)
{
    int deepest = 0;
    for (const HtmlBlock& child : block.children)
        deepest = std::max(deepest, depthOf(child));
    return deepest + 1;
}

// Nesting past what the view draws keeps its text, flattened into the deepest box drawn, as
// the text reader keeps it; the tree stays within the bound.
TEST(HtmlModel, DeepNestingStaysBoundedAndKeepsItsText)
{
    QString html;
    for (int i = 0; i < 5000; ++i)
        html += QStringLiteral("<div>");
    html += QStringLiteral("deep<br>words");
    const HtmlBlock body = build(html);
    EXPECT_TRUE(allText(body).contains(QStringLiteral("deep")));
    EXPECT_TRUE(allText(body).contains(QStringLiteral("words")));
    EXPECT_TRUE(allText(body).contains(QStringLiteral("<br/>")));
    EXPECT_LE(depthOf(body), kMaxHtmlNesting);

    // Paragraphs and lists that deep keep their words apart; dropped elements on the way do
    // not loosen the bound, and what they drop stays dropped.
    QString afterDropped = QStringLiteral("<p>x</p>");
    for (int i = 0; i < 300; ++i)
        afterDropped += QStringLiteral("<script></script>");
    for (int i = 0; i < 400; ++i)
        afterDropped += QStringLiteral("<div><b>");
    afterDropped += QStringLiteral("<p>one</p><ul><li>two</li></ul><script>hidden()</script>");
    const HtmlBlock flattened = build(afterDropped);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    const QString shown = allText(flattened).remove(tags).simplified();
    EXPECT_TRUE(shown.contains(QStringLiteral("one two"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("hidden")));
    EXPECT_LE(depthOf(flattened), kMaxHtmlNesting);
}

namespace {

QString repeatedText(const QString& piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece.contains(QLatin1String("%1")) ? piece.arg(i) : piece;
    return text;
}

int cellsOf(const HtmlBlock& table)
{
    int cells = 0;
    for (const HtmlBlock& row : table.children)
        cells += static_cast<int>(row.children.size());
    return cells;
}

} // namespace

// Each row keeps its own cells, up to a row's bound; a table stops taking rows at its
// bound of cells, and what follows the table is still there.
TEST(HtmlModel, TablesAreBoundedByRowAndInAll)
{
    const HtmlBlock faq = build(QStringLiteral("<table><tr>") + repeatedText(QStringLiteral("<td>c%1</td>"), 120)
                                + QStringLiteral("</tr>") + repeatedText(QStringLiteral("<tr><td>r%1</td></tr>"), 120)
                                + QStringLiteral("</table><p>after</p>"));
    ASSERT_EQ(faq.children.size(), 2u);
    const HtmlBlock& table = faq.children[0];
    ASSERT_EQ(table.children.size(), 121u);
    EXPECT_EQ(table.children[0].children.size(), static_cast<std::size_t>(kMaxHtmlRowCells));
    for (std::size_t r = 1; r < table.children.size(); ++r)
        EXPECT_EQ(table.children[r].children.size(), 1u) << r;
    EXPECT_TRUE(allText(table.children[120]).contains(QStringLiteral(">r119<")));
    EXPECT_TRUE(allText(faq.children[1]).contains(QStringLiteral(">after<")));

    // A hundred thousand cells in ten thousand rows.
    const HtmlBlock huge = build(QStringLiteral("<table>")
                                 + repeatedText(QStringLiteral("<tr>") + QStringLiteral("<td>x</td>").repeated(10)
                                                    + QStringLiteral("</tr>"), 10000)
                                 + QStringLiteral("</table>"));
    ASSERT_EQ(huge.children.size(), 1u);
    EXPECT_EQ(cellsOf(huge.children[0]), kMaxHtmlTableCells);
}

// A long text is laid out in runs of at most a part each, cut after a space, and none of
// it is lost; a text within a part stays one run.
TEST(HtmlModel, LongTextsComeInRunsOfAPartEach)
{
    const QString words = repeatedText(QStringLiteral("word%1 "), 20000).trimmed();
    const HtmlBlock body = build(QStringLiteral("<p>") + words + QStringLiteral("</p>"));
    ASSERT_EQ(body.children.size(), 1u);
    const HtmlBlock& paragraph = body.children[0];
    ASSERT_GT(paragraph.children.size(), static_cast<std::size_t>(words.size() / kHtmlRunPartChars));
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString joined;
    for (const HtmlBlock& run : paragraph.children) {
        EXPECT_EQ(run.kind, HtmlBlock::Kind::Run);
        const QString text = allText(run).remove(tags);
        EXPECT_LE(text.size(), kHtmlRunPartChars);
        EXPECT_TRUE(text.endsWith(u' ') || &run == &paragraph.children.back()) << text.right(20).toStdString();
        joined += text;
    }
    EXPECT_EQ(joined, words);

    const HtmlBlock short_ = build(QStringLiteral("<p>a <b>few</b> words</p>"));
    EXPECT_EQ(short_.children[0].children.size(), 1u);
}

// A long line of pictures goes on in further runs, each of a bounded count, none lost; so
// does a text of many small elements, by the bound of its rich text.
TEST(HtmlModel, PicturesOfALongLineComeInRunsOfABoundedCount)
{
    QString html = QStringLiteral("<p>");
    for (int i = 0; i < 200; ++i)
        html += QStringLiteral("<img src=\"https://pictures.test/%1.png\">").arg(i);
    const HtmlBlock body = build(html + QStringLiteral("</p>"));
    ASSERT_EQ(body.children.size(), 1u);
    std::size_t pictures = 0;
    for (const HtmlBlock& run : body.children[0].children) {
        EXPECT_EQ(run.kind, HtmlBlock::Kind::Run);
        EXPECT_LE(run.pieces.size(), static_cast<std::size_t>(kHtmlRunPartChars / kHtmlRunPictureChars));
        pictures += run.pieces.size();
    }
    EXPECT_EQ(pictures, 200u);
    EXPECT_GT(body.children[0].children.size(), 1u);
    EXPECT_EQ(images(body).back()->src, QStringLiteral("https://pictures.test/199.png"));

    const HtmlBlock spans = build(QStringLiteral("<p>") + repeatedText(QStringLiteral("<b>w%1</b> "), 3000) + QStringLiteral("</p>"));
    ASSERT_EQ(spans.children.size(), 1u);
    EXPECT_GT(spans.children[0].children.size(), 1u);
    for (const HtmlBlock& run : spans.children[0].children) {
        qsizetype markup = 0;
        for (const HtmlInline& piece : run.pieces)
            markup += piece.richText.size();
        EXPECT_LE(markup, kHtmlRunMarkupChars + 512);
    }
    EXPECT_TRUE(allText(spans).contains(QStringLiteral(">w2999<")));
}

// The column of rows the view lays out: one row for each run, table and drawn empty box,
// with the room its boxes take above, below and beside it, and their frames' slices.
TEST(HtmlColumn, RowsTakeTheRoomOfTheirBoxesAndTheirFramesSlices)
{
    HtmlStyleOverrides overrides;
    overrides.emplace_back(QStringLiteral("div"), parseCssDeclarations(QStringLiteral(
                                                     "margin: 3px 0 5px 7px; padding: 2px 11px 4px 13px; background: #ABCDEF")));
    overrides.emplace_back(QStringLiteral("p"), parseCssDeclarations(QStringLiteral("margin: 1px 0 1px 0")));
    const HtmlBlock body = build(QStringLiteral("<p>a</p><div><p>b</p><p>c</p></div><hr>"), overrides);
    const HtmlColumn column(&body);
    ASSERT_EQ(column.size(), 4);
    // "a"; then "b" opening the div (its top margin and padding above, and the p's margin);
    // "c" closing it; the rule.
    EXPECT_DOUBLE_EQ(column.row(0).above, 1);
    EXPECT_DOUBLE_EQ(column.row(0).below, 1);
    EXPECT_DOUBLE_EQ(column.row(1).above, 3 + 2 + 1);
    EXPECT_DOUBLE_EQ(column.row(1).left, 7 + 13);
    EXPECT_DOUBLE_EQ(column.row(1).right, 11);
    EXPECT_DOUBLE_EQ(column.row(2).below, 1 + 4 + 5);
    ASSERT_EQ(column.framesOf(1).size(), 1u);
    const HtmlRowFrame opening = column.framesOf(1).front();
    EXPECT_TRUE(opening.opens);
    EXPECT_FALSE(opening.closes);
    EXPECT_DOUBLE_EQ(opening.top, 3);
    EXPECT_DOUBLE_EQ(opening.left, 7);
    EXPECT_DOUBLE_EQ(opening.right, 0);
    const HtmlRowFrame closing = column.framesOf(2).front();
    EXPECT_FALSE(closing.opens);
    EXPECT_TRUE(closing.closes);
    EXPECT_DOUBLE_EQ(closing.bottomGap, 5);
    EXPECT_TRUE(column.framesOf(0).empty());
    EXPECT_EQ(column.framesOf(3).size(), 1u) << "the rule is a drawn box of its own";

    // Places follow the measured heights; the rows at a place are found by them.
    HtmlColumn measured(&body);
    measured.setWidth(300);
    for (int i = 0; i < measured.size(); ++i)
        measured.setMeasured(i, 10);
    EXPECT_DOUBLE_EQ(measured.topOf(1), 1 + 10 + 1);
    EXPECT_DOUBLE_EQ(measured.topOf(2), 12 + 6 + 10 + 1);
    EXPECT_EQ(measured.firstEndingBelow(0), 0);
    EXPECT_EQ(measured.firstEndingBelow(12), 1);
    EXPECT_EQ(measured.lastStartingAbove(12), 0);
    EXPECT_EQ(measured.lastStartingAbove(12.5), 1);
    EXPECT_EQ(measured.lastStartingAbove(0), -1);
    EXPECT_EQ(measured.firstEndingBelow(measured.contentHeight()), measured.size());
    EXPECT_TRUE(measured.setMeasured(0, 30));
    EXPECT_FALSE(measured.setMeasured(0, 30));
    EXPECT_DOUBLE_EQ(measured.topOf(1), 32);
}
