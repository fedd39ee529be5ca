#pragma once
// Button looks of the two brand styles. A style is a set of rules that resolve by the
// button's state (keyboard focus, disabled, pressed) into the colours, outline and shape
// one frame draws; QML buttons ask for the resolved look of their current state. A disabled
// button of every style draws its foreground at 38 % over a fill of it at 12 %.
#include "app/shell/style/brand_style.h"

#include <QColor>
#include <QMarginsF>
#include <QSizeF>

#include <limits>
#include <optional>

namespace velmor::app {

// A rectangle with rounded corners, or a stadium (fully rounded ends), with an outline.
struct ButtonShape {
    enum class Kind { RoundedRectangle, Stadium };
    Kind kind = Kind::RoundedRectangle;
    double radius = 0.0;
    // None: no outline of its own.
    std::optional<BorderSide> side;

    [[nodiscard]] static ButtonShape rounded(double radius) { return {Kind::RoundedRectangle, radius, std::nullopt}; }
    [[nodiscard]] static ButtonShape stadium(std::optional<BorderSide> side = std::nullopt)
    {
        return {Kind::Stadium, 0.0, side};
    }
};

// A rectangle with 12-unit rounded corners and no outline (dialogs, cards, list rows).
[[nodiscard]] ButtonShape roundedShape12();

struct ButtonStates {
    bool focused = false;
    bool disabled = false;
    bool pressed = false;
};

// What one frame of a button draws.
struct ButtonLook {
    QColor fill;
    QColor foreground;
    // None: the toolkit's own press overlay.
    std::optional<QColor> overlay;
    BorderSide outline;
    QColor shadow;
    double elevation = 0.0;
    // None: the toolkit's default padding.
    std::optional<QMarginsF> padding;
    // An infinite width: as wide as the button's place allows.
    QSizeF minimumSize;
    ButtonShape shape;
};

// A full-width minimum size of a given height.
inline constexpr double kFullWidth = std::numeric_limits<double>::infinity();

struct ButtonStyle {
    bool brello = true;
    QColor accent;
    QColor background;
    QColor foreground;
    BorderSide focusOutline;
    QSizeF minimumSize;
    ButtonShape shape;
    std::optional<QMarginsF> padding;
    // Replaces the outline of every state.
    std::optional<BorderSide> outlineOverride;
    // Icon colours of the theme's filled buttons; none: the foreground rule.
    std::optional<QColor> iconColor;
    std::optional<QColor> focusedIconColor;

    [[nodiscard]] ButtonLook resolve(const ButtonStates& states) const;
    [[nodiscard]] QColor iconColorFor(const ButtonStates& states) const;
};

[[nodiscard]] ButtonStyle buttonStyleFromColors(const BrandStyle& style, const QColor& background,
                                                const QColor& foreground, const BorderSide& focusOutline,
                                                const QSizeF& minimumSize, const ButtonShape& shape,
                                                std::optional<QMarginsF> padding = std::nullopt);
// Background: the given one, else the accent; foreground: the style's foreground; focus
// outline: 1.7 units in the accent colour.
[[nodiscard]] ButtonStyle outlinedButtonStyle(const BrandStyle& style, const QSizeF& minimumSize,
                                              const ButtonShape& shape, std::optional<QMarginsF> padding = std::nullopt,
                                              std::optional<QColor> background = std::nullopt);
// Every filled button of the app: full width by 50, accent fill, 8-unit corners (Brello)
// or a stadium (Zorvane), no outline of the shape.
[[nodiscard]] ButtonStyle brandPlainButtonStyle(const BrandStyle& style);
// Promotional and secondary actions: as the plain style with the highlight fill and a
// 1-unit transparent outline in every state.
[[nodiscard]] ButtonStyle brandButtonStyle(const BrandStyle& style);
// A compact tile button: padding 10, minimum 0 by 20, the tile fill; Brello 8-unit corners,
// Zorvane a stadium outlined with the accent border side.
[[nodiscard]] ButtonStyle brandButtonShape(const BrandStyle& style);
// The rewards cards, at least 42 high: Brello a rectangle with 8-unit corners and no
// outline, Zorvane a stadium outlined 1 unit in 0xFF0EBA6C. brandCardDecoration fills it
// (white, or 0xFF1F3044) with padding 5 (Brello) or 10 left and right and 5 above and
// below (Zorvane); checkedInCardDecoration, the check-in card from the first check-in on,
// keeps the accent fill of outlinedButtonStyle and the 10/5 padding in both styles.
[[nodiscard]] ButtonStyle brandCardDecoration(const BrandStyle& style);
[[nodiscard]] ButtonStyle checkedInCardDecoration(const BrandStyle& style);

// The navigation buttons of the rewards cards and pages: at least 50 high; Brello a white
// rectangle with 8-unit corners and no outline, Zorvane a stadium outlined with the accent
// border side on the dark ground 0xFF1F3044.
[[nodiscard]] ButtonStyle cardButtonStyle(const BrandStyle& style);

// The section labels of the rewards pages: bold 18-unit text in the accent colour
// (0xFFF8B500 in the Brello style, 0xFF0EBA6C otherwise).
struct LabelStyle {
    QColor color;
    double pixelSize = 18.0;
    bool bold = true;
};
[[nodiscard]] LabelStyle sectionLabelStyle(const BrandStyle& style);

} // namespace velmor::app
