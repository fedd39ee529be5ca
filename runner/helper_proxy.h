#pragma once
// A proxy of a helper connection, as each helper call of the runner makes one: messages go
// through the connection, their replies come back on the main queue, and when the connection
// fails the proxy's error action runs instead, at most once for the proxy, on the main queue.
// Nothing runs once the owner named by `alive` is gone.
#include "runner/helper_connection.h"
#include "runner/helper_settings.h"
#include "runner/main_queue.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace velmor::runner {

class HelperProxy {
public:
    using ReplyAction = std::function<void(const standins::Json& values)>;
    using ErrorAction = std::function<void(const QString& message)>;

    HelperProxy(std::shared_ptr<HelperConnection> connection, MainQueue& queue, std::weak_ptr<void> alive,
                ErrorAction onError);

    // False, with nothing sent and no action run, when the message is over the helper's frame
    // limit; `tooLarge` then holds the error text.
    [[nodiscard]] bool send(const QString& selector, const standins::Json& args, ReplyAction onReply,
                            QString* tooLarge = nullptr) const;
    [[nodiscard]] const std::shared_ptr<HelperConnection>& connection() const { return m_connection; }

private:
    std::shared_ptr<HelperConnection> m_connection;
    MainQueue* m_queue;
    std::weak_ptr<void> m_alive;
    ErrorAction m_onError;
    std::shared_ptr<std::atomic<bool>> m_failed = std::make_shared<std::atomic<bool>>(false);
};

// A connection to the helper as the runner opens one. Its invalidation prints why ("Unable to
// connect to Helper although it is installed" or "Helper is not installed") and posts
// `invalidated` with the connection to the main queue; its interruption posts `interrupted`
// (none: an interruption does nothing). Neither is posted or run once the owner named by
// `alive` is gone.
[[nodiscard]] std::shared_ptr<HelperConnection> openRunnerHelperConnection(
    const HelperSettings& settings, MainQueue& queue, std::weak_ptr<void> alive,
    std::function<void(const HelperConnection* connection)> invalidated, std::function<void()> interrupted);

} // namespace velmor::runner
