#pragma once

#include "velmor/engine/plugins/device_info.h"

#include <QStringList>

#include <functional>

namespace velmor::platform {

// The machine as Linux describes it: the pretty host name of /etc/machine-info (else the
// host name), the model from the firmware's DMI table, the systemd machine id as the
// system GUID, and the distribution's pretty name as the version text.
class LinuxDeviceInfo final : public engine::plugins::DeviceInfo {
public:
    struct Config {
        QString dmiFolder = QStringLiteral("/sys/class/dmi/id");
        // Tried in order; the first that holds a well-formed id wins.
        QStringList machineIdFiles{QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")};
        QString machineInfoFile = QStringLiteral("/etc/machine-info");
        // Empty: QSysInfo's.
        std::function<QString()> hostName;
        std::function<QString()> osVersion;
    };

    LinuxDeviceInfo();
    explicit LinuxDeviceInfo(Config config);

    [[nodiscard]] QCoro::Task<engine::plugins::DeviceInfoRecord> deviceInfo() override;
    [[nodiscard]] std::optional<QString> marketingName(const QString& model) const override;
    [[nodiscard]] QString osVersion() const override;

    // The record, read now.
    [[nodiscard]] engine::plugins::DeviceInfoRecord read() const;

    // Whether a DMI text is one of the fillers firmware writes in place of a value.
    [[nodiscard]] static bool isDmiFiller(const QString& text);
    // A machine id: 32 hexadecimal digits (lower-cased); none for anything else.
    [[nodiscard]] static std::optional<QString> parseMachineId(const QString& text);
    // PRETTY_HOSTNAME of a machine-info text, unquoted; none when it has none.
    [[nodiscard]] static std::optional<QString> prettyHostName(const QString& machineInfo);

private:
    [[nodiscard]] QString dmi(const char* field) const;

    Config m_config;
};

} // namespace velmor::platform
