#pragma once
// Icons are identified by the toolkit's code points (the values the service sends); the
// screens name them by the toolkit's names, which the table turns into those code points.
// The app draws them with the Material Icons font through its ligatures: a code point maps
// to the ligature name that the font turns into the glyph.
#include <QColor>
#include <QString>

#include <optional>

namespace velmor::app {

// The family name of the icon font.
inline constexpr const char* kIconFontFamily = "Material Icons";

struct MaterialIcon {
    QString ligature;
    // The glyph's own code point in the font; none when the font lacks the icon.
    std::optional<char32_t> fontCodePoint;
};

// The icon of a toolkit code point; none for a code point the table does not know.
[[nodiscard]] std::optional<MaterialIcon> materialIcon(char32_t toolkitCodePoint);
// The toolkit code point of a toolkit name ("arrow_drop_down", "content_copy_outlined");
// none for a name the table does not know.
[[nodiscard]] std::optional<char32_t> iconCodePointOfName(const QString& toolkitName);
// The same for a name written in code; 0 (no icon) for an unknown one.
[[nodiscard]] char32_t iconNamed(const char* toolkitName);
// The ligature text to draw for a code point; empty when unknown or when the font lacks the
// icon (nothing is drawn: the font would shape the name's letters instead of a glyph).
[[nodiscard]] QString iconLigature(char32_t toolkitCodePoint);

// The few icons the font lacks are drawn from pictures of our own, one SVG per ligature
// name, coloured on request. A "data:" URL of the picture in `color`; empty when the icon
// is drawn through the font or has no picture.
[[nodiscard]] QString iconImageUrl(char32_t toolkitCodePoint, const QColor& color);

// Reads an icon value as the service gives it: decimal ("57898") or "0x" hexadecimal
// ("0xe22a"); none for anything else.
[[nodiscard]] std::optional<char32_t> parseIconCodePoint(const QString& text);

} // namespace velmor::app
