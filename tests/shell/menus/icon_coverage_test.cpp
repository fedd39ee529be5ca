// Every icon the app draws can be drawn: the code points and the names written in the QML
// views and the built-in menu tables all go through the toolkit table, and each either has
// a glyph in the installed icon font (its ligature shapes to one glyph) or a picture of its
// own. No room writes an icon's code point: every icon is named.
#include "app/recovery/recovery_dialogs.h"
#include "app/shell/screens/menu_item.h"
#include "app/shell/screens/menu_lists.h"
#include "app/shell/screens/screen_app_bar.h"
#include "app/shell/style/app_fonts.h"
#include "app/shell/style/material_icons.h"
#include "tests/support/test_paths.h"

#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QRegularExpression>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

// Every view source in the resources, with its path.
void forEachView(const std::function<void(const QString& path, const QString& source)>& visit)
{
    QDirIterator files(QStringLiteral(":/"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            visit(path, QString::fromUtf8(file.readAll()));
    }
}

// The code points written in the views: "codePoint: 0x...", "icon: 0x..." and the
// fallbacks of bindings ("... : 0xE15F").
Uses viewIcons()
{
    Uses uses;
    static const QRegularExpression literal(QStringLiteral("\\b0[xX]([0-9A-Fa-f]{4,5})\\b"));
    forEachView([&uses](const QString& path, const QString& source) {
        for (const QString& line : source.split(u'\n')) {
            // Colours are 0xAARRGGBB (eight digits) and never match.
            if (!line.contains(QLatin1String("codePoint")) && !line.contains(QLatin1String("icon"))
                && !line.contains(QLatin1String("Icon")))
                continue;
            auto matches = literal.globalMatch(line);
            while (matches.hasNext())
                uses[matches.next().captured(1).toUInt(nullptr, 16)].insert(path);
        }
    });
    return uses;
}

// The toolkit names written in the views: the text literals of each MaterialIcon's own
// "name" binding ("name: \"content_copy\"", "name: on ? \"timer\" : \"data_usage\"") and
// of every lookup by name ("Brand.iconCodePoint(\"public\")").
std::map<QString, std::set<QString>> viewIconNames()
{
    std::map<QString, std::set<QString>> names;
    static const QRegularExpression lookup(QStringLiteral("\\biconCodePoint\\(\\s*\"([^\"]*)\"\\s*\\)"));
    forEachView([&names](const QString& path, const QString& source) {
        auto lookups = lookup.globalMatch(source);
        while (lookups.hasNext())
            names[lookups.next().captured(1)].insert(path);
    });
    static const QRegularExpression opening(QStringLiteral("\\bMaterialIcon\\s*\\{"));
    static const QRegularExpression binding(QStringLiteral("^\\s*name\\s*:(.*)$"));
    static const QRegularExpression text(QStringLiteral("\"([^\"]*)\""));
    forEachView([&names](const QString& path, const QString& source) {
        auto blocks = opening.globalMatch(source);
        while (blocks.hasNext()) {
            // The text at the block's own depth, statement by statement, holds its bindings.
            int depth = 0;
            QString statement;
            const auto take = [&] {
                if (const auto found = binding.match(statement); found.hasMatch()) {
                    const QString value = found.captured(1);
                    auto literals = text.globalMatch(value);
                    while (literals.hasNext()) {
                        const auto literal = literals.next();
                        // A text compared in the condition ("mode === \"failed\" ? ...") names no icon.
                        const QString before = value.left(literal.capturedStart()).trimmed();
                        const QString after = value.mid(literal.capturedEnd()).trimmed();
                        if (before.endsWith(u'=') || after.startsWith(u'=') || after.startsWith(u'!'))
                            continue;
                        names[literal.captured(1)].insert(path);
                    }
                }
                statement.clear();
            };
            for (qsizetype i = blocks.next().capturedEnd() - 1; i < source.size(); ++i) {
                const QChar c = source.at(i);
                if (c == u'{') {
                    ++depth;
                } else if (c == u'}') {
                    if (depth == 1)
                        take();
                    if (--depth == 0)
                        break;
                } else if (depth == 1) {
                    if (c == u'\n' || c == u';')
                        take();
                    else
                        statement.append(c);
                }
            }
        }
    });
    return names;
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
    const auto names = viewIconNames();
    ASSERT_FALSE(names.empty()) << "no view names an icon";
    for (const auto& [name, where] : names) {
        const QString places = QStringList(where.begin(), where.end()).join(QStringLiteral(", "));
        const std::optional<char32_t> codePoint = iconCodePointOfName(name);
        EXPECT_TRUE(codePoint.has_value()) << "\"" << name.toStdString() << "\" is not in the table ("
                                           << places.toStdString() << ")";
        if (codePoint)
            uses[*codePoint].insert(places);
    }
    ASSERT_FALSE(uses.empty()) << "no view sources in the resources";
    for (const char32_t icon : routeIconCodePoints())
        uses[icon].insert(QStringLiteral("route icon table"));
    uses[iconNamed(kMenuLinkIcon)].insert(QStringLiteral("link items"));
    uses[iconNamed(ScreenAppBarState::kHostWarningIcon)].insert(QStringLiteral("app bar"));
    uses[iconNamed(ScreenAppBarState::kTestHubIcon)].insert(QStringLiteral("app bar"));
    for (const char* icon : {kCheckCircleIcon, kUpdateIcon})
        uses[iconNamed(icon)].insert(QStringLiteral("recovery dialogs"));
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
    const auto names = viewIconNames();
    ASSERT_TRUE(names.contains(QStringLiteral("arrow_back")));
    EXPECT_EQ(iconCodePointOfName(QStringLiteral("arrow_back")), 0xE092u);
    for (const char* page : {"ScreenAppBar.qml", "AppMenuPage.qml"}) {
        const auto& files = names.at(QStringLiteral("arrow_back"));
        EXPECT_TRUE(std::any_of(files.begin(), files.end(), [page](const QString& f) { return f.endsWith(QLatin1String(page)); }))
            << page;
    }
}

// A name gives the toolkit's code point of that name, whatever the font numbers its glyph:
// the font's own code points name other icons in the toolkit's table.
TEST(IconCoverage, NamesGiveTheToolkitCodePointsOfTheTable)
{
    const struct {
        const char* name;
        char32_t codePoint;
        const char* ligature;
    } cases[] = {
        {"arrow_drop_down", 0xE098, "arrow_drop_down"},
        {"content_copy", 0xE190, "content_copy"},
        {"content_copy_outlined", 0xEF7F, "content_copy"},
        {"check_circle", 0xE159, "check_circle"},
        {"refresh", 0xE514, "refresh"},
        // An alias of a code point finds it too.
        {"copy", 0xE190, "content_copy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<char32_t> codePoint = iconCodePointOfName(QString::fromLatin1(c.name));
        ASSERT_TRUE(codePoint.has_value());
        EXPECT_EQ(*codePoint, c.codePoint);
        EXPECT_EQ(iconLigature(*codePoint), QString::fromLatin1(c.ligature));
        EXPECT_EQ(iconNamed(c.name), c.codePoint);
    }
    EXPECT_FALSE(iconCodePointOfName(QStringLiteral("no_such_icon")).has_value());
    EXPECT_FALSE(iconCodePointOfName(QString()).has_value());
    EXPECT_EQ(iconNamed("no_such_icon"), 0u);
    // The font's code points of the two icons above are other icons of the toolkit.
    EXPECT_EQ(iconLigature(0xE5C5), QStringLiteral("smart_toy"));
    EXPECT_EQ(iconLigature(0xE14D), QStringLiteral("chair"));
}

// No room writes a code point in its views or its code: an icon code point (the
// private-use planes) written as a number outside a comment fails, with its place.
TEST(IconCoverage, NamedRoomsWriteNoCodePoints)
{
    static const QRegularExpression literal(QStringLiteral("\\b0[xX]([0-9A-Fa-f]{4,5})\\b"));
    const auto isIconCodePoint = [](uint value) {
        return (value >= 0xE000 && value <= 0xF8FF) || (value >= 0xF0000 && value <= 0xFFFFD);
    };
    QStringList found;
    int files = 0;
    for (const char* room : {"app"}) {
        QDirIterator sources(QString::fromUtf8(velmor::test::paths::sourceRoot()) + QString::fromLatin1(room),
                             {QStringLiteral("*.qml"), QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                             QDirIterator::Subdirectories);
        while (sources.hasNext()) {
            const QString path = sources.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            ++files;
            const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
            for (qsizetype n = 0; n < lines.size(); ++n) {
                const qsizetype comment = lines[n].indexOf(QLatin1String("//"));
                auto matches = literal.globalMatch(comment < 0 ? lines[n] : lines[n].left(comment));
                while (matches.hasNext()) {
                    const QString digits = matches.next().captured(1);
                    if (isIconCodePoint(digits.toUInt(nullptr, 16)))
                        found.append(path.mid(path.indexOf(QLatin1String("app/"))) + QLatin1Char(':')
                                     + QString::number(n + 1) + QStringLiteral(": 0x") + digits);
                }
            }
        }
    }
    ASSERT_GT(files, 0) << "no sources found under " << velmor::test::paths::sourceRoot();
    EXPECT_TRUE(found.isEmpty()) << "code points written instead of names:\n"
                                 << found.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace velmor::app::testing
