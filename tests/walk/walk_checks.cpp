#include "tests/walk/walk_checks.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextDocument>

#include <functional>

namespace velmor::walk {

namespace {

uint hexNumber(const QString& text)
{
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok, 16);
    return ok ? value : 0;
}

bool isText(const QQuickItem* item)
{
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

// Inside something the user can scroll: what lies past the window is reached that way.
bool scrollable(const QQuickItem* item)
{
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->inherits("QQuickFlickable"))
            continue;
        if (!up->property("interactive").toBool())
            continue;
        const qreal contentHeight = up->property("contentHeight").toReal();
        const qreal contentWidth = up->property("contentWidth").toReal();
        if (contentHeight > up->height() + 0.5 || contentWidth > up->width() + 0.5)
            return true;
    }
    return false;
}

QString codeText(uint codePoint)
{
    return QStringLiteral("0x%1").arg(codePoint, 4, 16, QLatin1Char('0'));
}

} // namespace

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
    for (auto entry = table.constBegin(); entry != table.constEnd(); ++entry) {
        keys.insert(entry.key());
        if (entry.value().isString())
            texts.insert(entry.value().toString().simplified());
    }
    return true;
}

bool Tables::readIconTable(const QString& path, QString* problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *problem = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    file.readLine();
    while (!file.atEnd()) {
        const QStringList fields = QString::fromUtf8(file.readLine()).trimmed().split(QLatin1Char('\t'));
        if (fields.size() < 4)
            continue;
        const uint codePoint = hexNumber(fields[0]);
        ligaturesOfCodePoint[codePoint] << fields[3];
        codePointOfName.insert(fields[1], codePoint);
        if (fields.size() >= 5 && !fields[4].isEmpty())
            ligaturesOfFontCodePoint[hexNumber(fields[4])].insert(fields[3]);
    }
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
        const QString line = QString::fromUtf8(file.readLine()).section(QLatin1Char('#'), 0, 0).trimmed();
        const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (fields.size() >= 2)
            askedLigature.insert(fields[0], fields[1]);
    }
    return true;
}

bool looksLikeKey(const QString& text, const Tables& tables)
{
    static const QRegularExpression keyForm(QStringLiteral("^[a-z][a-z0-9]*(_[a-z0-9]+)+$"));
    if (tables.texts.contains(text))
        return false;
    return tables.keys.contains(text) || keyForm.match(text).hasMatch();
}

QString shownText(const QString& text, bool rich)
{
    QString shown = text;
    if (rich) {
        static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
        shown.replace(tag, QStringLiteral(" "));
        shown.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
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
    QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (up->clip())
            rect = rect.intersected(up->mapRectToScene(QRectF(0, 0, up->width(), up->height())));
    }
    return rect;
}

bool seen(const QQuickItem* item)
{
    if (!item->isVisible() || item->width() <= 0 || item->height() <= 0)
        return false;
    qreal opacity = 1;
    for (const QQuickItem* up = item; up; up = up->parentItem())
        opacity *= up->opacity();
    if (opacity < 0.01)
        return false;
    return !shownRect(item).isEmpty();
}

Scan scanWindow(QQuickWindow* window, const Tables& tables, const QString& prefix)
{
    Scan scan;
    QSet<QString> reported;
    const auto report = [&](const QString& kind, const QString& item, const QString& detail) {
        QString id = prefix + QLatin1Char('/') + kind + QLatin1Char('/') + item;
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        id.replace(blanks, QStringLiteral("_"));
        if (reported.contains(id))
            return;
        reported.insert(id);
        scan.findings.push_back({id, detail});
    };
    const QRectF windowRect(0, 0, window->width(), window->height());

    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (!item->isVisible())
            return;
        const bool isSeen = seen(item);
        if (isSeen && isIcon(item)) {
            const uint codePoint = item->property("codePoint").toUInt();
            const QString name = item->property("name").toString();
            const QString drawn = item->property("text").toString();
            const QString where = itemName(item);
            if (codePoint != 0) {
                const QStringList known = tables.ligaturesOfCodePoint.value(codePoint);
                const QString names = known.join(QLatin1Char('|'));
                if (known.isEmpty()) {
                    report(QStringLiteral("icon"), where + QLatin1Char('@') + codeText(codePoint),
                           QStringLiteral("code point %1 names no icon of the table").arg(codeText(codePoint)));
                } else if (!name.isEmpty()) {
                    const auto asked = tables.codePointOfName.constFind(name);
                    if (asked == tables.codePointOfName.constEnd() || *asked != codePoint)
                        report(QStringLiteral("icon"), where + QLatin1Char('@') + name,
                               QStringLiteral("asked for \"%1\", drawn from %2 (\"%3\")").arg(name, codeText(codePoint), names));
                }
                bool pictured = false;
                for (QQuickItem* child : item->childItems())
                    pictured = pictured || (child->isVisible() && isPicture(child));
                if (drawn.isEmpty() && !pictured && !known.isEmpty())
                    report(QStringLiteral("icon"), where + QLatin1Char('@') + codeText(codePoint),
                           QStringLiteral("%1 (\"%2\") draws nothing").arg(codeText(codePoint), names));
                for (auto asked = tables.askedLigature.constBegin(); asked != tables.askedLigature.constEnd(); ++asked) {
                    const bool named = where == asked.key() || where.endsWith(QLatin1Char('>') + asked.key());
                    if (named && drawn != asked.value())
                        report(QStringLiteral("icon"), where + QLatin1Char('@') + codeText(codePoint),
                               QStringLiteral("the screen asks for \"%1\", %2 draws \"%3\"").arg(asked.value(), codeText(codePoint), drawn));
                }
                if (!drawn.isEmpty() && !known.isEmpty() && !known.contains(drawn))
                    report(QStringLiteral("icon"), where + QLatin1Char('@') + codeText(codePoint),
                           QStringLiteral("%1 is \"%2\" but draws \"%3\"").arg(codeText(codePoint), names, drawn));
            }
            scan.texts << QStringLiteral("[icon %1]").arg(drawn);
        } else if (isSeen && isText(item)) {
            const bool rich = item->property("textFormat").toInt() == 1 /* RichText */
                || (item->property("textFormat").toInt() == 2 /* AutoText */
                    && Qt::mightBeRichText(item->property("text").toString()));
            const QString text = shownText(item->property("text").toString(), rich);
            if (!text.isEmpty()) {
                scan.texts << text;
                if (looksLikeKey(text, tables))
                    report(QStringLiteral("key"), text, QStringLiteral("\"%1\" is a translation key").arg(text));
                if (text == QLatin1String("Page not found"))
                    report(QStringLiteral("notfound"), itemName(item), QStringLiteral("the not-found page shows"));
                if (item->property("truncated").toBool())
                    report(QStringLiteral("cut"), itemName(item), QStringLiteral("\"%1\" is cut").arg(text));
            }
        }
        if (isSeen && (isText(item) || isPicture(item)) && !scrollable(item)) {
            const QRectF rect = shownRect(item);
            if (!windowRect.adjusted(-1, -1, 1, 1).contains(rect))
                report(QStringLiteral("outside"), itemName(item),
                       QStringLiteral("at %1,%2 %3x%4, the window is %5x%6")
                           .arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height())
                           .arg(windowRect.width()).arg(windowRect.height()));
        }
        if (item->objectName() == QLatin1String("notFoundPage") && isSeen)
            report(QStringLiteral("notfound"), itemName(item), QStringLiteral("the not-found page shows"));
        for (QQuickItem* child : item->childItems())
            visit(child);
    };
    visit(window->contentItem());
    return scan;
}

} // namespace velmor::walk
