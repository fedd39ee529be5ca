#pragma once

#include "velmor/engine/encodable_value.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace velmor::engine::plugins {

// What a push message shows, when it carries such a part.
struct PushNotificationPart {
    QString title;
    QString body;
};

// One push message: its data map and its notification part.
struct PushMessageData {
    EncodableMap data;
    std::optional<PushNotificationPart> notification;
};

// Push messages of the hosted messaging service.
class PushMessaging {
public:
    static constexpr const char* kInterfaceId = "velmor.plugins.PushMessaging";
    using BackgroundHandler = std::function<QCoro::Task<void>(PushMessageData message)>;

    virtual ~PushMessaging() = default;

    // The handler of messages that arrive while the app is not in front; replaces the
    // earlier one.
    virtual void onBackgroundMessage(BackgroundHandler handler) = 0;
};

} // namespace velmor::engine::plugins
