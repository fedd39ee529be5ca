#pragma once
// Where the runner finds the privileged helper: built-in values, overlaid by the JSON file
// named in VELMOR_RUNNER_CONFIG (keys "installedPath", "socket", "owner", "installer"; any
// other key makes the file refused). The file is read only when it is a regular file of at most
// kMaxRunnerSettingsBytes: a device, a pipe or a larger file is refused with one line, and the
// built-in values hold.
#include <QString>

#include <chrono>
#include <optional>

#include <sys/types.h>

namespace velmor::runner {

// A few hundred bytes is all the file ever needs.
inline constexpr qint64 kMaxRunnerSettingsBytes = 256 * 1024;

struct HelperSettings {
    QString installedPath = QStringLiteral("/usr/libexec/velmor/com.brellonet.app.helper");
    QString socketPath = QStringLiteral("/run/com.brellonet.app.helper.sock");
    uid_t owner = 0; // the helper socket's owner and the helper's uid
    QString installer = QStringLiteral("/usr/libexec/velmor/install-helper");
    // How long a connection that has reached the helper once waits for it to come back (a
    // service manager restarts it) before it gives up.
    std::chrono::milliseconds reconnectWindow{10000};
};

// The settings overlaid by the JSON object `json`; nothing, with `error` set, when it is not
// an object, holds an unknown key or a value of the wrong kind.
[[nodiscard]] std::optional<HelperSettings> overlayHelperSettings(HelperSettings base, const QByteArray& json,
                                                                  QString& error);

// The built-in settings, overlaid by the file VELMOR_RUNNER_CONFIG names when it is set.
[[nodiscard]] std::optional<HelperSettings> loadHelperSettings(QString& error);

// The settings both channels of the runner use, read once per process: those of
// loadHelperSettings, or, when the file cannot be read or is refused, the built-in ones after
// one line on standard error that names the file and the reason.
[[nodiscard]] const HelperSettings& runnerHelperSettings();

} // namespace velmor::runner
