/*
 * Checks how style rules become the style of one element. buildHtmlStyleMap lays overrides over a
 * built-in table and keeps the entries in order; cascadeStyle then folds the entries that match an
 * element, and its style attribute, into one HtmlStyle. The last test covers the two readers that
 * feed these steps, one for declaration text and one for overrides given as a QVariantMap. The
 * order of entries matters throughout, since a later match replaces an earlier one property by
 * property.
 */
#include "app/shell/html/html_style.h"

#include "app/shell/style/brand_style.h"

#include "tests/content/html_test_colors.h"

#include <gtest/gtest.h>

using namespace velmor::app;

namespace {


// The parent is handed on by address, so the caller's element must outlive the call. With the
// defaults, the element has no classes, no parent and no style attribute, which leaves only rules
// that match its tag.
HtmlStyle styleFor(const HtmlStyleMap& map, const QString& tag, const QStringList& classes = {},
                   const HtmlElementRef* parent = nullptr, const QString& attribute = {})
{
    const HtmlElementRef element{tag, classes, parent};
    return cascadeStyle(map, element, attribute);
}

} // namespace

TEST(HtmlStyleMap, BuiltInTableInOrderWithBodyLast)
{
    const HtmlStyleMap map = buildHtmlStyleMap({}, velmor::test::kHtmlTestColors);
    QStringList selectors;
    for (const auto& [selector, style] : map.entries())
        selectors << selector;
    EXPECT_EQ(selectors.first(), QStringLiteral("a"));
    // indexOf gives -1 for a missing selector, and -1 + 1 = 0 could match only the first entry,
    // which must be "a". So this also proves both selectors are present, which the comparison
    // below relies on: it would pass with ".alert" at -1.
    EXPECT_EQ(selectors.indexOf(QStringLiteral(".alert")) + 1, selectors.indexOf(QStringLiteral(".alert-success")));
    EXPECT_LT(selectors.indexOf(QStringLiteral(".alert")), selectors.indexOf(QStringLiteral(".alert-danger")));
    EXPECT_EQ(selectors.last(), QStringLiteral("body"));
    // Pins the size of the built-in table, so adding or removing a rule there means changing this
    // number too.
    EXPECT_EQ(selectors.size(), 25);

    const HtmlStyle* body = map.find(QStringLiteral("body"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->lineHeight, 1.38);
    EXPECT_EQ(body->color, QColor(Qt::black));
    EXPECT_EQ(body->margin.top, CssLength{});
    EXPECT_EQ(body->margin.left, CssLength{});
}

TEST(HtmlStyleMap, OverridesReplaceWholeButBodyMerges)
{
    HtmlStyle link;
    link.bold = true;
    HtmlStyle bodyFont;
    bodyFont.fontSize = CssLength{10};
    const HtmlStyleMap map = buildHtmlStyleMap({{QStringLiteral("a"), link}, {QStringLiteral("body"), bodyFont}}, velmor::test::kHtmlTestColors);

    // The "a" override replaced the link colour rule whole.
    const HtmlStyle* a = map.find(QStringLiteral("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->color.has_value());
    EXPECT_EQ(a->bold, true);
    // The replaced rule keeps its place at the front. Moved to the end, it would start to win over
    // class rules such as ".text-danger".
    EXPECT_EQ(map.entries().front().first, QStringLiteral("a"));

    // A "body" override with only a font size keeps line height, colour and margin.
    const HtmlStyle* body = map.find(QStringLiteral("body"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->fontSize, (CssLength{10}));
    EXPECT_EQ(body->lineHeight, 1.38);
    EXPECT_EQ(body->color, QColor(Qt::black));
    EXPECT_EQ(body->margin.bottom, CssLength{});
}

TEST(HtmlStyleMap, BodyTextByBrandStyle)
{
    EXPECT_EQ(htmlStyleColorsFor(BrelloStyle{}).bodyText, QColor(Qt::black));
    EXPECT_EQ(htmlStyleColorsFor(ZorvaneStyle{}).bodyText, QColor(Qt::white));
    HtmlStyle over;
    over.color = QColor(Qt::red);
    // The brand supplies white for the body text here, and the override's red must win when the
    // two are merged.
    const HtmlStyleMap map = buildHtmlStyleMap({{QStringLiteral("body"), over}}, htmlStyleColorsFor(ZorvaneStyle{}));
    EXPECT_EQ(map.find(QStringLiteral("body"))->color, QColor(Qt::red));
}

TEST(HtmlCascade, Table)
{
    const HtmlStyleMap map = buildHtmlStyleMap({}, velmor::test::kHtmlTestColors);
    // The class names differ by one letter, so a rule for "row" that matched by prefix would
    // wrongly reach children of "rows" as well.
    const HtmlElementRef row{QStringLiteral("div"), {QStringLiteral("row")}, nullptr};
    const HtmlElementRef notRow{QStringLiteral("div"), {QStringLiteral("rows")}, nullptr};

    // An alert with alert-danger: the danger colours and the alert's padding and margin.
    const HtmlStyle danger = styleFor(map, QStringLiteral("div"), {QStringLiteral("alert"), QStringLiteral("alert-danger")});
    // Both class rules match. The danger rule stands later in the map, so its colours replace the
    // alert's, while properties it leaves unset come through from the alert.
    EXPECT_EQ(danger.borderColor, QColor(0xF5, 0xC2, 0xC7));
    EXPECT_EQ(danger.background, QColor(0xF8, 0xD7, 0xDA));
    EXPECT_EQ(danger.color, QColor(0x84, 0x20, 0x29));
    EXPECT_EQ(danger.borderWidth, 1.0);
    EXPECT_EQ(danger.padding.left, (CssLength{16}));
    EXPECT_EQ(danger.margin.bottom, (CssLength{16}));

    // A plain alert takes the theme's shades.
    const HtmlStyle alert = styleFor(map, QStringLiteral("div"), {QStringLiteral("alert")});
    EXPECT_EQ(alert.borderColor, velmor::test::kHtmlTestColors.primary);
    EXPECT_EQ(alert.color, velmor::test::kHtmlTestColors.primaryDark);
    EXPECT_EQ(alert.background, velmor::test::kHtmlTestColors.primaryLight);

    EXPECT_EQ(styleFor(map, QStringLiteral("span"), {QStringLiteral("d-none")}).hidden, true);
    // Unset is not the same as false: an unmatched class must leave the property without a value.
    EXPECT_FALSE(styleFor(map, QStringLiteral("span"), {QStringLiteral("d-nonex")}).hidden.has_value());

    EXPECT_EQ(styleFor(map, QStringLiteral("p"), {}, &row).padding.bottom, (CssLength{30}));
    EXPECT_FALSE(styleFor(map, QStringLiteral("p"), {}, &notRow).padding.bottom.has_value());
    // The rule reaches a paragraph inside the row, not the row element itself.
    EXPECT_FALSE(styleFor(map, QStringLiteral("div"), {QStringLiteral("row")}).padding.bottom.has_value());

    // Selector lists by tag and by class.
    EXPECT_EQ(styleFor(map, QStringLiteral("h2")).fontSize, (CssLength{1.325, true}));
    EXPECT_EQ(styleFor(map, QStringLiteral("span"), {QStringLiteral("h2")}).fontSize, (CssLength{1.325, true}));
    EXPECT_EQ(styleFor(map, QStringLiteral("ol")).padding.left, (CssLength{15}));
    EXPECT_EQ(styleFor(map, QStringLiteral("a")).color, velmor::test::kHtmlTestColors.primary);

    // Later entries win per property; the style attribute comes last.
    const HtmlStyle textDanger = styleFor(map, QStringLiteral("a"), {QStringLiteral("text-danger")});
    // The "a" rule gives the primary colour first, then the class rule replaces it; below, the
    // style attribute replaces that in turn.
    EXPECT_EQ(textDanger.color, QColor(0xDC, 0x35, 0x45));
    const HtmlStyle inlineStyle = styleFor(map, QStringLiteral("a"), {QStringLiteral("text-danger")}, nullptr,
                                           QStringLiteral("color: rgb(1, 2, 3); margin: 2px 4px"));
    EXPECT_EQ(inlineStyle.color, QColor(1, 2, 3));
    // With two values, the first sets top and bottom and the second left and right, so 2px 4px
    // gives 4 on the left and 2 on top.
    EXPECT_EQ(inlineStyle.margin.left, (CssLength{4}));
    EXPECT_EQ(inlineStyle.margin.top, (CssLength{2}));
}

TEST(HtmlCascade, DeclarationsSkipWhatDoesNotParse)
{
    // A bad declaration costs only itself: the unknown colour leaves that property unset, and
    // "bogus", which has no colon, does not stop the parse.
    const HtmlStyle style = parseCssDeclarations(
        QStringLiteral("color: nonsense; font-size: 12px; line-height: 1.5; text-align: center; display: none;"
                       " border: 2px solid #ff0000; padding: 1px 2px 3px; bogus; width: 10px"));
    EXPECT_FALSE(style.color.has_value());
    EXPECT_EQ(style.fontSize, (CssLength{12}));
    EXPECT_EQ(style.lineHeight, 1.5);
    EXPECT_EQ(style.textAlign, CssTextAlign::Center);
    EXPECT_EQ(style.hidden, true);
    // The border shorthand is split into a width and a colour, each checked on its own.
    EXPECT_EQ(style.borderWidth, 2.0);
    EXPECT_EQ(style.borderColor, QColor(Qt::red));
    // Three values mean top, both sides, bottom: 1px 2px 3px gives 2 on the left and 3 at the
    // bottom.
    EXPECT_EQ(style.padding.left, (CssLength{2}));
    EXPECT_EQ(style.padding.bottom, (CssLength{3}));

    // An override may be a string of declarations or a map from property to value, and a value in
    // that map may be text or a QColor.
    const HtmlStyleOverrides overrides = styleOverridesFromVariant(QVariantMap{
        {QStringLiteral("p"), QStringLiteral("margin: 0")},
        {QStringLiteral("body"), QVariantMap{{QStringLiteral("font-size"), QStringLiteral("10px")},
                                             {QStringLiteral("color"), QColor(Qt::white)}}}});
    ASSERT_EQ(overrides.size(), 2u);
    // QVariantMap iterates in key order, so "body" comes before "p" although it is written second.
    EXPECT_EQ(overrides[0].first, QStringLiteral("body"));
    EXPECT_EQ(overrides[0].second.fontSize, (CssLength{10}));
    EXPECT_EQ(overrides[0].second.color, QColor(Qt::white));
    // A single value applies to all four sides, and a zero without a unit equals a default
    // CssLength.
    EXPECT_EQ(overrides[1].second.margin.right, CssLength{});
}
