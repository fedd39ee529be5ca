#pragma once
// Push messages: Linux hosts no push-messaging service for the app, so this stand-in only
// keeps the background handler and hands it the messages it is given (by tests, or a host
// that one day delivers them).
#include "velmor/engine/plugins/push_messaging.h"

namespace velmor::platform {

class LocalPushMessaging final : public engine::plugins::PushMessaging {
public:
    void onBackgroundMessage(BackgroundHandler handler) override { m_handler = std::move(handler); }

    [[nodiscard]] bool hasBackgroundHandler() const { return static_cast<bool>(m_handler); }
    // Runs the background handler on the message; completes at once without one.
    QCoro::Task<void> deliverInBackground(engine::plugins::PushMessageData message);

private:
    BackgroundHandler m_handler;
};

} // namespace velmor::platform
