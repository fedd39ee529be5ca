/*
 * Walks the visible items of a Qt Quick window depth first and turns what it reads of texts,
 * pictures and icons into findings with unique ids. The Tables must be filled before the scan,
 * which reads them and never changes them. Checks that need a single item report during the walk,
 * while each text's glyph rectangle, layer, colour and visiting order are put aside. After the
 * walk, texts under a later cover are dropped, and the rest are measured against the window's
 * picture for contrast and against each other for overlap. Those later steps rely on the stored
 * order being tree order.
 */
#include "tests/walk/walk_checks.h"

#include "tests/support/contrast.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextDocument>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <functional>

namespace velmor::walk {

namespace {

// Base 16 takes the digits with or without "0x": "e88e" and "0xe88e" both give 59534. Unreadable
// text gives 0, the value that the scan's table check of code points skips.
uint hexNumber(const QString& text)
{
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok, 16);
    return ok ? value : 0;
}

bool isText(const QQuickItem* item)
{
    // Asked by class name because the type is private to Qt Quick. inherits() follows the base
    // classes, so a QML component whose root is a Text counts too.
    return item->inherits("QQuickText");
}

bool isIcon(const QQuickItem* item)
{
    // The icon component: a text drawn in the icon font, with its code point beside it.
    return isText(item) && item->property("codePoint").isValid() && item->property("mirrorInRtl").isValid();
}

bool isPicture(const QQuickItem* item)
{
    return item->inherits("QQuickImage") && !item->property("source").toUrl().isEmpty();
}

// Separate bits, so that one int can hold both directions and callers test each with "&".
enum Axis { Across = 1, Down = 2 };

// The directions in which something around the item lets the user scroll: what lies past
// the window that way is reached by scrolling.
int scrollable(const QQuickItem* item)
{
    // The loop does not stop at the first scrolling view: a horizontal list inside a vertical page
    // gives Across | Down, 3.
    int axes = 0;
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->inherits("QQuickFlickable"))
            continue;
        // A view the user cannot drag does not bring hidden content within reach, so it excuses
        // nothing.
        if (!up->property("interactive").toBool())
            continue;
        // The half pixel keeps rounding in a layout from making a view that just fits look
        // scrollable: content of 300.4 in a height of 300 does not count.
        if (up->property("contentHeight").toReal() > up->height() + 0.5)
            axes |= Down;
        if (up->property("contentWidth").toReal() > up->width() + 0.5)
            axes |= Across;
    }
    return axes;
}

// The rectangle a text's glyphs take in its own coordinates: its content's size, placed in
// its box by its alignment.
QRectF paintedRect(const QQuickItem* text)
{
    // The content may be larger than the box, and then x or y goes negative: 100 px centred in a
    // box of 60 starts at -20 and sticks out by 20 on both sides.
    const qreal width = text->property("contentWidth").toReal();
    const qreal height = text->property("contentHeight").toReal();
    const int horizontal = text->property("horizontalAlignment").toInt();
    const int vertical = text->property("verticalAlignment").toInt();
    qreal x = 0;
    if (horizontal & Qt::AlignRight)
        x = text->width() - width;
    else if (horizontal & Qt::AlignHCenter)
        x = (text->width() - width) / 2;
    qreal y = 0;
    if (vertical & Qt::AlignBottom)
        y = text->height() - height;
    else if (vertical & Qt::AlignVCenter)
        y = (text->height() - height) / 2;
    return QRectF(x, y, width, height);
}

// The rectangle cut by every clipping ancestor of the item (not the item itself), in window
// coordinates.
QRectF cutByAncestors(const QQuickItem* item, QRectF rect)
{
    // Starts at the parent, so a caller that wants the item's own clip must apply it first. Once
    // the rectangle misses one clipping ancestor it is empty and stays so.
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (up->clip())
            rect = rect.intersected(up->mapRectToScene(QRectF(0, 0, up->width(), up->height())));
    }
    return rect;
}

