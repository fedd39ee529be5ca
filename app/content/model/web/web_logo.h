#pragma once
// Site logos for the tiles that show sites (bookmarks, popular sites, split-routing rules):
// the service is sent the link and answers the logo as base64 text. Three layers: the
// service call, the language model's operation with its two callbacks, and a bounded fetch
// that always calls back once. Nothing is cached here; callers keep logos with their records.
#include "app/foundation/transport/api_client.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>

namespace velmor::app {

class LocaleModel;

inline constexpr const char* kWebLogoPath = "/api/v3/web-logo";
// How long fetchWebLogo waits for a logo.
inline constexpr std::chrono::milliseconds kWebLogoBound{3000};

// One service call: path and options, answered with the reply envelope.
using WebLogoRoutine = std::function<QCoro::Task<ReplyEnvelope>(QString path, RequestOptions options)>;

// POSTs {url} (the link as stored) and answers the data's "base64_logo", or the empty text
// when it has none, while the data's status is "ok". Another status throws ApiException with
// the data's "reason" as its message and reason; an error envelope throws the ApiException of
// its error map.
QCoro::Task<QString> webLogoRequest(WebLogoRoutine request, QString url);
QCoro::Task<QString> webLogoRequest(ApiClient& client, QString url);

// Awaits webLogoRequest: a logo goes to `onSuccess`, an empty one to neither callback; a
// failure goes through model.handleError with `onError` (session errors to the account).
// Completes after the callback ran. An empty routine is the registered API client's request
// (none registered: the failure path).
QCoro::Task<void> loadWebLogo(LocaleModel& model, std::function<void(std::exception_ptr)> onError,
                              std::function<void(const QString& logo)> onSuccess, QString url,
                              WebLogoRoutine request = {});

// The bounded fetch: loadWebLogo for at most kWebLogoBound on the clock service, every
// failure swallowed, then `done` with the logo (the empty text when none came in time) and
// `index` unchanged, exactly once. A later answer is dropped.
QCoro::Task<void> fetchWebLogo(LocaleModel& model, int index, QString url,
                               std::function<void(const QString& logo, int index)> done,
                               WebLogoRoutine request = {});

} // namespace velmor::app
