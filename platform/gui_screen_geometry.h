#pragma once

#include "velmor/engine/plugins/screen_geometry.h"

namespace velmor::platform {

// The app's window (findAppWindow) and the primary screen, through Qt GUI.
class GuiScreenGeometry final : public engine::plugins::ScreenGeometry {
public:
    [[nodiscard]] std::optional<engine::plugins::ViewGeometry> firstView() const override;
    [[nodiscard]] std::optional<engine::plugins::DisplayGeometry> primaryDisplay() const override;
};

} // namespace velmor::platform
