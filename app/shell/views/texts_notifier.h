#pragma once
// Texts that follow the language: the shell's notice that every text shown may read
// otherwise now, and the way an object's views hear it.
#include <QMetaObject>
#include <QObject>

namespace velmor::app {

// Tells the views that every text they show may read otherwise now: the language, or the
// tables it translates with, changed. The app root raises it on each change of its language
// model.
class ShellTextsNotifier : public QObject {
    Q_OBJECT

public:
    ShellTextsNotifier() = default;
    Q_DISABLE_COPY_MOVE(ShellTextsNotifier)

signals:
    void textsChanged();
};

[[nodiscard]] ShellTextsNotifier& shellTextsNotifier();

// Makes `object`'s texts follow a language change: on each change of the shell's texts the
// change signals of its text properties (QString, QStringList, QVariant, QVariantMap,
// QVariantList) are raised, so that every view bound to them reads them again. A property
// named in the class info "textsFixed" (names separated by ",") is left alone, for a change
// signal with an effect beyond the text. An object's signal "textsChanged()", when it has
// one, is raised too: the change signal of texts that have no other change. Ends with the object; the connection is returned.
// Every screen state follows its texts so while it is mounted.
QMetaObject::Connection followTexts(QObject* object);

} // namespace velmor::app
