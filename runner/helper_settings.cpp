/*
 * Builds the runner's helper settings in layers: defaults from the struct, then values from an
 * optional JSON file laid over them. The overlay works on its own copy and gives it back only when
 * each key has passed, so a bad file changes nothing. A refusal travels up as an empty optional
 * plus an error text, and the cached accessor turns it into one line on standard error and the
 * defaults.
 */
#include "runner/helper_settings.h"

#include "app/foundation/files/bounded_read.h"
#include "standins/packet-tunnel/bounded_json.h"

#include <cstdio>

#include <limits>
#include <variant>

namespace velmor::runner {

std::optional<HelperSettings> overlayHelperSettings(HelperSettings base, const QByteArray& json, QString& error)
{
    auto parsed = standins::parseBoundedJson(json);
    const auto* object = std::get_if<standins::Json>(&parsed);
    if (!object || !object->is_object()) {
        error = QStringLiteral("the runner settings are not a JSON object");
        return std::nullopt;
    }
    for (const auto& [key, value] : object->items()) {
        // Text keys share one path through a pointer into the local copy; null means the key is
        // "owner" or unknown.
        QString* text = key == "installedPath" ? &base.installedPath
                        : key == "socket"      ? &base.socketPath
                        : key == "installer"   ? &base.installer
                                               : nullptr;
        if (text) {
            if (!value.is_string()) {
                error = QStringLiteral("the runner setting \"%1\" is not text").arg(QString::fromStdString(key));
                return std::nullopt;
            }
            *text = QString::fromStdString(value.get<std::string>());
        } else if (key == "owner") {
            // The range is checked before the cast: with a 32-bit uid_t, 4294967296 would
            // otherwise wrap to 0, which is root. Negative and fractional numbers fail the
            // unsigned test.
            if (!value.is_number_unsigned() || value.get<std::uint64_t>() > std::numeric_limits<uid_t>::max()) {
                error = QStringLiteral("the runner setting \"owner\" is not a user id");
                return std::nullopt;
            }
            base.owner = static_cast<uid_t>(value.get<std::uint64_t>());
        } else {
            error = QStringLiteral("unknown runner setting \"%1\"").arg(QString::fromStdString(key));
            return std::nullopt;
        }
    }
    return base;
}

std::optional<HelperSettings> loadHelperSettings(QString& error)
{
    const QString path = qEnvironmentVariable("VELMOR_RUNNER_CONFIG");
    // Unset and empty variables both mean no file, which is not an error.
    if (path.isEmpty())
        return HelperSettings{};
    const app::BoundedRead file = app::readBoundedFile(path, kMaxRunnerSettingsBytes);
    if (!file.read()) {
        error = QStringLiteral("cannot read the runner settings: %1").arg(file.error);
        return std::nullopt;
    }
    std::optional<HelperSettings> settings = overlayHelperSettings(HelperSettings{}, file.bytes, error);
    if (!settings)
        error = QStringLiteral("the runner settings %1 are refused: %2").arg(path, error);
    return settings;
}

const HelperSettings& runnerHelperSettings()
{
    // The initialiser runs once, even with concurrent first callers, so later changes to the
    // variable or the file have no effect.
    static const HelperSettings settings = [] {
        QString error;
        if (std::optional<HelperSettings> loaded = loadHelperSettings(error))
            return *std::move(loaded);
        std::fprintf(stderr, "VelmorVPN: %s; the built-in helper settings are used\n", qUtf8Printable(error));
        return HelperSettings{};
    }();
    return settings;
}

} // namespace velmor::runner
