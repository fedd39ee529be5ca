/*
 * Registers the icon and text fonts with Qt once per process and reports what was found.
 * loadAppFonts passes each file list to loadFirst, then keeps the outcome in a static that later
 * calls return unchanged. A missing font is logged and leaves its flag false, without stopping the
 * start.
 */
#include "app/shell/style/app_fonts.h"

#include "app/foundation/telemetry/loggers.h"
#include "app/shell/style/material_icons.h"
#include "app/shell/style/theme_data.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>

namespace velmor::app {

namespace {

// Loads every file that exists; answers the families of the first one that loaded.
QStringList loadFirst(const QStringList& files, bool all)
{
    QStringList families;
    for (const QString& path : files) {
        if (!QFile::exists(path))
            continue;
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0) {
            logProduction(LogMessage(QStringLiteral("font not loaded: %1").arg(path)));
            continue;
        }
        if (families.isEmpty())
            families = QFontDatabase::applicationFontFamilies(id);
        // Reached only after a successful load, so missing or rejected files fall through to the
        // next candidate. With `all` set, the remaining files are still registered, but the
        // returned families stay those of the first.
        if (!all)
            break;
    }
    return families;
}

} // namespace

QStringList iconFontFiles()
{
    return {QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf")};
}

QStringList textFontFiles()
{
    // Book and Demi serve the normal and bold weights; the obliques the italics.
    const QString folder = QStringLiteral("/usr/share/fonts/opentype/urw-base35/");
    return {folder + QStringLiteral("URWGothic-Book.otf"), folder + QStringLiteral("URWGothic-Demi.otf"),
            folder + QStringLiteral("URWGothic-BookOblique.otf"),
            folder + QStringLiteral("URWGothic-DemiOblique.otf")};
}

AppFonts loadAppFonts()
{
    static bool loaded = false;
    static AppFonts fonts;
    if (loaded)
        return fonts;
    // Set before the work, so a failed load is not tried again by a later call.
    loaded = true;

    const QStringList icons = loadFirst(iconFontFiles(), false);
    // Tests the family name, not just the load: a file that registers under another name counts as
    // missing.
    fonts.iconsLoaded = icons.contains(QString::fromLatin1(kIconFontFamily));
    if (!fonts.iconsLoaded)
        logProduction("the Material Icons font is missing; icons are not drawn");

    const QStringList text = loadFirst(textFontFiles(), true);
    // One loaded text file is enough, even if other weights or italics are absent.
    fonts.textLoaded = !text.isEmpty();
    if (fonts.textLoaded) {
        fonts.textFamily = text.first();
        // Lets fonts requested by the theme's family name resolve to the loaded family when the
        // named one is not installed.
        QFont::insertSubstitution(QString::fromLatin1(kThemeFontFamily), fonts.textFamily);
    } else {
        logProduction("the theme's sans font is missing; the default font is used");
    }
    return fonts;
}

} // namespace velmor::app
