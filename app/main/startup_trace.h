#pragma once
// Where a failed start-up went wrong, in a form short enough for the crash view: each step
// of the start-up adds its place in the app's sources as a frame of the failure's trace,
// and callerLocationOf shortens a frame to the initials of its file with the line and
// column ("init_page.cpp:12:5" gives "ip:12:5").
#include <QString>
#include <QStringList>

#include <exception>
#include <source_location>
#include <stdexcept>

namespace velmor::app {

// A failure with the frames it passed, innermost first, each
// "#<n> <function> (<path>:<line>:<column>)", the path from the source root for the
// project's own files.
class StartupFailure : public std::runtime_error {
public:
    StartupFailure(QString message, QStringList frames);

    // The text of the original error.
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] const QStringList& frames() const { return m_frames; }
    // The frames, one per line.
    [[nodiscard]] QString stackTrace() const { return m_frames.join(QLatin1Char('\n')); }

private:
    QString m_message;
    QStringList m_frames;
};

// The frame text of a place in the sources.
[[nodiscard]] QString frameText(int index, const std::source_location& where);

// The failure in `error` with `where` added as its next frame.
[[nodiscard]] std::exception_ptr withFrame(const std::exception_ptr& error, const std::source_location& where);

// The error's own text (without frames).
[[nodiscard]] QString errorTextOf(const std::exception_ptr& error);
// The frames of a StartupFailure; empty for any other error.
[[nodiscard]] QString stackTraceOf(const std::exception_ptr& error);

// "<file>:<line>:<column>" to the file's initials, ":", the line, ":" and the column: the
// extension goes, the name is split at every run of characters other than A-Z and a-z,
// and the first letter of each piece is kept. An input of fewer than three ":"-parts is
// returned unchanged.
[[nodiscard]] QString callerLocationOf(const QString& frame);

// Every frame of the trace that lies in the app's own sources (a path that begins with the
// source root's "app/"), shortened by callerLocationOf and joined with ", ".
[[nodiscard]] QString callerLocations(const QString& stackTrace);

// The crash view's text: the locations, ": " and the error's text.
[[nodiscard]] QString crashTextOf(const std::exception_ptr& error);

} // namespace velmor::app
