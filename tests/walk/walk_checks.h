#pragma once
// What the walk checks on a settled screen, read from the window's item tree as a user
// meets it: every visible text, picture and icon of the window, dialogs and overlays
// included. The kinds of finding: "key" (a translation key shown), "cut" (a text that says
// it is cut), "overflow" (a text painted wider or taller than its box or than what shows of
// it, or past the window, where no elision, wrapping or scrolling view takes it), "outside"
// (an item's box past the window), "overlap" (two texts of one layer drawn over each other),
// "contrast" (a text's colour against the dominant colour of its box in the window's
// picture, under 4.5:1, 3:1 for large text), "icon" (the glyph drawn against the one the
// screen asks for: the icon's name in the view, a menu entry's route, icons.txt),
// "english" (in the Chinese pass, a text of the English table whose key the Chinese table
// has in its own words), "notfound". Each finding is named by a check id without blanks,
// "<page>/<look>/<language>/<kind>/<item>", so a list of known or allowed findings can name it.
#include <QHash>
#include <QRectF>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

class QImage;
class QQuickItem;
class QQuickWindow;

namespace velmor::walk {

// The translation keys of every table, and the icon table's rows.
struct Tables {
    QSet<QString> keys;
    // every text of the tables: a key whose text is the same word is no raw key
    QSet<QString> texts;
    // toolkit code point -> the ligatures the font draws for it (a name and its aliases)
    QHash<uint, QStringList> ligaturesOfCodePoint;
    // toolkit name -> toolkit code point
    QHash<QString, uint> codePointOfName;
    // the font's own code point -> ligatures drawn there
    QHash<uint, QSet<QString>> ligaturesOfFontCodePoint;
    // icon item (the end of its name as itemName() gives it) -> the ligature its screen asks for
    QHash<QString, QString> askedLigature;
    // an icon's name in a view -> the ligature drawn for it, where it is not the name itself
    // or the name without its style ("_outlined", "_rounded", "_sharp", "_outline")
    QHash<QString, QString> ligatureOfName;
    // a menu entry's objectName -> the ligature of its leading icon, by look ("" for any look)
    QHash<QString, QHash<QString, QString>> menuEntryLigature;
    // the texts of the English tables that the Chinese tables say in their own words for the
    // same key (and that are no Chinese text)
    QSet<QString> englishOnly;

    // Reads key tables (JSON objects of key to text) and the icon table (tab-separated:
    // toolkit code point, toolkit name, style, ligature, font code point). False with
    // `problem` set when a file cannot be read.
    bool addKeyTable(const QString& path, QString* problem);
    bool readIconTable(const QString& path, QString* problem);
    // Lines of an icon item's name and the ligature its screen asks for; "name:<icon name>
    // <ligature>" for a name drawn by another ligature; "entry:<menu entry> <ligature>
    // [<look>]" for a menu entry's leading icon. "#" starts a comment.
    bool readAskedIcons(const QString& path, QString* problem);

private:
    // key -> text of the English and of the Chinese tables, for englishOnly
    QHash<QString, QString> m_english;
    QHash<QString, QString> m_chinese;
    void findEnglishOnly();
};

struct Finding {
    QString id;
    QString detail;
};

// What a scan saw: the findings, and every visible text in tree order (for comparing two
// passes over the same page).
struct Scan {
    std::vector<Finding> findings;
    QStringList texts;
};

// A visible text that a user reads as a translation key: exactly a key of a table, or in
// the key form (lower-case words joined by "_"), and no text of any table.
[[nodiscard]] bool looksLikeKey(const QString& text, const Tables& tables);
// The text as a user reads it: tags of rich text taken out, blanks folded, trimmed.
[[nodiscard]] QString shownText(const QString& text, bool rich);
// A name of an item for a check id: its objectName, or its type's, after the names of its
// two nearest named ancestors; blanks made "_".
[[nodiscard]] QString itemName(const QQuickItem* item);

// The rectangle of the item the user can see: its own, cut by every clipping ancestor, in
// window coordinates. Empty when nothing of it shows.
[[nodiscard]] QRectF shownRect(const QQuickItem* item);
// Visible for the user: visible, not fully transparent along its ancestors, some of it shown.
[[nodiscard]] bool seen(const QQuickItem* item);

// Runs the screen checks over the window; `prefix` is "<page>/<look>/<language>". With
// `picture` (the window's grab) the contrast of every text is checked too.
[[nodiscard]] Scan scanWindow(QQuickWindow* window, const Tables& tables, const QString& prefix,
                              const QImage* picture = nullptr);

} // namespace velmor::walk
