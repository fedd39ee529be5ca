#pragma once

#include <optional>

#include <QCoroTask>
#include <QString>

namespace velmor::engine::plugins {

// The desktop's clipboard, plain text only.
class Clipboard {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.Clipboard";

    virtual ~Clipboard() = default;

    // None when the clipboard holds no text. Throws std::runtime_error when it cannot be
    // read.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> text() = 0;
    // Throws std::runtime_error when it cannot be written.
    virtual QCoro::Task<void> setText(QString text) = 0;
};

} // namespace velmor::engine::plugins
