#pragma once
// The app theme: the app-wide defaults built from a brand style (font, colour scheme,
// dialog, card, list, tab, switch, expandable-row, button and app-bar looks). The app root
// builds it afresh each time it rebuilds; nothing caches it.
#include "app/shell/style/brand_style.h"
#include "app/shell/style/button_styles.h"
#include "app/shell/style/tonal_palette.h"

#include <QColor>
#include <QMarginsF>
#include <QString>

namespace velmor::app {

// The family every text of the theme asks for; the app's fonts put a metric-alike
// geometric sans behind this name.
inline constexpr const char* kThemeFontFamily = "Century Gothic";

struct ThemeData {
    bool light = true;
    QString fontFamily;
    // Body and display text.
    QColor textColor;
    ColorScheme colorScheme;
    QColor dividerColor;

    struct Dialog {
        QColor background;
        // None: no surface tint.
        std::optional<QColor> surfaceTint;
        ButtonShape shape;
    } dialog;

    struct Card {
        QColor color;
        std::optional<QColor> surfaceTint;
        ButtonShape shape;
    } card;

    struct ListTile {
        ButtonShape shape;
        QColor textColor;
        double titleSize = 16.0;
    } listTile;

    struct TabBar {
        // A solid line under the whole tab, no other sides.
        BorderSide indicator;
        QColor indicatorColor;
        QColor labelColor;
        QColor unselectedLabelColor;
        double labelSize = 16.0;
        QMarginsF labelPadding;
    } tabBar;

    struct Switch {
        QColor thumb;
        QColor track;
        QColor trackOutline;
    } switchTheme;

    struct Expansion {
        QColor background;
        QColor collapsedBackground;
        QColor iconColor;
        QColor collapsedIconColor;
        QColor textColor;
        QColor collapsedTextColor;
    } expansionTile;

    ButtonStyle filledButton;

    struct IconButton {
        QColor iconColor;
        QColor overlay;
    } iconButton;

    struct AppBarOverlay {
        QColor navigationBarColor;
        bool navigationBarLightIcons = true;
        bool statusBarDarkBrightness = true;
        bool statusBarLightIcons = true;
    } appBar;
};

[[nodiscard]] ThemeData buildThemeData(const BrandStyle& style);

} // namespace velmor::app
