#pragma once
// The one writer of log lines. Both loggers write through the same sink on "logs.txt", so
// the file is opened (and emptied) once per run and records never interleave. Every record
// is redacted here, framed, and written whole.
#include "app/foundation/text/json.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTime>

#include <chrono>
#include <mutex>
#include <variant>

namespace velmor::app {

// A logged value: a text as it is, or a map or list (written as indented JSON).
using LogMessage = std::variant<QString, Json>;

// The framed record of one message, each line ended by "\n": a top border, the local time
// with the time since logging started, a middle border, one line per message line, a
// bottom border.
[[nodiscard]] QString formatLogRecord(const QTime& localTime, std::chrono::microseconds sinceStart,
                                      const QString& message);

// The message's text: a text as is, a map or list as JSON indented by two blanks, any
// other value in its text form.
[[nodiscard]] QString logMessageText(const LogMessage& message);

// The longest message text a record carries; the rest is cut off with a note of the length.
inline constexpr qsizetype kMaxLogMessageChars = 64 * 1024;

// `text` when it is at most `bound` characters long; otherwise its first characters and
// " … (cut, <n> characters in all)".
[[nodiscard]] QString cutLogText(const QString& text, qsizetype bound = kMaxLogMessageChars);

// A service answer as it goes into the log: redacted, compact JSON on one line, cut at the
// bound, so a deeply nested answer never grows into pages of indentation.
[[nodiscard]] QString responseLogText(const Json& answer);

class LogSink {
public:
    // Opens `filePath` for writing from the start. An empty path, or a file that cannot be
    // opened, gives a sink that drops every record.
    explicit LogSink(const QString& filePath);
    ~LogSink();
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;

    [[nodiscard]] const QString& filePath() const { return m_filePath; }
    [[nodiscard]] bool isWriting() const;

    // Redacts, cuts, frames and writes one record stamped with the clock's time. Never
    // throws.
    void write(const LogMessage& message);

    // A value that must never appear in the log (the app key, a session token); replaced
    // wherever it turns up from now on.
    void addSecret(const QString& value);

private:
    mutable std::mutex m_mutex;
    QString m_filePath;
    QFile m_file;
    std::chrono::milliseconds m_start;
    QStringList m_secrets;
};

} // namespace velmor::app
