// Package information and folders for tests.
#pragma once

#include "velmor/engine/plugins/directories.h"
#include "velmor/engine/plugins/package_info.h"

namespace velmor::app::fakes {

// Gives back the information it was constructed with on every call. It has no setter, so a test
// that needs other values builds another object.
class FakePackageInfo final : public engine::plugins::PackageInfoProvider {
public:
    explicit FakePackageInfo(engine::plugins::PackageInfo info) : m_info(std::move(info)) {}
    [[nodiscard]] engine::plugins::PackageInfo packageInfo() const override { return m_info; }

private:
    engine::plugins::PackageInfo m_info;
};

// Every folder is the one given (none: no such folder).
class FakeDirectories final : public engine::plugins::Directories {
public:
    // With std::nullopt all four lookups report no folder. A given path is handed back as it is,
    // neither checked nor created on disk.
    explicit FakeDirectories(std::optional<QString> folder) : m_folder(std::move(folder)) {}
    [[nodiscard]] std::optional<QString> applicationSupport() const override { return m_folder; }
    [[nodiscard]] std::optional<QString> documents() const override { return m_folder; }
    [[nodiscard]] std::optional<QString> downloads() const override { return m_folder; }
    // Same folder as the other three, so equal file names collide.
    [[nodiscard]] std::optional<QString> temporary() const override { return m_folder; }

private:
    std::optional<QString> m_folder;
};

} // namespace velmor::app::fakes
