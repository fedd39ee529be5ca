/*
 * Turns messages into framed records and appends them to one file. LogSink::write takes a message
 * through redactJson, logMessageText, redactText, cutLogText and formatLogRecord, in that order,
 * and then appends the bytes. One mutex guards both the file and the list of secrets, and a closed
 * file is the sign that records are dropped.
 */
#include "app/foundation/telemetry/log_sink.h"

#include "app/foundation/files/whole_file.h"
#include "app/foundation/telemetry/log_redaction.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/time/clock.h"

#include <exception>

namespace velmor::app {

namespace {

// Counts the fill characters; with its corner a border line has 120.
constexpr int kBorderWidth = 119;

QString repeated(QChar c, int count)
{
    return QString(count, c);
}

QString elapsedText(std::chrono::microseconds sinceStart)
{
    // A negative span counts as zero. Hours are neither padded nor wrapped: 3,725,000,042
    // microseconds give "1:02:05.000042".
    const qint64 total = std::max<qint64>(sinceStart.count(), 0);
    const qint64 micros = total % 1'000'000;
    const qint64 seconds = (total / 1'000'000) % 60;
    const qint64 minutes = (total / 60'000'000) % 60;
    const qint64 hours = total / 3'600'000'000LL;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(micros, 6, 10, QLatin1Char('0'));
}

} // namespace

QString formatLogRecord(const QTime& localTime, std::chrono::microseconds sinceStart, const QString& message)
{
    QString record;
    record += QChar(0x250C) + repeated(QChar(0x2500), kBorderWidth) + QLatin1Char('\n');
    record += QStringLiteral("\u2502 ") + localTime.toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral(" (+")
              + elapsedText(sinceStart) + QStringLiteral(")\n");
    record += QChar(0x251C) + repeated(QChar(0x2504), kBorderWidth) + QLatin1Char('\n');
    // Empty parts are kept, so an empty message still gets one line and a trailing line break
    // gives an empty last line.
    for (const QString& line : message.split(QLatin1Char('\n')))
        record += QStringLiteral("\u2502 ") + QString::fromUtf8("\xF0\x9F\x90\x9B") + QLatin1Char(' ') + line
                  + QLatin1Char('\n');
    record += QChar(0x2514) + repeated(QChar(0x2500), kBorderWidth) + QLatin1Char('\n');
    return record;
}

QString logMessageText(const LogMessage& message)
{
    if (const QString* text = std::get_if<QString>(&message))
        return *text;
    const Json& value = std::get<Json>(message);
    if (value.is_string())
        return toQString(value.get_ref<const std::string&>());
    // The replace handler puts a substitute for invalid UTF-8, where the default handler would
    // throw and lose the record.
    if (value.is_object() || value.is_array())
        return toQString(value.dump(2, ' ', false, Json::error_handler_t::replace));
    return textForm(value);
}

QString cutLogText(const QString& text, qsizetype bound)
{
    if (text.size() <= bound)
        return text;
    // The bound covers the kept text alone; the note comes on top. With a bound of 4 and a high
    // surrogate as fourth unit, 3 units are kept.
    qsizetype keep = bound;
    // Never split a surrogate pair.
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QStringLiteral(" \u2026 (cut, %1 characters in all)").arg(text.size());
}

QString responseLogText(const Json& answer)
{
    try {
        return cutLogText(toQString(redactJson(answer).dump(-1, ' ', false, Json::error_handler_t::replace)));
    } catch (const std::exception& error) {
        return QStringLiteral("(answer not written: %1)").arg(QString::fromUtf8(error.what()));
    }
}

LogSink::LogSink(const QString& filePath) : m_filePath(filePath), m_start(clock().elapsed())
{
    if (m_filePath.isEmpty())
        return;
    m_file.setFileName(m_filePath);
    // The log names hosts and addresses: it is the user's alone, also when an older run
    // left it readable by others.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The permissions passed to open apply just to a file it creates, hence the separate
    // setPermissions call for an existing one. If that call fails the file is closed, and the sink
    // drops its records.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered, ownerOnly))
        qWarning("log file cannot be opened: %s", qPrintable(m_file.errorString()));
    else if (!m_file.setPermissions(ownerOnly))
        m_file.close();
}

LogSink::~LogSink() = default;

bool LogSink::isWriting() const
{
    std::lock_guard lock(m_mutex);
    return m_file.isOpen();
}

void LogSink::addSecret(const QString& value)
{
    std::lock_guard lock(m_mutex);
    if (!value.isEmpty() && !m_secrets.contains(value))
        m_secrets.push_back(value);
}

void LogSink::write(const LogMessage& message)
{
    try {
        // Held until the record is appended, so records cannot mix and the secrets cannot change
        // midway. The mutex is not recursive: nothing called below may log through this sink.
        std::lock_guard lock(m_mutex);
        if (!m_file.isOpen())
            return;
        LogMessage safe = message;
        // Catches names the text scan cannot read as a pair, such as "user token" with its blank.
        if (Json* value = std::get_if<Json>(&safe))
            *value = redactJson(*value);
        // Redaction has to precede the cut: a known secret straddling the bound would lose its
        // tail and no longer match.
        const QString text = cutLogText(redactText(logMessageText(safe), m_secrets));
        const std::chrono::microseconds sinceStart = clock().elapsed() - m_start;
        const QTime now = clock().now().toLocalTime().time();
        const QByteArray bytes = formatLogRecord(now, sinceStart, text).toUtf8();
        // A record that does not fit (a full disk) is dropped whole, never left cut in two.
        (void)appendWhole(m_file, bytes);
    } catch (const std::exception& error) {
        // The lock was released when the exception left the try block, so the warning is issued
        // without it.
        qWarning("log record dropped: %s", error.what());
    }
}

} // namespace velmor::app
