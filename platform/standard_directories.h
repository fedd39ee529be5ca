#pragma once

#include "velmor/engine/plugins/directories.h"

namespace velmor::platform {

// The XDG folders as QStandardPaths gives them. The app's data folder is created on demand.
class StandardDirectories final : public engine::plugins::Directories {
public:
    StandardDirectories() = default;
    // All four answers below one root folder (tests, portable runs).
    explicit StandardDirectories(QString root) : m_root(std::move(root)) {}

    [[nodiscard]] std::optional<QString> applicationSupport() const override;
    [[nodiscard]] std::optional<QString> documents() const override;
    [[nodiscard]] std::optional<QString> downloads() const override;
    [[nodiscard]] std::optional<QString> temporary() const override;

private:
    QString m_root;
};

} // namespace velmor::platform
