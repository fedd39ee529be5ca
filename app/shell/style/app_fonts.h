#pragma once
// The app's two fonts: the Material Icons font for every icon and a geometric sans in place
// of "Century Gothic", the theme's family. Both come from the system's font packages; when
// one is missing the app still starts, with the toolkit's default font (and no icons).
#include <QString>
#include <QStringList>

namespace velmor::app {

struct AppFonts {
    bool iconsLoaded = false;
    bool textLoaded = false;
    // The family the theme's name now resolves to; empty when nothing replaced it.
    QString textFamily;
};

// Where the fonts are looked for, in order; the first file that loads wins per family.
[[nodiscard]] QStringList iconFontFiles();
[[nodiscard]] QStringList textFontFiles();

// Loads both fonts into the application's font database and puts the loaded sans behind
// the theme's family name. Needs a QGuiApplication. Safe to call more than once.
AppFonts loadAppFonts();

} // namespace velmor::app
