#pragma once

#include "velmor/engine/plugins/clipboard.h"

namespace velmor::platform {

// The desktop clipboard through QClipboard (its main selection, not the X11 primary one).
class GuiClipboard final : public engine::plugins::Clipboard {
public:
    [[nodiscard]] QCoro::Task<std::optional<QString>> text() override;
    QCoro::Task<void> setText(QString text) override;
};

} // namespace velmor::platform
