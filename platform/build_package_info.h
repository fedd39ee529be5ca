#pragma once

#include "velmor/engine/plugins/package_info.h"

namespace velmor::platform {

// Package information fixed at build time (project version, build number, bundle id).
class BuildPackageInfo final : public engine::plugins::PackageInfoProvider {
public:
    BuildPackageInfo();
    explicit BuildPackageInfo(engine::plugins::PackageInfo info) : m_info(std::move(info)) {}

    [[nodiscard]] engine::plugins::PackageInfo packageInfo() const override { return m_info; }

private:
    engine::plugins::PackageInfo m_info;
};

} // namespace velmor::platform
