/*
 * Builds the app's theme values from a brand style: fixed sizes and colours, combined with the
 * accent, foreground and divider colours of the style. The colour scheme is generated from the
 * accent, remembered per seed and then adjusted in the theme's own copy. The brello flag decides
 * the card colour, the expansion tile colours and the icon colours of the filled buttons.
 */
#include "app/shell/style/theme_data.h"

#include <map>

namespace velmor::app {

namespace {

const QColor kWhite = QColor::fromRgba(0xFFFFFFFFu);
const QColor kBlack = QColor::fromRgba(0xFF000000u);

// Generating a scheme solves colour equations for some thirty tones; a seed always gives
// the same scheme, so each is worked out once.
const ColorScheme& schemeForSeed(const QColor& seed)
{
    // Keyed by the full ARGB value, so seeds that differ only in alpha get entries of their own.
    // Later inserts do not move map entries, so the returned references stay valid.
    static std::map<QRgb, ColorScheme> schemes;
    const QRgb key = seed.rgba();
    auto it = schemes.find(key);
    if (it == schemes.end())
        it = schemes.emplace(key, ColorScheme::lightFromSeed(seed)).first;
    return it->second;
}

} // namespace

ThemeData buildThemeData(const BrandStyle& style)
{
    const bool brello = style.isBrello();
    const QColor accent = style.accentColor();
    const QColor foreground = style.foregroundColor();

    ThemeData theme;
    theme.light = true;
    theme.fontFamily = QString::fromLatin1(kThemeFontFamily);
    theme.textColor = foreground;

    // A copy, so the changes below do not reach the remembered scheme. The generated primary is a
    // tone 40 colour rather than the accent itself, so the accent is put in its place, with its
    // own text colour and tint.
    theme.colorScheme = schemeForSeed(accent);
    theme.colorScheme.primary = accent;
    theme.colorScheme.onPrimary = style.onAccentTextColor();
    theme.colorScheme.surfaceTint = accent;

    theme.dividerColor = style.dividerColor();

    theme.dialog.background = kWhite;
    theme.dialog.surfaceTint = std::nullopt;
    theme.dialog.shape = roundedShape12();

    theme.card.color = brello ? kWhite : QColor::fromRgba(0xFF313F53u);
    theme.card.surfaceTint = std::nullopt;
    theme.card.shape = roundedShape12();

    theme.listTile.shape = roundedShape12();
    theme.listTile.textColor = foreground;
    theme.listTile.titleSize = 16.0;

    theme.tabBar.indicator = BorderSide{accent, 4.0};
    theme.tabBar.indicatorColor = accent;
    theme.tabBar.labelColor = foreground;
    theme.tabBar.unselectedLabelColor = foreground;
    theme.tabBar.labelSize = 16.0;
    theme.tabBar.labelPadding = QMarginsF(5.0, 10.0, 5.0, 10.0);

    theme.switchTheme.thumb = accent;
    theme.switchTheme.track = QColor::fromRgba(0x00000000u);
    theme.switchTheme.trackOutline = QColor::fromRgba(0xFF9E9E9Eu);

    // Alpha 0x1A is 26 of 255: white at about 10 %.
    const QColor rowFill = QColor::fromRgba(0x1AFFFFFFu);
    theme.expansionTile.background = rowFill;
    theme.expansionTile.collapsedBackground = rowFill;
    theme.expansionTile.iconColor = brello ? kBlack : accent;
    theme.expansionTile.collapsedIconColor = brello ? kBlack : kWhite;
    // The text colours copy the icon colours, so these two lines must come after the two above.
    theme.expansionTile.textColor = theme.expansionTile.iconColor;
    theme.expansionTile.collapsedTextColor = theme.expansionTile.collapsedIconColor;

    // This replaces the whole button style, so the icon colours have to be set after it.
    theme.filledButton = brandPlainButtonStyle(style);
    if (brello) {
        theme.filledButton.iconColor = accent;
        theme.filledButton.focusedIconColor = accent;
    } else {
        theme.filledButton.iconColor = style.onAccentTextColor();
        theme.filledButton.focusedIconColor = kBlack;
    }

    theme.iconButton.iconColor = accent;
    theme.iconButton.overlay = style.dividerColor();

    theme.appBar.navigationBarColor = kBlack;
    theme.appBar.navigationBarLightIcons = true;
    theme.appBar.statusBarDarkBrightness = true;
    theme.appBar.statusBarLightIcons = true;
    return theme;
}

} // namespace velmor::app
