/*
 * Re-raises an object's text change signals when the shell's texts change. One process-wide
 * notifier is the source; `followTexts` ties an object to it, and each notice walks that object's
 * meta-object, collects the signals to raise and then invokes them.
 */
#include "app/shell/views/texts_notifier.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QStringList>

#include <set>

namespace velmor::app {

namespace {

bool isTextType(int type)
{
    switch (type) {
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QVariant:
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
        return true;
    default:
        return false;
    }
}

// `classInfoCount` includes base classes, so a derived class adds to its base's list. "title,
// hint" yields "title" and "hint"; without the trim " hint" would match no property.
QStringList fixedTexts(const QMetaObject* meta)
{
    QStringList names;
    for (int i = 0; i < meta->classInfoCount(); ++i) {
        if (qstrcmp(meta->classInfo(i).name(), "textsFixed") == 0)
            names += QString::fromLatin1(meta->classInfo(i).value()).split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    for (QString& name : names)
        name = name.trimmed();
    return names;
}

void renotifyTexts(QObject* object)
{
    const QMetaObject* meta = object->metaObject();
    const QStringList fixed = fixedTexts(meta);
    // One signal often announces several properties: each is raised once.
    std::set<int> raised;
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.hasNotifySignal() || !isTextType(property.metaType().id())
            || fixed.contains(QString::fromLatin1(property.name())))
            continue;
        const QMetaMethod signal = property.notifySignal();
        // The signal is invoked without arguments, so one that takes parameters is left out.
        if (signal.parameterCount() == 0)
            raised.insert(signal.methodIndex());
    }
    // The object's own notice of a language change, for texts with no other change.
    if (const int own = meta->indexOfSignal("textsChanged()"); own >= 0)
        raised.insert(own);
    // Signals go out only after the scan, in index order, and direct invocation finishes each
    // before the next.
    for (const int index : raised)
        meta->method(index).invoke(object, Qt::DirectConnection);
}

} // namespace

ShellTextsNotifier& shellTextsNotifier()
{
    static ShellTextsNotifier notifier;
    return notifier;
}

QMetaObject::Connection followTexts(QObject* object)
{
    if (!object)
        return {};
    // `object` is also the context, so the captured raw pointer is not used after its destruction.
    // Calling twice for one object connects it twice.
    return QObject::connect(&shellTextsNotifier(), &ShellTextsNotifier::textsChanged, object,
                            [object] { renotifyTexts(object); });
}

} // namespace velmor::app
