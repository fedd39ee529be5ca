/*
 * Fetches a site's logo text through nested coroutines. webLogoRequest sends the link and checks
 * the reply, throwing on failure; loadWebLogo turns the outcome into a callback or a call to the
 * model's error handling; fetchWebLogo bounds that wait and reads the logo from a slot it shares
 * with the success callback. At the outermost step a failure, a time-out and a missing logo all
 * look the same: an empty text.
 */
#include "app/content/model/web/web_logo.h"

#include "app/foundation/async/with_timeout.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_exceptions.h"

#include <QPointer>

#include <memory>
#include <stdexcept>

namespace velmor::app {
namespace {

// The lambda holds the shared pointer, so the client lives at least as long as the routine.
WebLogoRoutine clientRoutine(std::shared_ptr<ApiClient> client)
{
    return [client](QString path, RequestOptions options) { return client->request(std::move(path), std::move(options)); };
}

// The registered API client's request; none registered: a routine that fails.
WebLogoRoutine appRoutine()
{
    if (auto client = serviceLocator().getIfReady<ApiClient>())
        return clientRoutine(std::move(client));
    // Without a co_await or co_return this lambda is a plain function that throws at the call.
    // webLogoRequest makes that call inside its own coroutine, so its awaiter receives the
    // exception.
    return [](QString, RequestOptions) -> QCoro::Task<ReplyEnvelope> { throw std::runtime_error("no API client"); };
}

// Keeps what arrives in time; the fetch reads it once the race is over.
QCoro::Task<void> loadIntoSlot(QPointer<LocaleModel> model, QString url, std::shared_ptr<QString> slot,
                               WebLogoRoutine request)
{
    if (!model)
        co_return;
    // The callback shares ownership of the slot, so a logo that arrives after fetchWebLogo has
    // finished still has somewhere to be written.
    auto loading = loadWebLogo(
        *model, [](std::exception_ptr) {}, [slot](const QString& logo) { *slot = logo; }, std::move(url),
        std::move(request));
    co_await std::move(loading);
}

} // namespace

QCoro::Task<QString> webLogoRequest(WebLogoRoutine request, QString url)
{
    RequestOptions options;
    options.body = Json{{"url", toUtf8String(url)}};
    options.protocol = QStringLiteral("post");
    auto sending = request(QString::fromLatin1(kWebLogoPath), std::move(options));
    const ReplyEnvelope reply = co_await std::move(sending);
    if (const auto error = reply.find("error"); error != reply.end() && !error->is_null())
        throw ApiException::fromErrorMap(*error);
    const auto dataAt = reply.find("data");
    // Missing data, or data that is not an object, becomes an empty object. Its absent status is
    // not "ok", so the call throws with an empty reason.
    const Json data = dataAt != reply.end() && dataAt->is_object() ? *dataAt : Json::object();
    if (textOfKey(data, "status") != QLatin1String("ok")) {
        const QString reason = textOfKey(data, "reason").value_or(QString());
        throw ApiException(reason, reason, data);
    }
    const QString logo = textOfKey(data, "base64_logo").value_or(QString());
    co_return logo;
}

QCoro::Task<QString> webLogoRequest(ApiClient& client, QString url)
{
    // The routine holds the client by reference: the caller's client outlives the call.
    WebLogoRoutine routine = [&client](QString path, RequestOptions options) {
        return client.request(std::move(path), std::move(options));
    };
    auto requesting = webLogoRequest(std::move(routine), std::move(url));
    QString logo = co_await std::move(requesting);
    co_return logo;
}

QCoro::Task<void> loadWebLogo(LocaleModel& model, std::function<void(std::exception_ptr)> onError,
                              std::function<void(const QString& logo)> onSuccess, QString url,
                              WebLogoRoutine request)
{
    // The model is a plain reference and may be destroyed during the wait; this pointer then turns
    // null.
    QPointer<LocaleModel> self(&model);
    if (!request)
        request = appRoutine();
    // Carried out of the try block so that the callbacks run outside it: an exception from
    // onSuccess is not mistaken for a failed request.
    std::exception_ptr failure;
    QString logo;
    try {
        auto requesting = webLogoRequest(std::move(request), std::move(url));
        logo = co_await std::move(requesting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A model gone meanwhile leaves nobody to hand the failure to.
        if (self)
            self->handleError(failure, std::move(onError));
        co_return;
    }
    if (!logo.isEmpty() && onSuccess)
        onSuccess(logo);
}

QCoro::Task<void> fetchWebLogo(LocaleModel& model, int index, QString url,
                               std::function<void(const QString& logo, int index)> done, WebLogoRoutine request)
{
    auto slot = std::make_shared<QString>();
    bool inTime = false;
    try {
        auto racing = withTimeout(loadIntoSlot(QPointer<LocaleModel>(&model), std::move(url), slot, std::move(request)),
                                  kWebLogoBound);
        inTime = co_await std::move(racing);
    } catch (...) {
        inTime = false;
    }
    // The slot is read only when the load ended within the bound. After a swallowed failure it is
    // still empty, so `done` gets the empty text then too.
    const QString logo = inTime ? *slot : QString();
    if (done)
        done(logo, index);
}

} // namespace velmor::app
