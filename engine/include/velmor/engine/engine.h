#pragma once

#include <memory>

#include <QObject>

#include "velmor/engine/binary_messenger.h"
#include "velmor/engine/export.h"
#include "velmor/engine/plugin_registry.h"

namespace velmor::engine {

// The embedding layer of one process: the two connected messenger sides (the app
// module's and the runner's) and the plugin registry. Lives on the main thread.
class VELMOR_ENGINE_EXPORT Engine : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Engine)
public:
    explicit Engine(QObject* parent = nullptr);
    ~Engine() override;

    [[nodiscard]] BinaryMessenger& appMessenger();
    [[nodiscard]] BinaryMessenger& hostMessenger();
    [[nodiscard]] PluginRegistry& registry();

private:
    class Link;
    std::unique_ptr<Link> m_link;
    std::unique_ptr<PluginRegistry> m_registry;
};

} // namespace velmor::engine
