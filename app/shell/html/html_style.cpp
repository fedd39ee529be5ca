/*
 * Turns CSS text into style records and works out which of them apply to an element. Parsed values
 * are optionals, so an unset property stays apart from a set one, and merging goes through take(),
 * where a set property wins. buildHtmlStyleMap fills a map with the built-in rules and then the
 * overrides, and the map parses each selector when it is first put in. cascadeStyle walks the
 * entries in that order for one element and merges those that match. Order alone decides between
 * rules: selectors have no specificity here.
 */
#include "app/shell/html/html_style.h"

#include "app/shell/style/brand_style.h"
#include "app/shell/style/theme_data.h"

#include <QRegularExpression>

namespace velmor::app {

namespace {

// An empty `from` leaves `into` alone, so a colour that fails to parse does not wipe the one an
// earlier declaration gave.
template <typename T>
void take(std::optional<T>& into, const std::optional<T>& from)
{
    if (from)
        into = from;
}

// Reads "12px" as 12 pixels, "1.5em" as 1.5 times the font size it is later resolved against, and
// a bare "0" as zero. Any other number without a unit is refused, and so are negative values and
// values above 10000.
std::optional<CssLength> parseLength(QString text)
{
    text = text.trimmed().toLower();
    bool em = false;
    if (text.endsWith(QLatin1String("px"))) {
        text.chop(2);
    } else if (text.endsWith(QLatin1String("em")) && !text.endsWith(QLatin1String("rem"))) {
        // "2rem" ends in "em" too, so the condition above has to rule it out; it then falls to the
        // last branch and is refused.
        text.chop(2);
        em = true;
    } else if (text != QLatin1String("0")) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || value < 0 || value > 10000)
        return std::nullopt;
    return CssLength{value, em};
}

// One to four lengths, as CSS spreads them over the four sides.
std::optional<CssEdges> parseEdges(const QString& text)
{
    const QStringList parts = text.simplified().split(u' ', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 4)
        return std::nullopt;
    std::vector<CssLength> lengths;
    // One part that is no length drops the whole declaration: "5px auto" sets no side at all.
    for (const QString& part : parts) {
        const auto length = parseLength(part);
        if (!length)
            return std::nullopt;
        lengths.push_back(*length);
    }
    CssEdges edges;
    switch (lengths.size()) {
    case 1: edges = {lengths[0], lengths[0], lengths[0], lengths[0]}; break;
    case 2: edges = {lengths[0], lengths[1], lengths[0], lengths[1]}; break;
    case 3: edges = {lengths[0], lengths[1], lengths[2], lengths[1]}; break;
    default: edges = {lengths[0], lengths[1], lengths[2], lengths[3]}; break;
    }
    return edges;
}

// The inline sides are mapped as for left-to-right text. Any other name, such as "block", changes
// nothing.
void setSide(CssEdges& edges, const QString& side, const CssLength& length)
{
    if (side == QLatin1String("top"))
        edges.top = length;
    else if (side == QLatin1String("right") || side == QLatin1String("inline-end"))
        edges.right = length;
    else if (side == QLatin1String("bottom"))
        edges.bottom = length;
    else if (side == QLatin1String("left") || side == QLatin1String("inline-start"))
        edges.left = length;
}

void applyDeclaration(HtmlStyle& style, const QString& property, const QString& value)
{
    const QString lower = value.trimmed().toLower();
    if (property == QLatin1String("color")) {
        take(style.color, parseCssColor(value));
    } else if (property == QLatin1String("background-color") || property == QLatin1String("background")) {
        take(style.background, parseCssColor(value));
    } else if (property == QLatin1String("border")) {
        // The parts may come in any order. In "1px solid #ccc" the first gives the width, "solid"
        // is neither a length nor a colour and is passed over, and the last gives the colour. A
        // width in em is not taken, as the field holds a plain number of pixels.
        for (const QString& part : lower.simplified().split(u' ', Qt::SkipEmptyParts)) {
            if (const auto length = parseLength(part); length && !length->em)
                style.borderWidth = length->value;
            else if (const auto color = parseCssColor(part))
                style.borderColor = color;
            else if (part == QLatin1String("none"))
                style.borderWidth = 0.0;
        }
    } else if (property == QLatin1String("border-color")) {
        take(style.borderColor, parseCssColor(value));
    } else if (property == QLatin1String("border-width")) {
        if (const auto length = parseLength(value); length && !length->em)
            style.borderWidth = length->value;
    } else if (property == QLatin1String("margin") || property == QLatin1String("padding")) {
        if (const auto edges = parseEdges(value))
            (property == QLatin1String("margin") ? style.margin : style.padding).mergeFrom(*edges);
    } else if (property.startsWith(QLatin1String("margin-")) || property.startsWith(QLatin1String("padding-"))) {
        const bool margin = property.startsWith(QLatin1String("margin-"));
        const QString side = property.mid(property.indexOf(u'-') + 1);
        if (const auto length = parseLength(value))
            setSide(margin ? style.margin : style.padding, side, *length);
    } else if (property == QLatin1String("font-size")) {
        take(style.fontSize, parseLength(value));
    } else if (property == QLatin1String("line-height")) {
        bool ok = false;
        const double factor = lower.toDouble(&ok);
        if (ok && factor > 0 && factor < 100)
            style.lineHeight = factor;
    } else if (property == QLatin1String("text-align")) {
        if (lower == QLatin1String("center"))
            style.textAlign = CssTextAlign::Center;
        else if (lower == QLatin1String("right") || lower == QLatin1String("end"))
            style.textAlign = CssTextAlign::Right;
        else if (lower == QLatin1String("left") || lower == QLatin1String("start"))
            style.textAlign = CssTextAlign::Left;
    } else if (property == QLatin1String("display")) {
        // Any value but "none" sets false instead of leaving the field unset, so "display: block"
        // in a later rule or in the style attribute shows an element that .d-none hides.
        style.hidden = lower == QLatin1String("none");
    } else if (property == QLatin1String("font-weight")) {
        bool numeric = false;
        const int weight = lower.toInt(&numeric);
        // Numbers from 600 up count as bold. Any other word, "normal" among them, sets false,
        // which undoes the bold of an earlier rule.
        style.bold = numeric ? weight >= 600 : (lower == QLatin1String("bold") || lower == QLatin1String("bolder"));
    }
}

HtmlStyle colorRule(const QColor& color)
{
    HtmlStyle style;
    style.color = color;
    return style;
}

HtmlStyle alertRule(const QColor& border, const QColor& background, const QColor& text)
{
    HtmlStyle style;
    style.borderWidth = 1.0;
    style.borderColor = border;
    style.background = background;
    style.color = text;
    return style;
}

// The size is relative to the parent's font: 1.375 under a parent of 14 px comes to 19.25 px.
HtmlStyle fontRule(double em)
{
    HtmlStyle style;
    style.fontSize = CssLength{em, true};
    return style;
}

HtmlStyle alignRule(CssTextAlign align)
{
    HtmlStyle style;
    style.textAlign = align;
    return style;
}

QColor rgb(unsigned int value) { return QColor::fromRgb(value); }

// Tags compare without regard to case, classes exactly. Every class of the step must be on the
// element, which may carry more; an empty tag or "*" fits any element.
bool compoundMatches(const HtmlSelectorStep& step, const HtmlElementRef& element)
{
    if (!step.tag.isEmpty() && step.tag != QLatin1String("*") && step.tag.compare(element.tag, Qt::CaseInsensitive) != 0)
        return false;
    for (const QString& wanted : step.classes) {
        if (!element.classes.contains(wanted))
            return false;
    }
    return true;
}

// Splits at the dots: "p.note.big" gives the tag "p" and the classes "note" and "big", and
// ".alert" an empty tag and one class. An empty class, as in "p..big", makes the compound invalid.
// takeFirst must run before `parts` is copied into the step; brace initialization guarantees that
// order.
std::optional<HtmlSelectorStep> parseCompound(const QString& compound, QChar combinator)
{
    QStringList parts = compound.split(u'.');
    HtmlSelectorStep step{parts.takeFirst(), parts, combinator};
    if (compound.isEmpty() || step.classes.contains(QString()))
        return std::nullopt;
    return step;
}

// Turns "ul.menu > li a" into three steps: ul.menu, li with '>' and a with ' '. One invalid
// compound empties the whole result, which the callers take as a selector that matches nothing.
std::vector<HtmlSelectorStep> splitSelector(const QString& selector)
{
    std::vector<HtmlSelectorStep> steps;
    QString text = selector.simplified();
    // The spaces around '>' have to go first. In the loop below a space is itself a combinator,
    // and the one after '>' would overwrite it and turn a child selector into a descendant one.
    text.replace(QLatin1String(" > "), QLatin1String(">")).replace(QLatin1String("> "), QLatin1String(">"))
        .replace(QLatin1String(" >"), QLatin1String(">"));
    QString current;
    QChar pending = u' ';
    const auto close = [&]() -> bool {
        if (current.isEmpty())
            return true;
        auto step = parseCompound(current, pending);
        if (!step)
            return false;
        steps.push_back(std::move(*step));
        current.clear();
        return true;
    };
    for (const QChar c : text) {
        if (c == u'>' || c == u' ') {
            if (!close())
                return {};
            pending = c;
        } else {
            current.append(c);
        }
    }
    if (!close())
        return {};
    return steps;
}

// Matches steps[index] against the element and the steps to its left against the ancestors; index
// must lie within steps. '>' allows only the direct parent. For a descendant each ancestor is
// tried in turn, since the nearest fit may fail further left: with "div>p b", a p whose parent is
// no div is passed over and an outer p can still match.
bool matchFrom(const std::vector<HtmlSelectorStep>& steps, std::size_t index, const HtmlElementRef& element)
{
    if (!compoundMatches(steps[index], element))
        return false;
    if (index == 0)
        return true;
    if (steps[index].combinator == u'>')
        return element.parent && matchFrom(steps, index - 1, *element.parent);
    for (const HtmlElementRef* up = element.parent; up; up = up->parent) {
        if (matchFrom(steps, index - 1, *up))
            return true;
    }
    return false;
}

// An empty step list is a selector that did not parse. It must be skipped before steps.size() - 1
// is taken, which would wrap round.
bool listMatches(const HtmlSelectorList& list, const HtmlElementRef& element)
{
    for (const auto& steps : list) {
        if (!steps.empty() && matchFrom(steps, steps.size() - 1, element))
            return true;
    }
    return false;
}

} // namespace

