/*
 * Holds the process-wide logging state and hands messages to the production and debug loggers. The
 * folder must be set before the first logger is created, because the shared sink reads the path
 * once, when it is built. Secrets may be added at any time.
 */
#include "app/foundation/telemetry/loggers.h"

#include <QDir>

namespace velmor::app {

namespace {

struct LoggingState {
#ifdef NDEBUG
    bool development = false;
#else
    bool development = true;
#endif
    std::optional<QString> folder;
    std::shared_ptr<LogSink> sink;
    std::shared_ptr<Logger> production;
    std::shared_ptr<Logger> debug;
    // Kept here as well as in the sink, so that values added before the sink exists are not lost.
    QStringList secrets;
};

LoggingState& state()
{
    static LoggingState instance;
    return instance;
}

std::shared_ptr<LogSink> sharedSink()
{
    LoggingState& s = state();
    if (!s.sink) {
        // Without a folder this builds a sink that drops its records, and it stays in place: a
        // later setLogFolder does not reopen it.
        s.sink = std::make_shared<LogSink>(logFilePath().value_or(QString()));
        for (const QString& secret : s.secrets)
            s.sink->addSecret(secret);
    }
    return s.sink;
}

} // namespace

void setDevelopmentBuild(bool development)
{
    state().development = development;
}

bool isDevelopmentBuild()
{
    return state().development;
}

LogFilter passAllFilter()
{
    return [] { return true; };
}

LogFilter developmentFilter()
{
    // Asks again on each call, so setDevelopmentBuild also affects loggers that already exist.
    return [] { return isDevelopmentBuild(); };
}

// An empty filter must be replaced, since calling an empty std::function throws.
Logger::Logger(std::shared_ptr<LogSink> sink, LogFilter filter)
    : m_sink(std::move(sink)), m_filter(filter ? std::move(filter) : developmentFilter())
{
}

void Logger::log(const LogMessage& message) const
{
    if (m_sink && m_filter())
        m_sink->write(message);
}

void setLogFolder(std::optional<QString> folder)
{
    state().folder = std::move(folder);
}

std::optional<QString> logFolder()
{
    return state().folder;
}

std::optional<QString> logFilePath()
{
    const auto& folder = state().folder;
    if (!folder)
        return std::nullopt;
    return QDir(*folder).filePath(QStringLiteral("logs.txt"));
}

std::shared_ptr<Logger> createLogger(LogFilter filter)
{
    return std::make_shared<Logger>(sharedSink(), std::move(filter));
}

void createLoggers()
{
    LoggingState& s = state();
    if (!s.production)
        s.production = createLogger(passAllFilter());
    if (!s.debug)
        s.debug = createLogger(developmentFilter());
}

bool hasProductionLogger()
{
    return state().production != nullptr;
}

bool hasDebugLogger()
{
    return state().debug != nullptr;
}

void logProduction(const LogMessage& message)
{
    if (const auto& logger = state().production)
        logger->log(message);
}

void logDebug(const LogMessage& message)
{
    if (const auto& logger = state().debug)
        logger->log(message);
}

void addLogSecret(const QString& value)
{
    LoggingState& s = state();
    if (value.isEmpty() || s.secrets.contains(value))
        return;
    s.secrets.push_back(value);
    if (s.sink)
        s.sink->addSecret(value);
}

// The development flag keeps its value. The file stays open while a Logger held elsewhere still
// shares the sink.
void resetLoggingForTesting()
{
    LoggingState& s = state();
    s.production.reset();
    s.debug.reset();
    s.sink.reset();
    s.folder.reset();
    s.secrets.clear();
}

} // namespace velmor::app
