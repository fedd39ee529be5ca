#pragma once
// The app's two loggers: the production logger passes every message, the debug logger
// only in development builds. Both write framed records through one sink on "logs.txt"
// in the app's data folder, emptied when the loggers are created at start-up.
#include "app/foundation/telemetry/log_sink.h"

#include <functional>
#include <memory>
#include <optional>

namespace velmor::app {

using LogFilter = std::function<bool()>;

// Development builds are debug builds unless start-up says otherwise.
void setDevelopmentBuild(bool development);
[[nodiscard]] bool isDevelopmentBuild();

[[nodiscard]] LogFilter passAllFilter();
// Passes while isDevelopmentBuild() holds.
[[nodiscard]] LogFilter developmentFilter();

class Logger {
public:
    Logger(std::shared_ptr<LogSink> sink, LogFilter filter);

    void log(const LogMessage& message) const;
    [[nodiscard]] const std::shared_ptr<LogSink>& sink() const { return m_sink; }

private:
    std::shared_ptr<LogSink> m_sink;
    LogFilter m_filter;
};

// The folder of "logs.txt"; none when the app's data folder is unknown (the loggers then
// write nothing).
void setLogFolder(std::optional<QString> folder);
[[nodiscard]] std::optional<QString> logFolder();
// The folder, "/" and "logs.txt".
[[nodiscard]] std::optional<QString> logFilePath();

// A logger with `filter` (the development filter when empty) on the shared sink, which is
// opened on the log file by the first logger created.
[[nodiscard]] std::shared_ptr<Logger> createLogger(LogFilter filter = {});

// Creates the production logger (pass-all) and then the debug logger, each only when it
// does not exist yet.
void createLoggers();
[[nodiscard]] bool hasProductionLogger();
[[nodiscard]] bool hasDebugLogger();

// Drop the message when the logger does not exist yet. Records are written at once.
void logProduction(const LogMessage& message);
void logDebug(const LogMessage& message);
inline void logProduction(const char* message) { logProduction(LogMessage(QString::fromUtf8(message))); }
inline void logDebug(const char* message) { logDebug(LogMessage(QString::fromUtf8(message))); }

// A value that must never reach the log, whichever logger writes it.
void addLogSecret(const QString& value);

// Forgets the loggers and the sink, for tests that start a fresh run.
void resetLoggingForTesting();

} // namespace velmor::app