void CssEdges::mergeFrom(const CssEdges& over)
{
    take(top, over.top);
    take(right, over.right);
    take(bottom, over.bottom);
    take(left, over.left);
}

// Every field of HtmlStyle has to be listed here: a new one left out would be parsed and then lost
// in the cascade.
void HtmlStyle::mergeFrom(const HtmlStyle& over)
{
    take(color, over.color);
    take(background, over.background);
    take(borderColor, over.borderColor);
    take(borderWidth, over.borderWidth);
    margin.mergeFrom(over.margin);
    padding.mergeFrom(over.padding);
    take(fontSize, over.fontSize);
    take(lineHeight, over.lineHeight);
    take(textAlign, over.textAlign);
    take(hidden, over.hidden);
    take(bold, over.bold);
}

bool HtmlStyle::isEmpty() const { return *this == HtmlStyle{}; }

std::optional<QColor> parseCssColor(const QString& text)
{
    const QString value = text.trimmed().toLower();
    static const QRegularExpression function(
        QStringLiteral(R"(^rgba?\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*(?:,\s*([0-9.]+)\s*)?\)$)"));
    if (const auto match = function.match(value); match.hasMatch()) {
        const int r = match.captured(1).toInt(), g = match.captured(2).toInt(), b = match.captured(3).toInt();
        // The pattern lets three digits through, so the range is checked here: "rgb(256,0,0)" is
        // no colour. Alpha is clamped instead, so 2 counts as 1.
        if (r > 255 || g > 255 || b > 255)
            return std::nullopt;
        QColor color(r, g, b);
        if (match.hasCaptured(4))
            color.setAlphaF(std::clamp(match.captured(4).toDouble(), 0.0, 1.0));
        return color;
    }
    if (value.isEmpty() || value.contains(u'('))
        return std::nullopt;
    QColor color = QColor::fromString(value);
    if (!color.isValid())
        return std::nullopt;
    return color;
}

