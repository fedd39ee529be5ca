#pragma once
// The tonal colour system of Material 3: the HCT colour space (hue and chroma of the CAM16
// appearance model, tone = CIE L*), tonal palettes (one hue and chroma at every tone), and
// the light colour scheme generated from one seed colour.
#include <QColor>

namespace velmor::app {

// Hue (degrees, [0, 360)), chroma (0 and up) and tone (0 black .. 100 white) of a colour.
struct Hct {
    double hue = 0.0;
    double chroma = 0.0;
    double tone = 0.0;

    [[nodiscard]] static Hct fromColor(const QColor& color);
    // The sRGB colour with exactly this hue and tone and the chroma closest to this one that
    // sRGB can show (lower when the asked chroma is out of gamut). Opaque.
    [[nodiscard]] QColor toColor() const;
};

// CIE L* of a colour, and the grey of an L*.
[[nodiscard]] double lstarOf(const QColor& color);
[[nodiscard]] QColor greyOfLstar(double lstar);

class TonalPalette {
public:
    TonalPalette(double hue, double chroma);

    [[nodiscard]] double hue() const { return m_hue; }
    [[nodiscard]] double chroma() const { return m_chroma; }
    [[nodiscard]] QColor tone(double tone) const;

private:
    double m_hue;
    double m_chroma;
};

// The five key palettes and the error palette of a seed: primary at the seed's hue with at
// least chroma 48, secondary chroma 16, tertiary 60 degrees further at chroma 24, neutral
// chroma 4, neutral variant chroma 8, error at hue 25 and chroma 84.
struct CorePalette {
    TonalPalette primary;
    TonalPalette secondary;
    TonalPalette tertiary;
    TonalPalette neutral;
    TonalPalette neutralVariant;
    TonalPalette error;

    [[nodiscard]] static CorePalette fromSeed(const QColor& seed);
};

// The roles of a colour scheme.
struct ColorScheme {
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor background;
    QColor onBackground;
    QColor surface;
    QColor onSurface;
    QColor surfaceVariant;
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor shadow;
    QColor scrim;
    QColor inverseSurface;
    QColor onInverseSurface;
    QColor inversePrimary;
    QColor surfaceTint;

    // The light scheme of a seed colour.
    [[nodiscard]] static ColorScheme lightFromSeed(const QColor& seed);
};

} // namespace velmor::app
