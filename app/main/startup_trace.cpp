#include "app/main/startup_trace.h"

#include "app/foundation/async/async_error.h"

#include <QRegularExpression>

namespace velmor::app {

StartupFailure::StartupFailure(QString message, QStringList frames)
    : std::runtime_error(message.toStdString()), m_message(std::move(message)), m_frames(std::move(frames))
{
}

namespace {

// Paths of the project's own files are written from the source root on, so a frame of the
// app reads "app/<folders>/<file>" wherever the sources were built: the build names them so
// (-fmacro-prefix-map, cmake/VelmorBuild.cmake).
QString sourcePath(const char* file)
{
    QString path = QString::fromUtf8(file);
    // A build that names sources relative to its build folder (a compiler cache does)
    // writes "../../app/..."; those leading steps say nothing about the project's file.
    while (path.startsWith(QLatin1String("../")))
        path.remove(0, 3);
    return path;
}

} // namespace

QString frameText(int index, const std::source_location& where)
{
    return QStringLiteral("#%1 %2 (%3:%4:%5)")
        .arg(index)
        .arg(QString::fromUtf8(where.function_name()), sourcePath(where.file_name()))
        .arg(where.line())
        .arg(where.column());
}

std::exception_ptr withFrame(const std::exception_ptr& error, const std::source_location& where)
{
    try {
        std::rethrow_exception(error);
    } catch (const StartupFailure& failure) {
        QStringList frames = failure.frames();
        frames.push_back(frameText(static_cast<int>(frames.size()), where));
        return std::make_exception_ptr(StartupFailure(failure.message(), std::move(frames)));
    } catch (...) {
        return std::make_exception_ptr(StartupFailure(describeException(error), {frameText(0, where)}));
    }
}

QString errorTextOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StartupFailure& failure) {
        return failure.message();
    } catch (...) {
        return describeException(error);
    }
}

QString stackTraceOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StartupFailure& failure) {
        return failure.stackTrace();
    } catch (...) {
        return {};
    }
}

QString callerLocationOf(const QString& frame)
{
    const QStringList parts = frame.split(QLatin1Char(':'));
    if (parts.size() < 3)
        return frame;
    QString file = parts[0];
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        file.truncate(dot);
    static const QRegularExpression kNonLetters(QStringLiteral("[^A-Za-z]+"));
    QString letters;
    for (const QString& piece : file.split(kNonLetters, Qt::SkipEmptyParts))
        letters += piece.front();
    return letters + QLatin1Char(':') + parts[1] + QLatin1Char(':') + parts[2];
}

QString callerLocations(const QString& stackTrace)
{
    // The app's source root, any folders, then the file with its line and column.
    static const QRegularExpression kAppFrame(
        QStringLiteral(R"((?:^|[\s(])app/(?:[^\s():/]+/)*([^\s():/]+:\d+:\d+))"));
    QStringList locations;
    auto matches = kAppFrame.globalMatch(stackTrace);
    while (matches.hasNext())
        locations.push_back(callerLocationOf(matches.next().captured(1)));
    return locations.join(QStringLiteral(", "));
}

QString crashTextOf(const std::exception_ptr& error)
{
    QString locations;
    try {
        locations = callerLocations(stackTraceOf(error));
    } catch (...) {
        locations.clear();
    }
    return locations + QStringLiteral(": ") + errorTextOf(error);
}

} // namespace velmor::app
