/*
 * Takes per-event switches and a token text from the configuration. applySettings updates the
 * switches at once and passes the token to applyToken, which compares it with the stored text,
 * saves a changed one and calls init. isReported reads the switches; init and report discard what
 * they are given.
 */
#include "app/foundation/telemetry/remote_log_service.h"

#include "app/foundation/async/no_work.h"
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/config_values.h"
#include "app/foundation/text/text_form.h"

#include <exception>

namespace velmor::app {

namespace {

} // namespace

RemoteLogService::RemoteLogService(std::shared_ptr<SecureStore> secureStore) : m_secureStore(std::move(secureStore))
{
}

bool RemoteLogService::isReported(const QString& eventName) const
{
    // The lookup relies on m_events being a map, which applySettings ensures before each
    // assignment.
    const auto it = m_events.find(toUtf8String(eventName));
    return it == m_events.end() || isTruthy(*it);
}

// Not a coroutine itself: the new switches are in force when the call returns, even if the token
// step is still waiting on the store.
QCoro::Task<void> RemoteLogService::applySettings(Json configValues)
{
    const Json* values = configValues.is_object() ? &configValues : nullptr;
    try {
        // Absent switches count as an empty map; switches that do not decode to a map keep
        // the previous ones.
        Json events = Json::object();
        const Json* given = nullptr;
        if (values) {
            const auto it = values->find("new_relic_log_events");
            if (it != values->end())
                given = &*it;
        }
        if (given && given->is_object()) {
            events = *given;
        } else if (given && given->is_string()) {
            const std::string& text = given->get_ref<const std::string&>();
            // Text that does not parse becomes a null value, fails the map test below and so
            // leaves the previous switches alone.
            events = parseJsonOrNone(text).value_or(Json());
        } else if (given) {
            events = nullptr;
        }
        if (events.is_object())
            m_events = std::move(events);
    } catch (const std::exception&) {
    }
    // An absent or null token becomes an empty map, which is stored like other texts and leads to
    // init without a token.
    QString tokenText = QStringLiteral("{}");
    if (values) {
        const auto it = values->find("new_relic_token");
        if (it != values->end() && !it->is_null())
            tokenText = textForm(*it);
    }
    return applyToken(m_secureStore, std::move(tokenText));
}

// Static, with the store held by value: the coroutine keeps its own reference, so setSecureStore
// can swap the member while this waits.
QCoro::Task<void> RemoteLogService::applyToken(std::shared_ptr<SecureStore> secureStore, QString tokenText)
{
    try {
        if (!secureStore || tokenText.isEmpty())
            co_return;
        const std::optional<QString> stored = co_await secureStore->read(QString::fromLatin1(kTokenKey));
        // An unchanged text ends here, so neither the write nor init is repeated.
        if (stored && *stored == tokenText)
            co_return;
        const bool written = co_await secureStore->write(QString::fromLatin1(kTokenKey), tokenText);
        if (!written)
            co_return;
        // Must outlive the parse, which reads through a view into these bytes.
        const QByteArray bytes = tokenText.toUtf8();
        const Json decoded =
            parseJsonOrNone(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))).value_or(Json());
        std::optional<QString> token;
        if (decoded.is_object()) {
            const auto it = decoded.find(kPlatformTokenEntry);
            if (it != decoded.end() && !it->is_null())
                token = textForm(*it);
        }
        co_await init(std::move(token));
    } catch (const std::exception&) {
        // A failed read or write ends the step quietly.
    }
}

QCoro::Task<void> RemoteLogService::init(std::optional<QString> token)
{
    // Without a token the outside service's default applies, which is an empty text; the
    // service is not contacted in this build either way.
    (void)token;
    // Makes this function a coroutine, which is what produces the returned task.
    co_return;
}

QCoro::Task<void> RemoteLogService::report(Json event)
{
    (void)event;
    return noWork();
}

} // namespace velmor::app