// The layer a text is drawn in: the nearest page, dialog, popup or overlay entry around it.
// Texts of two layers lie over each other by design (a dialog over its page).
const QQuickItem* layerOf(const QQuickItem* item)
{
    // Going upwards from the parent makes the innermost layer win. Texts outside any layer get
    // null, and two nulls compare equal, so those texts are still checked against each other.
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        const QString name = up->objectName();
        if (name == QLatin1String("routePageHost") || name == QLatin1String("dialogRoute") || up->inherits("QQuickPopupItem")
            || up->property("overlayKind").isValid())
            return up;
    }
    return nullptr;
}

// Switched off along its ancestors: the item's own "enabled", or a control's that stands for
// it (a menu row's).
bool switchedOff(const QQuickItem* item)
{
    // One disabled ancestor is enough. The value is read as a property by name, so that an
    // "enabled" declared in QML is found as well as the item's own.
    for (const QQuickItem* up = item; up; up = up->parentItem()) {
        if (!up->property("enabled").toBool())
            return true;
    }
    return false;
}

qreal opacityAlong(const QQuickItem* item)
{
    // opacity() gives the item's own value without its parents', hence the product: 0.5 inside 0.5
    // is drawn at 0.25.
    qreal opacity = 1;
    for (const QQuickItem* up = item; up; up = up->parentItem())
        opacity *= up->opacity();
    return opacity;
}

// Large text as the guidelines count it: 18 pt (24 px), or 14 pt (18.67 px) bold.
bool largeText(const QFont& font)
{
    // pixelSize() is -1 for a font set in points, which is then converted at 96 dpi. The bold
    // limit is 18.6 and not 18.67 so that 14 pt, 18.666... px, does not fail by rounding.
    const qreal pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72;
    return pixels >= 24 || (font.bold() && pixels >= 18.6);
}

// The first icon in tree order under the item that a user sees, or null.
QQuickItem* firstSeenIcon(QQuickItem* item)
{
    // Each child is tried before its own descendants, and an icon that is not seen does not end
    // the search. Tree order decides here, not the position on the screen.
    for (QQuickItem* child : item->childItems()) {
        if (isIcon(child) && seen(child))
            return child;
        if (QQuickItem* found = firstSeenIcon(child))
            return found;
    }
    return nullptr;
}

// The name of an icon without its style: "info_outline" draws "info_outline" or "info".
QString withoutStyle(const QString& name)
{
    // Anchored at the end, so a style word inside a name stays, and one style is removed at most:
    // "info_outline_rounded" becomes "info_outline".
    static const QRegularExpression style(QStringLiteral("_(outlined|outline|rounded|sharp)$"));
    QString base = name;
    base.remove(style);
    return base;
}

QString codeText(uint codePoint)
{
    // Pads to four digits, so 0x41 reads "0x0041"; longer code points keep all their digits. The
    // text becomes part of check ids, so changing it renames findings.
    return QStringLiteral("0x%1").arg(codePoint, 4, 16, QLatin1Char('0'));
}

} // namespace

// Adds one file to what earlier calls read. A file that cannot be opened or parsed to an object
// leaves the tables as they were. `problem` must point to a string and is written on failure only.
bool Tables::addKeyTable(const QString& path, QString* problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) {
        *problem = QStringLiteral("%1 is no JSON object").arg(path);
        return false;
    }
    const QJsonObject table = document.object();
    // The file's name gives the language: "zh_hans.json" gives "zh_hans", which goes to the
    // Chinese texts. Tables of other languages add their keys and texts but take no part in
    // englishOnly.
    const QString language = QFileInfo(path).completeBaseName();
    QHash<QString, QString>* byKey = language == QLatin1String("en") ? &m_english
        : language.startsWith(QLatin1String("zh")) ? &m_chinese
                                                    : nullptr;
    for (auto entry = table.constBegin(); entry != table.constEnd(); ++entry) {
        keys.insert(entry.key());
        // A value that is no string still gives its key. Texts are stored with blanks folded
        // because shownText() folds them too; otherwise the lookups in the scan would miss.
        if (entry.value().isString()) {
            texts.insert(entry.value().toString().simplified());
            if (byKey)
                byKey->insert(entry.key(), entry.value().toString().simplified());
        }
    }
    // Worked out anew after each table, so English and Chinese may be read in either order. With
    // just one of them read the set is empty.
    findEnglishOnly();
    return true;
}

