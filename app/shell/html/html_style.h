#pragma once
// The house style of server HTML: the style record, the style map built from the brand's
// colours and the caller's overrides, and the cascade that gives one element its style.
#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <utility>
#include <vector>

namespace velmor::app {

class BrandStyle;

// A length in pixels, or relative to the font size of the parent element.
struct CssLength {
    double value = 0;
    bool em = false;

    [[nodiscard]] double pixels(double parentFontPx) const { return em ? value * parentFontPx : value; }
    friend bool operator==(const CssLength&, const CssLength&) = default;
};

struct CssEdges {
    std::optional<CssLength> top, right, bottom, left;

    void mergeFrom(const CssEdges& over);
    friend bool operator==(const CssEdges&, const CssEdges&) = default;
};

enum class CssTextAlign { Left, Center, Right };

// Only the properties a rule names are set.
struct HtmlStyle {
    std::optional<QColor> color;
    std::optional<QColor> background;
    std::optional<QColor> borderColor;
    std::optional<double> borderWidth;
    CssEdges margin;
    CssEdges padding;
    std::optional<CssLength> fontSize;
    // A factor of the font size.
    std::optional<double> lineHeight;
    std::optional<CssTextAlign> textAlign;
    std::optional<bool> hidden;
    std::optional<bool> bold;

    // The set properties of `over` win.
    void mergeFrom(const HtmlStyle& over);
    [[nodiscard]] bool isEmpty() const;
    friend bool operator==(const HtmlStyle&, const HtmlStyle&) = default;
};

// The declarations of a style attribute or an override text ("color: #fff; margin: 0");
// unknown properties and values that do not parse are skipped.
[[nodiscard]] HtmlStyle parseCssDeclarations(const QString& text);
[[nodiscard]] std::optional<QColor> parseCssColor(const QString& text);

// One compound of a selector (a tag or "*" or nothing, and classes) and how it meets the
// compound on its right: '>' as a child, ' ' as a descendant.
struct HtmlSelectorStep {
    QString tag;
    QStringList classes;
    QChar combinator;
};
// A comma-separated selector list, each selector as its steps from left to right.
using HtmlSelectorList = std::vector<std::vector<HtmlSelectorStep>>;
[[nodiscard]] HtmlSelectorList parseSelectorList(const QString& selectors);

// Selectors in the order they were put in; putting a selector again replaces its style in place.
class HtmlStyleMap {
public:
    void put(const QString& selector, HtmlStyle style);
    [[nodiscard]] const HtmlStyle* find(const QString& selector) const;
    [[nodiscard]] const std::vector<std::pair<QString, HtmlStyle>>& entries() const { return m_entries; }
    // The parsed selectors of entries(), in the same order.
    [[nodiscard]] const std::vector<HtmlSelectorList>& selectors() const { return m_selectors; }

private:
    std::vector<std::pair<QString, HtmlStyle>> m_entries;
    std::vector<HtmlSelectorList> m_selectors;
};

// The brand's colours the table names.
struct HtmlStyleColors {
    QColor bodyText;
    QColor primary;
    QColor primaryDark;
    QColor primaryLight;
};
[[nodiscard]] HtmlStyleColors htmlStyleColorsFor(const BrandStyle& style);

// The caller's styles by selector.
using HtmlStyleOverrides = std::vector<std::pair<QString, HtmlStyle>>;
// From QML: selector -> declaration text, or selector -> map of CSS property -> value.
[[nodiscard]] HtmlStyleOverrides styleOverridesFromVariant(const QVariantMap& map);

// The base body, the built-in table in order, the overrides each replacing its selector
// whole, and "body" as the base merged with the override of "body".
[[nodiscard]] HtmlStyleMap buildHtmlStyleMap(const HtmlStyleOverrides& overrides, const HtmlStyleColors& colors);

// What a selector is matched against: one element and its ancestors.
struct HtmlElementRef {
    QString tag;
    QStringList classes;
    const HtmlElementRef* parent = nullptr;
};

// Whether one selector of a list (compounds of a tag or "*" and classes, joined by ">" or
// spaces) matches the element.
[[nodiscard]] bool selectorMatches(const QString& selector, const HtmlElementRef& element);
// Whether any selector of a comma-separated list matches.
[[nodiscard]] bool selectorListMatches(const QString& selectors, const HtmlElementRef& element);

// The element's own style: every matching map entry in order, later entries winning per
// property, then the element's style attribute.
[[nodiscard]] HtmlStyle cascadeStyle(const HtmlStyleMap& map, const HtmlElementRef& element,
                                     const QString& styleAttribute = {});

} // namespace velmor::app
