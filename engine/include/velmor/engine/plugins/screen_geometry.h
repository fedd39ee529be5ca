#pragma once

#include <optional>

#include <QRect>
#include <QSize>

namespace velmor::engine::plugins {

// The app's view and the display it is on.
struct ViewGeometry {
    // Physical pixels.
    QSize physicalSize;
    // Physical pixels per logical pixel.
    double devicePixelRatio = 1.0;
};

struct DisplayGeometry {
    // Logical pixels, in the desktop's coordinates.
    QRect frame;
    // The part not covered by panels and docks.
    QRect visibleFrame;
    double devicePixelRatio = 1.0;
};

class ScreenGeometry {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.ScreenGeometry";

    virtual ~ScreenGeometry() = default;

    // The app's first view (its top-level window); none before it exists.
    [[nodiscard]] virtual std::optional<ViewGeometry> firstView() const = 0;
    // The primary display; none when there is no display.
    [[nodiscard]] virtual std::optional<DisplayGeometry> primaryDisplay() const = 0;
};

} // namespace velmor::engine::plugins