void Tables::findEnglishOnly()
{
    // The Chinese texts by value: an English text that is also the Chinese text of some other key
    // could be right on a Chinese screen.
    QSet<QString> chinese;
    for (const QString& text : std::as_const(m_chinese))
        chinese.insert(text);
    englishOnly.clear();
    static const QRegularExpression letters(QStringLiteral("[A-Za-z]{2,}"));
    for (auto entry = m_english.constBegin(); entry != m_english.constEnd(); ++entry) {
        const auto own = m_chinese.constFind(entry.key());
        // Three cases are passed over: no Chinese text for the key, the same text in both, or a
        // text some Chinese key also uses. With "OK" in both tables, "OK" is skipped, while
        // "Contact us" against "联系我们" goes on.
        if (own == m_chinese.constEnd() || *own == entry.value() || chinese.contains(entry.value()))
            continue;
        // A text without words (a number, a sign) reads the same in both.
        if (letters.match(entry.value()).hasMatch())
            englishOnly.insert(entry.value());
    }
}

bool Tables::readIconTable(const QString& path, QString* problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *problem = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    // The first line is the heading and is dropped unread.
    file.readLine();
    while (!file.atEnd()) {
        const QStringList fields = QString::fromUtf8(file.readLine()).trimmed().split(QLatin1Char('\t'));
        // trimmed() also takes a trailing tab away, so a row with an empty last column arrives
        // with four fields. Four are therefore enough, and the fifth is tested on its own below.
        if (fields.size() < 4)
            continue;
        const uint codePoint = hexNumber(fields[0]);
        // Rows that share a code point add up, which gathers an icon's aliases. In codePointOfName
        // a repeated name keeps its last row.
        ligaturesOfCodePoint[codePoint] << fields[3];
        codePointOfName.insert(fields[1], codePoint);
        if (fields.size() >= 5 && !fields[4].isEmpty())
            ligaturesOfFontCodePoint[hexNumber(fields[4])].insert(fields[3]);
    }
    // A file with a heading alone, or without a single row of four tab-separated fields, ends here
    // instead of making every icon look unknown later.
    if (ligaturesOfCodePoint.isEmpty()) {
        *problem = QStringLiteral("%1 holds no icons").arg(path);
        return false;
    }
    return true;
}

bool Tables::readAskedIcons(const QString& path, QString* problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *problem = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    while (!file.atEnd()) {
        // Everything from the first "#" is cut, so no name can hold that sign. Comment lines and
        // blank lines are left with fewer than two fields and are skipped.
        const QString line = QString::fromUtf8(file.readLine()).section(QLatin1Char('#'), 0, 0).trimmed();
        const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (fields.size() < 2)
            continue;
        if (fields[0].startsWith(QLatin1String("name:")))
            ligatureOfName.insert(fields[0].mid(5), fields[1]);
        else if (fields[0].startsWith(QLatin1String("entry:")))
            menuEntryLigature[fields[0].mid(6)].insert(fields.size() > 2 ? fields[2] : QString(), fields[1]);
        else
            askedLigature.insert(fields[0], fields[1]);
    }
    return true;
}

