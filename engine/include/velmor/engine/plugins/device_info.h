#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QCoroTask>
#include <QString>

namespace velmor::engine::plugins {

// What the machine says about itself.
struct DeviceInfoRecord {
    // The name the user gave the computer.
    QString computerName;
    // The model identifier as the firmware names it.
    QString model;
    // A stable id of this installation of the operating system; none when there is none.
    std::optional<QString> systemGUID;
    // The operating system's own version text.
    QString osVersion;
    // Every field of the record, the ones above included, in a fixed order, for display.
    std::vector<std::pair<QString, QString>> entries;
};

class DeviceInfo {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.DeviceInfo";

    virtual ~DeviceInfo() = default;

    // Throws std::runtime_error when the machine cannot be described.
    [[nodiscard]] virtual QCoro::Task<DeviceInfoRecord> deviceInfo() = 0;
    // The name the model is sold under; none when the table does not know the identifier.
    [[nodiscard]] virtual std::optional<QString> marketingName(const QString& model) const = 0;
    // The operating system's version text, without asking for the whole record.
    [[nodiscard]] virtual QString osVersion() const = 0;
};

} // namespace velmor::engine::plugins
