#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace velmor::engine::plugins {

// Application links: the link the app was started with, and the links that reach the
// running app later (another launch handing its link over). Links are in their text form.
class AppLinks {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.AppLinks";

    using Listener = std::function<void(const QString& link)>;

    virtual ~AppLinks() = default;

    // The link on the command line of this launch; none without one.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> initialLink() = 0;

    // Every later link goes to `listener` on the main thread until the subscription is
    // cancelled; answers the subscription's id.
    virtual int subscribe(Listener listener) = 0;
    virtual void cancel(int subscription) = 0;
};

} // namespace velmor::engine::plugins
