// Every icon the app draws can be drawn: the code points written in the QML views and the
// built-in menu tables all go through the toolkit table, and each either has a glyph in
// the installed icon font (its ligature shapes to one glyph) or a picture of its own.
#include "app/recovery/recovery_dialogs.h"
#include "app/shell/screens/menu_item.h"
#include "app/shell/screens/menu_lists.h"
#include "app/shell/screens/screen_app_bar.h"
#include "app/shell/style/app_fonts.h"
#include "app/shell/style/material_icons.h"

#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QRegularExpression>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace velmor::app::testing {
namespace {

// Where each code point was found, for the failure message.
using Uses = std::map<char32_t, std::set<QString>>;

void addMenuItems(Uses& uses, const MenuList& items, const QString& where)
{
    for (const MenuItem& item : items) {
        for (const char* key : {"icon", "trailing_icon"}) {
            if (const char32_t icon = menuItemIcon(item, key))
                uses[icon].insert(where);
        }
    }
}

// The code points written in the views: "codePoint: 0x...", "icon: 0x..." and the
// fallbacks of bindings ("... : 0xE15F").
Uses viewIcons()
{
    Uses uses;
    static const QRegularExpression literal(QStringLiteral("\\b0[xX]([0-9A-Fa-f]{4,5})\\b"));
    QDirIterator files(QStringLiteral(":/"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (const QString& line : lines) {
            // Colours are 0xAARRGGBB (eight digits) and never match.
            if (!line.contains(QLatin1String("codePoint")) && !line.contains(QLatin1String("icon"))
                && !line.contains(QLatin1String("Icon")))
                continue;
            auto matches = literal.globalMatch(line);
            while (matches.hasNext())
                uses[matches.next().captured(1).toUInt(nullptr, 16)].insert(path);
        }
    }
    return uses;
}

std::string hexOf(char32_t codePoint)
{
    return "0x" + QString::number(static_cast<uint>(codePoint), 16).toStdString();
}

bool fontDraws(const QString& ligature)
{
    QFont font(QString::fromLatin1(kIconFontFamily));
    font.setPixelSize(24);
    QTextLayout layout(ligature, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    qsizetype glyphs = 0;
    bool drawn = true;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        glyphs += run.glyphIndexes().size();
        for (const quint32 index : run.glyphIndexes())
            drawn = drawn && index != 0;
        drawn = drawn && run.rawFont().familyName() == QLatin1String(kIconFontFamily);
    }
    return drawn && glyphs == 1;
}

bool pictureDraws(char32_t codePoint)
{
    const QString url = iconImageUrl(codePoint, QColor(0xFF, 0, 0));
    if (!url.startsWith(QLatin1String("data:image/svg+xml;base64,")))
        return false;
    const QByteArray svg = QByteArray::fromBase64(url.mid(url.indexOf(u',') + 1).toLatin1());
    QImage image;
    if (!image.loadFromData(svg, "SVG"))
        return false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return qRed(image.pixel(x, y)) > 0 && qGreen(image.pixel(x, y)) == 0;
        }
    }
    return false;
}

TEST(IconCoverage, EveryIconTheAppDrawsHasAGlyphOrAPicture)
{
    ASSERT_TRUE(loadAppFonts().iconsLoaded) << "the icon font is not installed";
    Uses uses = viewIcons();
    ASSERT_FALSE(uses.empty()) << "no view sources in the resources";
    for (const char32_t icon : routeIconCodePoints())
        uses[icon].insert(QStringLiteral("route icon table"));
    uses[kMenuLinkIcon].insert(QStringLiteral("link items"));
    uses[ScreenAppBarState::kHostWarningIcon].insert(QStringLiteral("app bar"));
    uses[ScreenAppBarState::kTestHubIcon].insert(QStringLiteral("app bar"));
    for (const char32_t icon : {kCheckCircleIcon, kUpdateIcon})
        uses[icon].insert(QStringLiteral("recovery dialogs"));
    for (const MenuSections& sections : {defaultMenuRegions(), defaultBottomNavbarMenus(), defaultAccountMenus(),
                                         defaultHelpMenus()})
        addMenuItems(uses, flattenMenuSections(sections), QStringLiteral("built-in menus"));
    addMenuItems(uses, defaultContactMenu(), QStringLiteral("built-in menus"));
    addMenuItems(uses, homeAppbarActionMenus(), QStringLiteral("built-in menus"));

    for (const auto& [codePoint, where] : uses) {
        const QString places = QStringList(where.begin(), where.end()).join(QStringLiteral(", "));
        const auto icon = materialIcon(codePoint);
        ASSERT_TRUE(icon.has_value()) << hexOf(codePoint) << " is not in the table (" << places.toStdString()
                                      << ")";
        const bool drawn = icon->fontCodePoint ? fontDraws(icon->ligature) : pictureDraws(codePoint);
        EXPECT_TRUE(drawn) << hexOf(codePoint) << " (" << icon->ligature.toStdString()
                           << ") cannot be drawn; used by " << places.toStdString();
    }
}

// The back arrow of the app bar and the app menu is the toolkit's arrow_back.
TEST(IconCoverage, TheBackButtonShowsTheBackArrow)
{
    const auto back = materialIcon(0xE092);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->ligature, QStringLiteral("arrow_back"));
    const Uses uses = viewIcons();
    ASSERT_TRUE(uses.contains(0xE092));
    for (const char* page : {"ScreenAppBar.qml", "AppMenuPage.qml"}) {
        const auto& files = uses.at(0xE092);
        EXPECT_TRUE(std::any_of(files.begin(), files.end(), [page](const QString& f) { return f.endsWith(QLatin1String(page)); }))
            << page;
    }
}

} // namespace
} // namespace velmor::app::testing
