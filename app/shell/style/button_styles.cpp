/*
 * Builds the button styles of both looks and works out how a button appears in a given state. The
 * named styles choose a size, shape, padding and fill, and outlinedButtonStyle adds a text colour
 * that suits the fill before buttonStyleFromColors gathers the parts. A finished ButtonStyle
 * carries what it needs, so resolve and iconColorFor work without a BrandStyle; a style built
 * before a brand switch keeps its old colours.
 */
#include "app/shell/style/button_styles.h"

namespace velmor::app {

namespace {

// A keyboard-focused button: white, with black text and icon.
const QColor kFocusedFill = QColor::fromRgba(0xFFFFFFFFu);
const QColor kFocusedForeground = QColor::fromRgba(0xFF000000u);
const QColor kGrey = QColor::fromRgba(0xFF9E9E9Eu);
const QColor kTransparent = QColor::fromRgba(0x00000000u);

ButtonShape brandShape(const BrandStyle& style)
{
    if (style.isBrello())
        return ButtonShape::rounded(style.cornerRadius().value_or(8.0));
    return ButtonShape::stadium();
}

// resolve hands this shape on unchanged and chooses the look's outline separately, so a change to
// the green here does not change that outline.
ButtonShape cardShape(const BrandStyle& style)
{
    if (style.isBrello())
        return ButtonShape::rounded(8.0);
    return ButtonShape::stadium(BorderSide{QColor::fromRgba(0xFF0EBA6Cu), 1.0});
}

constexpr double kCardMinimumHeight = 42.0;
// Both alphas apply to the same foreground colour: text at 38 % over a fill at 12 % keeps the text
// stronger than its ground.
constexpr double kDisabledFillAlpha = 0.12;
constexpr double kDisabledForegroundAlpha = 0.38;

// A disabled button: its own foreground faded over a faint fill of it, on light and dark
// grounds alike.
QColor faded(QColor colour, double alpha)
{
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

} // namespace

// The same in both looks, which BrandStyleQml::dialogRadius relies on, being a CONSTANT property.
ButtonShape roundedShape12()
{
    return ButtonShape::rounded(12.0);
}

ButtonLook ButtonStyle::resolve(const ButtonStates& states) const
{
    // Focus is tested before disabled throughout, so a button that is both looks focused.
    // iconColorFor keeps the same order; change them together.
    ButtonLook look;
    // A keyboard-focused button turns white with the focus outline, whatever its colours;
    // a disabled one fades, so that it never looks as if a tap would do something.
    look.fill = states.focused ? kFocusedFill : states.disabled ? faded(foreground, kDisabledFillAlpha) : background;
    look.foreground = states.focused  ? kFocusedForeground
                      : states.disabled ? faded(foreground, kDisabledForegroundAlpha)
                                        : foreground;
    // Left unset in the other states, which tells buttonLook to use the toolkit's overlay.
    if (states.focused)
        look.overlay = kTransparent;
    // An override wins over the focus outline too: a focused brand button keeps its transparent
    // border and shows focus by its white fill alone.
    if (outlineOverride)
        look.outline = *outlineOverride;
    else if (states.focused)
        look.outline = focusOutline;
    else if (states.disabled)
        look.outline = BorderSide{kGrey, 1.0};
    else
        look.outline = BorderSide{brello ? kTransparent : QColor::fromRgba(0xFF0EBA6Cu), 1.0};
    look.shadow = kTransparent;
    look.elevation = 0.0;
    look.padding = padding;
    look.minimumSize = minimumSize;
    look.shape = shape;
    return look;
}

QColor ButtonStyle::iconColorFor(const ButtonStates& states) const
{
    // A disabled icon fades with the text, even where the style sets an icon colour. After that
    // the focused icon colour comes first, then the general one, then the text colour of the
    // state.
    if (states.disabled && !states.focused)
        return faded(foreground, kDisabledForegroundAlpha);
    if (states.focused && focusedIconColor)
        return *focusedIconColor;
    if (iconColor)
        return *iconColor;
    return states.focused ? kFocusedForeground : foreground;
}

ButtonStyle buttonStyleFromColors(const BrandStyle& style, const QColor& background, const QColor& foreground,
                                  const BorderSide& focusOutline, const QSizeF& minimumSize,
                                  const ButtonShape& shape, std::optional<QMarginsF> padding)
{
    // The outline override and the icon colours are not set here; a caller adds them to the
    // result, as brandButtonStyle does.
    ButtonStyle result;
    result.brello = style.isBrello();
    result.accent = style.accentColor();
    result.background = background;
    result.foreground = foreground;
    result.focusOutline = focusOutline;
    result.minimumSize = minimumSize;
    result.shape = shape;
    result.padding = padding;
    return result;
}

ButtonStyle outlinedButtonStyle(const BrandStyle& style, const QSizeF& minimumSize, const ButtonShape& shape,
                                std::optional<QMarginsF> padding, std::optional<QColor> background)
{
    // On the accent (and the other bright fills) the look's text colour may not read: the
    // text colour made for the accent does.
    const QColor fill = background.value_or(style.accentColor());
    // White on the Zorvane accent reads at about 2.5:1, so the text becomes the dark ground
    // colour, at about 6.2:1. On that look's dark tile fill white passes and stays.
    const QColor text = contrastRatio(style.foregroundColor(), fill) >= 4.5 ? style.foregroundColor() : style.onAccentTextColor();
    return buttonStyleFromColors(style, fill, text, BorderSide{style.accentColor(), 1.7}, minimumSize, shape, padding);
}

ButtonStyle brandPlainButtonStyle(const BrandStyle& style)
{
    return outlinedButtonStyle(style, QSizeF(kFullWidth, 50.0), brandShape(style), std::nullopt,
                               style.accentColor());
}

ButtonStyle brandButtonStyle(const BrandStyle& style)
{
    ButtonStyle result = outlinedButtonStyle(style, QSizeF(kFullWidth, 50.0), brandShape(style), std::nullopt,
                                             style.highlightColor());
    result.outlineOverride = BorderSide{kTransparent, 1.0};
    return result;
}

ButtonStyle brandButtonShape(const BrandStyle& style)
{
    // The side comes from the style as an optional; Brello has none and takes the rounded branch.
    const ButtonShape shape =
        style.isBrello() ? ButtonShape::rounded(8.0) : ButtonShape::stadium(style.accentBorderSide());
    return outlinedButtonStyle(style, QSizeF(0.0, 20.0), shape, QMarginsF(10.0, 10.0, 10.0, 10.0),
                               style.tileFillColor());
}

ButtonStyle cardButtonStyle(const BrandStyle& style)
{
    if (style.isBrello())
        return outlinedButtonStyle(style, QSizeF(0.0, 50.0), ButtonShape::rounded(8.0), std::nullopt,
                                   QColor::fromRgba(0xFFFFFFFFu));
    return outlinedButtonStyle(style, QSizeF(0.0, 50.0), ButtonShape::stadium(style.accentBorderSide()), std::nullopt,
                               QColor::fromRgba(0xFF1F3044u));
}

LabelStyle sectionLabelStyle(const BrandStyle& style)
{
    // The accent's hue in the shade that reads on the look's ground.
    return LabelStyle{style.accentTextColor(), 18.0, true};
}

ButtonStyle brandCardDecoration(const BrandStyle& style)
{
    const bool brello = style.isBrello();
    const QMarginsF padding = brello ? QMarginsF(5.0, 5.0, 5.0, 5.0) : QMarginsF(10.0, 5.0, 10.0, 5.0);
    const QColor fill = brello ? QColor::fromRgba(0xFFFFFFFFu) : QColor::fromRgba(0xFF1F3044u);
    // The fill is passed explicitly, since leaving it out would give the accent, as
    // checkedInCardDecoration does.
    return outlinedButtonStyle(style, QSizeF(0.0, kCardMinimumHeight), cardShape(style), padding, fill);
}

ButtonStyle checkedInCardDecoration(const BrandStyle& style)
{
    // With no background the card is filled with the accent, and its text colour is chosen to read
    // on that.
    return outlinedButtonStyle(style, QSizeF(0.0, kCardMinimumHeight), cardShape(style),
                               QMarginsF(10.0, 5.0, 10.0, 5.0));
}

} // namespace velmor::app
