#pragma once
// What the crash view shows after a failed start-up. Its texts are built in, in Chinese and
// English, since no translation may be loaded yet; the language follows the system locale.
#include <QObject>
#include <QString>

namespace velmor::app {

class AppCrashViewState : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppCrashViewState)
    Q_PROPERTY(bool chinese READ chinese CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString errorLine READ errorLine CONSTANT)
    Q_PROPERTY(QString errorText READ errorText CONSTANT)

public:
    // `progress` is the start-up progress at the failure; `localeName` the platform's
    // ("zh_CN", "en_US").
    AppCrashViewState(QString errorText, double progress, const QString& localeName, QObject* parent = nullptr);

    [[nodiscard]] bool chinese() const { return m_chinese; }
    // app_crash_title.
    [[nodiscard]] QString title() const;
    // app_crash_msg.
    [[nodiscard]] QString message() const;
    // app_crash_error, a blank and the progress ("Error 23.0").
    [[nodiscard]] QString errorLine() const;
    // Shown only when not empty.
    [[nodiscard]] const QString& errorText() const { return m_errorText; }

    // Whether one of the "_"-separated parts of the locale name is exactly "zh".
    [[nodiscard]] static bool usesChineseTexts(const QString& localeName);

private:
    QString m_errorText;
    double m_progress;
    bool m_chinese;
};

} // namespace velmor::app