bool looksLikeKey(const QString& text, const Tables& tables)
{
    static const QRegularExpression keyForm(QStringLiteral("^[a-z][a-z0-9]*(_[a-z0-9]+)+$"));
    // Must come first: a text that some table really shows is no raw key, even when it is spelled
    // like one.
    if (tables.texts.contains(text))
        return false;
    // The form needs at least one "_": "menu_contact" is caught without any table, while "menu" is
    // caught only when it is a known key.
    return tables.keys.contains(text) || keyForm.match(text).hasMatch();
}

QString shownText(const QString& text, bool rich)
{
    QString shown = text;
    if (rich) {
        // A tag becomes a blank and not nothing, so that "one<br>two" reads "one two";
        // simplified() folds the extra blanks at the end.
        static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
        shown.replace(tag, QStringLiteral(" "));
        shown.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
        // Replaced last, so that "&amp;nbsp;" ends as the visible characters "&nbsp;" and is not
        // turned into a blank.
        shown.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    }
    return shown.simplified();
}

QString itemName(const QQuickItem* item)
{
    QString own = item->objectName();
    if (own.isEmpty()) {
        own = QString::fromLatin1(item->metaObject()->className());
        // QML types read as "Text", "MaterialIcon_QMLTYPE_12", "QQuickText".
        own = own.section(QStringLiteral("_QML"), 0, 0);
        if (own.startsWith(QLatin1String("QQuick")))
            own = own.mid(6);
    }
    QStringList names{own};
    // Unnamed ancestors are passed over without being counted. Prepending puts the outermost name
    // first, as in "page>row>Text", so the item's own name is the end that askedLigature is
    // matched against.
    for (const QQuickItem* up = item->parentItem(); up && names.size() < 3; up = up->parentItem()) {
        const QString name = up->objectName();
        if (!name.isEmpty() && name != QLatin1String("routePageHost") && name != QLatin1String("routeStack"))
            names.prepend(name);
    }
    QString joined = names.join(QLatin1Char('>'));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    joined.replace(blanks, QStringLiteral("_"));
    return joined;
}

QRectF shownRect(const QQuickItem* item)
{
    // Measures the item's box, not its glyphs: a text painted past its box has a larger painted
    // rectangle than this one. The item's own clip makes no difference to its box.
    QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (up->clip())
            rect = rect.intersected(up->mapRectToScene(QRectF(0, 0, up->width(), up->height())));
    }
    return rect;
}

bool seen(const QQuickItem* item)
{
    // An item without a size fails here although its children may well show, so callers must not
    // skip a subtree because its root is not seen.
    if (!item->isVisible() || item->width() <= 0 || item->height() <= 0)
        return false;
    qreal opacity = 1;
    for (const QQuickItem* up = item; up; up = up->parentItem())
        opacity *= up->opacity();
    if (opacity < 0.01)
        return false;
    return !shownRect(item).isEmpty();
}

