#pragma once
// Log events for the remote log service, with the per-event switches the configuration
// gives. This build sends nothing to the outside service.
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/text/json.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace velmor::app {

class RemoteLogService {
public:
    // Secure-store key of the last token text taken from the configuration.
    static constexpr const char* kTokenKey = "newRelicToken";
    // The entry of the token text that holds this platform's token.
    static constexpr const char* kPlatformTokenEntry = "macosToken";

    explicit RemoteLogService(std::shared_ptr<SecureStore> secureStore);
    // The store the token is kept in from now on (after an app identity switch).
    void setSecureStore(std::shared_ptr<SecureStore> store) { m_secureStore = std::move(store); }

    // Switches by event name, from "new_relic_log_events"; empty until the first
    // configuration is applied.
    [[nodiscard]] const Json& events() const { return m_events; }

    // Takes the switches and the token from the remote configuration's values
    // ("new_relic_log_events", "new_relic_token"). Never fails.
    QCoro::Task<void> applySettings(Json configValues);

    // Whether callers report `eventName`: its switch reads as true, an absent one as on.
    [[nodiscard]] bool isReported(const QString& eventName) const;

    // Starts the outside service with the platform token (none: the default token, an
    // empty text). Nothing further happens in this build.
    static QCoro::Task<void> init(std::optional<QString> token);
    // `event` holds at least "message". Completes at once; nothing is sent in this build.
    QCoro::Task<void> report(Json event);

private:
    static QCoro::Task<void> applyToken(std::shared_ptr<SecureStore> secureStore, QString tokenText);

    std::shared_ptr<SecureStore> m_secureStore;
    Json m_events = Json::object();
};

} // namespace velmor::app