HtmlStyle parseCssDeclarations(const QString& text)
{
    HtmlStyle style;
    for (const QString& declaration : text.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype colon = declaration.indexOf(u':');
        if (colon <= 0)
            continue;
        QString value = declaration.mid(colon + 1).trimmed();
        // The marker is ten characters long and is only cut off: it gives the declaration no
        // precedence.
        if (value.endsWith(QLatin1String("!important"), Qt::CaseInsensitive))
            value = value.chopped(10).trimmed();
        applyDeclaration(style, declaration.left(colon).trimmed().toLower(), value);
    }
    return style;
}

// A selector that does not parse stays in the list as an empty entry, so in "h1, p..x" the h1
// still matches.
HtmlSelectorList parseSelectorList(const QString& selectors)
{
    HtmlSelectorList list;
    for (const QString& one : selectors.split(u',', Qt::SkipEmptyParts))
        list.push_back(splitSelector(one));
    return list;
}

void HtmlStyleMap::put(const QString& selector, HtmlStyle style)
{
    // The key is the selector's exact text: "ul" does not replace "ul, ol" but becomes an entry of
    // its own. A replacement leaves m_selectors alone, because the same text parses to the same
    // steps. Both vectors must grow together, as cascadeStyle reads them by one index.
    for (auto& [key, value] : m_entries) {
        if (key == selector) {
            value = std::move(style);
            return;
        }
    }
    m_entries.emplace_back(selector, std::move(style));
    m_selectors.push_back(parseSelectorList(selector));
}