// Expects a settled window, and a `picture` grabbed in that same state, since item rectangles are
// looked up in it. Nothing is kept after the return. The look and the language come from the
// second and third parts of `prefix`.
Scan scanWindow(QQuickWindow* window, const Tables& tables, const QString& prefix, const QImage* picture)
{
    Scan scan;
    QSet<QString> reported;
    const auto report = [&](const QString& kind, const QString& item, const QString& detail) {
        QString id = prefix + QLatin1Char('/') + kind + QLatin1Char('/') + item;
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        id.replace(blanks, QStringLiteral("_"));
        // The first finding of an id wins and later ones are dropped with their detail. Two items
        // with the same itemName() therefore give one finding of a kind.
        if (reported.contains(id))
            return;
        reported.insert(id);
        scan.findings.push_back({id, detail});
    };
    // The look, of a run's label ("brello.odd": the Brello look against odd data).
    const QString look = prefix.section(QLatin1Char('/'), 1, 1).section(QLatin1Char('.'), 0, 0);
    const bool chinesePass = prefix.section(QLatin1Char('/'), 2, 2).startsWith(QLatin1String("zh"));
    const QRectF windowRect(0, 0, window->width(), window->height());
    const auto rectText = [](const QRectF& rect) {
        return QStringLiteral("%1,%2 %3x%4").arg(qRound(rect.x())).arg(qRound(rect.y())).arg(qRound(rect.width())).arg(qRound(rect.height()));
    };
    // The texts read so far, for the overlap check: their layer, their glyphs' rectangle.
    struct Drawn {
        // Borrowed pointers into the item tree, good as long as the scene is not changed during
        // the scan.
        const QQuickItem* item;
        const QQuickItem* layer;
        QRectF glyphs;
        QString text;
        int order = 0;
        QColor colour;
        // Set when markup brings colours of its own; the item's "color" then does not tell the
        // ink, so contrast is not measured.
        bool markedUp = false;
        QString said;
        QString where;
    };
    std::vector<Drawn> drawn;
    // What lies over the screens (a dialog with its shade, a popup, an overlay's entry), in
    // tree order: what it covers of the items before it is not seen.
    struct Cover {
        const QQuickItem* item;
        QRectF rect;
        int order;
    };
    std::vector<Cover> covers;
    int order = 0;

    const auto checkIcon = [&](QQuickItem* item, const QString& asked, const QString& where) {
        const uint codePoint = item->property("codePoint").toUInt();
        const QString glyph = item->property("text").toString();
        bool pictured = false;
        for (QQuickItem* child : item->childItems())
            pictured = pictured || (child->isVisible() && isPicture(child));
        // A view may show a picture as the icon's child and leave the glyph empty. There is no
        // ligature to compare then.
        if (glyph.isEmpty() && pictured)
            return;
        if (glyph != asked)
            report(QStringLiteral("icon"), where + QLatin1Char('@') + codeText(codePoint),
                   QStringLiteral("the screen asks for \"%1\", %2 draws \"%3\"").arg(asked, codeText(codePoint), glyph));
    };

    // Held in a std::function because the lambda has to call itself by name.
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        // Invisibility passes down to the children in Qt Quick, so the whole subtree can be left
        // out.
        if (!item->isVisible())
            return;
        // Counted before the children are visited, so a parent's number is lower than those of its
        // descendants, and a cover's number is higher than those of everything visited before it.
        ++order;
        const bool isSeen = seen(item);
        if (isSeen && (item->objectName() == QLatin1String("dialogRoute") || item->inherits("QQuickPopupItem")
                       || item->property("overlayKind").isValid()))
            covers.push_back({item, shownRect(item), order});
        // The navigation bar and its shadow lie over the page that scrolls under them.
        if (isSeen && (item->objectName() == QLatin1String("shellNavigationBar")
                       || item->objectName() == QLatin1String("shellBarShadow")))
            covers.push_back({item, shownRect(item), order});
        // A menu entry asks for the icon of its route: its first icon is that one.
        if (isSeen && !item->objectName().isEmpty()) {
            const auto entry = tables.menuEntryLigature.constFind(item->objectName());
            if (entry != tables.menuEntryLigature.constEnd()) {
                // The entry's line for this look, else its line for any look, else empty, which
                // means no check.
                const QString asked = entry->value(look, entry->value(QString()));
                QQuickItem* icon = firstSeenIcon(item);
                if (!asked.isEmpty() && icon)
                    checkIcon(icon, asked, itemName(icon));
            }
        }
        if (isSeen && isIcon(item)) {
            const uint codePoint = item->property("codePoint").toUInt();
            const QString name = item->property("name").toString();
            const QString glyph = item->property("text").toString();
            const QString where = itemName(item);
            if (codePoint != 0) {
                // Judges the code point alone: unknown to the table, or known but drawing neither
                // glyph nor picture. Code point 0 stands for none and skips both.
                const QStringList known = tables.ligaturesOfCodePoint.value(codePoint);
                const QString names = known.join(QLatin1Char('|'));
                bool pictured = false;
                for (QQuickItem* child : item->childItems())
                    pictured = pictured || (child->isVisible() && isPicture(child));
                if (known.isEmpty())
                    report(QStringLiteral("icon"), where + QLatin1Char('@') + codeText(codePoint),
                           QStringLiteral("code point %1 names no icon of the table").arg(codeText(codePoint)));
                else if (glyph.isEmpty() && !pictured)
                    report(QStringLiteral("icon"), where + QLatin1Char('@') + codeText(codePoint),
                           QStringLiteral("%1 (\"%2\") draws nothing").arg(codeText(codePoint), names));
            }
            // The view names its icon: the glyph drawn is that name's.
            if (!name.isEmpty()) {
                const QString asked = tables.ligatureOfName.value(name, withoutStyle(name));
                // A glyph equal to the full name is right too. Without this test "info_outline"
                // drawn as "info_outline" would be reported, since the name asked for is "info".
                if (glyph != name)
                    checkIcon(item, asked, where);
            }
            for (auto asked = tables.askedLigature.constBegin(); asked != tables.askedLigature.constEnd(); ++asked) {
                // The ">" makes the key match whole names at the end: "Icon" fits "row>Icon" but
                // not "row>BackIcon".
                if (where == asked.key() || where.endsWith(QLatin1Char('>') + asked.key()))
                    checkIcon(item, asked.value(), where);
            }
            // Icons leave the branch here and never enter `drawn`, so they are not checked for
            // overflow, contrast or overlap.
            scan.texts << QStringLiteral("[icon %1]").arg(glyph);
        } else if (isSeen && isText(item)) {
            const QString raw = item->property("text").toString();
            const bool rich = item->property("textFormat").toInt() == 1 /* RichText */
                || (item->property("textFormat").toInt() == 2 /* AutoText */ && Qt::mightBeRichText(raw));
            const QString text = shownText(raw, rich);
            if (!text.isEmpty()) {
                const QString where = itemName(item);
                scan.texts << text;
                // These ids carry the text and not the item, so one key shown in five places is
                // one finding.
                if (looksLikeKey(text, tables))
                    report(QStringLiteral("key"), text, QStringLiteral("\"%1\" is a translation key").arg(text));
                if (chinesePass && tables.englishOnly.contains(text))
                    report(QStringLiteral("english"), text.left(40),
                           QStringLiteral("\"%1\" is the English table's, the Chinese table says it in its own words").arg(text));
                if (text == QLatin1String("Page not found"))
                    report(QStringLiteral("notfound"), QStringLiteral("page"), QStringLiteral("the not-found page shows"));
                if (item->property("truncated").toBool())
                    report(QStringLiteral("cut"), where, QStringLiteral("\"%1\" is cut").arg(text));

                // What the glyphs take, against the box, what shows of it and the window.
                const QRectF local = paintedRect(item);
                const QRectF painted = item->mapRectToScene(local);
                const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                // The item's own clip is applied here because cutByAncestors() begins at the
                // parent. The result is what remains visible inside the window.
                const QRectF shown = cutByAncestors(item, item->clip() ? painted.intersected(box) : painted).intersected(windowRect);
                const int scrolls = scrollable(item);
                const bool elides = item->property("elide").toInt() != Qt::ElideNone;
                const bool wraps = item->property("wrapMode").toInt() != 0 /* NoWrap */;
                const QString said = QStringLiteral("\"%1\"").arg(text.left(60));
                // An else-if chain, so a text gives one overflow at most: too wide for its box,
                // then cut from the side, then too high. Each allows one pixel: 61 px in a box of
                // 60 passes, 62 does not. A text of which nothing shows is not called cut.
                if (!elides && local.width() > item->width() + 1)
                    report(QStringLiteral("overflow"), where,
                           QStringLiteral("%1 is painted %2 px wide in a box of %3%4")
                               .arg(said).arg(qRound(local.width())).arg(qRound(item->width()))
                               .arg(wraps ? QStringLiteral(" (a word longer than the line)") : QString()));
                else if (!shown.isEmpty() && !(scrolls & Across) && shown.width() + 1 < painted.width())
                    report(QStringLiteral("overflow"), where,
                           QStringLiteral("%1 is painted at %2, of which %3 shows").arg(said, rectText(painted), rectText(shown)));
                else if (!(scrolls & Down) && !wraps && shown.height() + 1 < painted.height() && local.height() > item->height() + 1)
                    report(QStringLiteral("overflow"), where,
                           QStringLiteral("%1 is painted %2 px high in a box of %3").arg(said).arg(qRound(local.height())).arg(qRound(item->height())));

                const QRectF& glyphs = shown;
                // Stores the visible part of the glyphs, so that what is clipped away can neither
                // overlap another text nor be sampled for contrast.
                drawn.push_back({item, layerOf(item), glyphs, text, order, item->property("color").value<QColor>(),
                                 rich && raw.contains(QLatin1String("color"), Qt::CaseInsensitive), said, where});
            }
        }
        if (isSeen && (isText(item) || isPicture(item))) {
            const QRectF rect = shownRect(item);
            const int scrolls = scrollable(item);
            // Uses the box after clipping, so what an ancestor cuts off is not outside. A text may
            // give this beside an overflow, as the two have different kinds.
            const bool across = rect.left() < -1 || rect.right() > windowRect.right() + 1;
            const bool down = rect.top() < -1 || rect.bottom() > windowRect.bottom() + 1;
            if ((across && !(scrolls & Across)) || (down && !(scrolls & Down)))
                report(QStringLiteral("outside"), itemName(item),
                       QStringLiteral("at %1, the window is %2x%3").arg(rectText(rect)).arg(windowRect.width()).arg(windowRect.height()));
        }
        if (item->objectName() == QLatin1String("notFoundPage") && isSeen)
            report(QStringLiteral("notfound"), QStringLiteral("page"), QStringLiteral("the not-found page shows"));
        // Reached for unseen items too, because a plain Item of size zero can hold visible texts.
        for (QQuickItem* child : item->childItems())
            visit(child);
    };
    visit(window->contentItem());

    // Of the texts, those a later cover lies over are not seen: no contrast, no overlap.
    std::erase_if(drawn, [&](const Drawn& text) {
        if (text.glyphs.isEmpty())
            return true;
        return std::any_of(covers.begin(), covers.end(), [&](const Cover& cover) {
            // A cover hides what was visited before it, except its own descendants. Touching is
            // enough: a text half under a dialog is dropped whole, since its remaining pixels
            // would mix with the shade.
            return cover.order > text.order && !cover.item->isAncestorOf(text.item) && cover.rect.intersects(text.glyphs);
        });
    });
    // A text drawn again a pixel or two off is the shadow of the one drawn after it: read as
    // one text, in the colour of the one on top.
    const auto shadows = [](const Drawn& under, const Drawn& over) {
        const QPointF off = under.glyphs.topLeft() - over.glyphs.topLeft();
        // Needs the same text, two different items and at most 3 px between their top left corners
        // in each direction.
        return under.text == over.text && std::abs(off.x()) <= 3 && std::abs(off.y()) <= 3 && under.item != over.item;
    };
    QSet<const QQuickItem*> shadowed;
    for (std::size_t one = 0; one < drawn.size(); ++one) {
        for (std::size_t other = one + 1; other < drawn.size(); ++other) {
            // Only the earlier of the pair is marked, because `drawn` is in tree order and the
            // later one lies on top.
            if (shadows(drawn[one], drawn[other]))
                shadowed.insert(drawn[one].item);
        }
    }
    for (const Drawn& text : drawn) {
        if (shadowed.contains(text.item))
            continue;
        QQuickItem* item = const_cast<QQuickItem*>(text.item);
        const QColor& colour = text.colour;
        const QRectF& glyphs = text.glyphs;
        const QString& said = text.said;
        const QString& where = text.where;
        const bool markedUp = text.markedUp;
        // The text's colour over what is drawn behind it.
        // A control switched off is drawn faded by design.
        if (picture && !switchedOff(item) && !markedUp && colour.isValid() && !glyphs.isEmpty()) {
            const qreal scale = picture->devicePixelRatio();
            // Item coordinates are logical and the picture's are device pixels, hence the scale.
            // The edges round outwards, and the -1 is there because QRect counts its bottom right
            // pixel as inside: 10 to 20.5 at scale 2 gives pixels 20 to 40.
            const QRect pixels(QPoint(qFloor(glyphs.left() * scale), qFloor(glyphs.top() * scale)),
                               QPoint(qCeil(glyphs.right() * scale) - 1, qCeil(glyphs.bottom() * scale) - 1));
            QColor ink = colour;
            // The text's own alpha times the opacity around it: half transparent ink inside an
            // item at 0.5 is weighed as 0.25.
            ink.setAlphaF(float(colour.alphaF() * opacityAlong(item)));
            // The glyphs' pixels are the ink over what is behind: guessed over white
            // first, then over what that found.
            QColor behind = test::dominantColour(*picture, pixels, test::composite(ink, QColor(Qt::white)));
            // Translucent ink looks different over the real ground than over white, so the search
            // is repeated with the better guess. Opaque ink looks the same over both and needs no
            // second pass.
            if (behind.isValid() && ink.alpha() < 255)
                behind = test::dominantColour(*picture, pixels, test::composite(ink, behind));
            if (behind.isValid()) {
                const QColor seenInk = test::composite(ink, behind);
                const double ratio = test::contrastRatio(seenInk, behind);
                const bool large = largeText(item->property("font").value<QFont>());
                // A ratio of 4.0 fails for body text and passes for large text; a ratio equal to
                // the limit passes.
                const double needed = large ? 3.0 : 4.5;
                if (ratio < needed)
                    report(QStringLiteral("contrast"), where,
                           QStringLiteral("%1 in %2 on %3: %4:1, under %5:1%6")
                               .arg(said, seenInk.name(), behind.name())
                               .arg(ratio, 0, 'f', 2)
                               .arg(needed, 0, 'f', 1)
                               .arg(large ? QStringLiteral(" (large text)") : QString()));
            }
        }
    }

    // Two texts of one layer drawn over each other (a sliver of a pixel or two is the lines'
    // leading).
    for (std::size_t one = 0; one < drawn.size(); ++one) {
        // Starting after `one` compares each pair once and never a text with itself.
        for (std::size_t other = one + 1; other < drawn.size(); ++other) {
            const Drawn& a = drawn[one];
            const Drawn& b = drawn[other];
            // Null layers are equal, so texts outside any layer are compared. A text nested in
            // another belongs to it and is left out.
            if (a.layer != b.layer || a.item->isAncestorOf(b.item) || b.item->isAncestorOf(a.item))
                continue;
            const QRectF both = a.glyphs.intersected(b.glyphs);
            // Both sides must reach 3 px: a shared strip of 40 by 2 passes, one of 10 by 4 is
            // reported.
            if (both.width() < 3 || both.height() < 3)
                continue;
            // Tested again because shadows were skipped for contrast but not taken out of `drawn`.
            if (shadows(a, b))
                continue;
            report(QStringLiteral("overlap"), itemName(a.item) + QLatin1Char('+') + itemName(b.item),
                   QStringLiteral("\"%1\" at %2 and \"%3\" at %4 share %5")
                       .arg(a.text.left(40), rectText(a.glyphs), b.text.left(40), rectText(b.glyphs), rectText(both)));
        }
    }
    return scan;
}

} // namespace velmor::walk
