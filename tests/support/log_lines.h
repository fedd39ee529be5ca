// The message lines of the debug log's records, for tests that read what the client logged.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace velmor::test {

// The message lines of every record in the text of a log, in order.
[[nodiscard]] inline QStringList logMessageLines(const QString& log)
{
    QStringList lines;
    const QString prefix = QStringLiteral("│ 🐛 ");
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            lines.push_back(line.mid(prefix.size()));
    }
    return lines;
}

// Those of "logs.txt" in `folder`; none when it cannot be read.
[[nodiscard]] inline QStringList logFileMessageLines(const QString& folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral("logs.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return logMessageLines(QString::fromUtf8(file.readAll()));
}

} // namespace velmor::test