const HtmlStyle* HtmlStyleMap::find(const QString& selector) const
{
    for (const auto& [key, value] : m_entries) {
        if (key == selector)
            return &value;
    }
    return nullptr;
}

HtmlStyleColors htmlStyleColorsFor(const BrandStyle& style)
{
    const ThemeData theme = buildThemeData(style);
    return HtmlStyleColors{
        style.isBrello() ? QColor(Qt::black) : QColor(Qt::white),
        theme.colorScheme.primary,
        theme.colorScheme.onPrimaryContainer,
        theme.colorScheme.primaryContainer,
    };
}

// Both forms end as declaration text and so go through the same parser as a style attribute.
// QVariantMap iterates in key order, so the overrides come out sorted by selector, not in the
// order the caller wrote them.
HtmlStyleOverrides styleOverridesFromVariant(const QVariantMap& map)
{
    HtmlStyleOverrides overrides;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        QString text;
        if (it.value().typeId() == QMetaType::QVariantMap) {
            const QVariantMap properties = it.value().toMap();
            for (auto p = properties.cbegin(); p != properties.cend(); ++p) {
                const QVariant& v = p.value();
                // Numbers become bare text, so a size needs its unit: 12 for font-size is skipped,
                // while 1.4 for line-height is taken.
                QString value = v.toString();
                if (v.typeId() == QMetaType::QColor) {
                    const QColor c = v.value<QColor>();
                    value = QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
                }
                text += p.key() + u':' + value + u';';
            }
        } else {
            text = it.value().toString();
        }
        overrides.emplace_back(it.key(), parseCssDeclarations(text));
    }
    return overrides;
}

HtmlStyleMap buildHtmlStyleMap(const HtmlStyleOverrides& overrides, const HtmlStyleColors& colors)
{
    HtmlStyle body;
    body.lineHeight = 1.38;
    body.color = colors.bodyText;
    body.margin = {CssLength{}, CssLength{}, CssLength{}, CssLength{}};
    for (const auto& [selector, style] : overrides) {
        if (selector == QLatin1String("body"))
            body.mergeFrom(style);
    }

    HtmlStyleMap map;
    map.put(QStringLiteral("a"), colorRule(colors.primary));
    {
        HtmlStyle lists;
        lists.padding.left = CssLength{15};
        map.put(QStringLiteral("ul, ol"), lists);
        HtmlStyle item;
        item.margin.bottom = CssLength{5};
        map.put(QStringLiteral("li"), item);
        HtmlStyle none;
        none.hidden = true;
        map.put(QStringLiteral(".d-none"), none);
        HtmlStyle rowChild;
        rowChild.padding.bottom = CssLength{30};
        map.put(QStringLiteral(".row>*"), rowChild);
    }
    map.put(QStringLiteral(".h1, h1"), fontRule(1.375));
    map.put(QStringLiteral(".h2, h2"), fontRule(1.325));
    map.put(QStringLiteral(".h3, h3"), fontRule(1.3));
    map.put(QStringLiteral(".h4, h4"), fontRule(1.275));
    map.put(QStringLiteral(".h5, h5"), fontRule(1.25));
    map.put(QStringLiteral(".h6, h6"), fontRule(1));
    map.put(QStringLiteral(".text-align-center"), alignRule(CssTextAlign::Center));
    map.put(QStringLiteral(".text-align-right"), alignRule(CssTextAlign::Right));
    map.put(QStringLiteral(".text-align-left"), alignRule(CssTextAlign::Left));
    {
        // Has to come before its variants. An element with the classes "alert alert-danger" takes
        // its border, background and text colour from the later entry and keeps the 16 px margin
        // and padding of this one.
        HtmlStyle alert = alertRule(colors.primary, colors.primaryLight, colors.primaryDark);
        alert.margin.bottom = CssLength{16};
        alert.padding = {CssLength{16}, CssLength{16}, CssLength{16}, CssLength{16}};
        map.put(QStringLiteral(".alert"), alert);
    }
    map.put(QStringLiteral(".alert-success"), alertRule(rgb(0xB3DCB3), rgb(0xCCE8CC), rgb(0x005300)));
    map.put(QStringLiteral(".alert-info"), alertRule(rgb(0xB6EFFB), rgb(0xCFF4FC), rgb(0x055160)));
    map.put(QStringLiteral(".alert-warning"), alertRule(rgb(0xFFECB5), rgb(0xFFF3CD), rgb(0x664D03)));
    map.put(QStringLiteral(".alert-danger"), alertRule(rgb(0xF5C2C7), rgb(0xF8D7DA), rgb(0x842029)));
    map.put(QStringLiteral(".text-primary"), colorRule(colors.primary));
    map.put(QStringLiteral(".text-success"), colorRule(rgb(0x198754)));
    map.put(QStringLiteral(".text-info"), colorRule(rgb(0x0DCAF0)));
    map.put(QStringLiteral(".text-warning"), colorRule(rgb(0xFFC107)));
    map.put(QStringLiteral(".text-danger"), colorRule(rgb(0xDC3545)));

    // An override of "body" goes in here as well, with its own properties only; the put after the
    // loop then replaces that entry with the merged style.
    for (const auto& [selector, style] : overrides)
        map.put(selector, style);
    map.put(QStringLiteral("body"), body);
    return map;
}

bool selectorMatches(const QString& selector, const HtmlElementRef& element)
{
    const std::vector<HtmlSelectorStep> steps = splitSelector(selector);
    return !steps.empty() && matchFrom(steps, steps.size() - 1, element);
}

bool selectorListMatches(const QString& selectors, const HtmlElementRef& element)
{
    return listMatches(parseSelectorList(selectors), element);
}

// Gives only what the rules and the attribute set on this element; nothing is inherited from the
// parent here, and unset properties stay empty for the caller to fill. The attribute is merged
// last so that it wins over the map.
HtmlStyle cascadeStyle(const HtmlStyleMap& map, const HtmlElementRef& element, const QString& styleAttribute)
{
    HtmlStyle style;
    const auto& entries = map.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (listMatches(map.selectors()[i], element))
            style.mergeFrom(entries[i].second);
    }
    if (!styleAttribute.isEmpty())
        style.mergeFrom(parseCssDeclarations(styleAttribute));
    return style;
}

} // namespace velmor::app
