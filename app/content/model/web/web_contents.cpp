/*
 * Requests the content records of a type and language and feeds them to a loader. loadWebContents
 * checks staleness, raises the in-flight flag, fetches, marks the key as fetched, empties the
 * language's store and then hands over the records one by one. webContentRecords turns the
 * possible reply shapes into one JSON array, so the loop has a single form to walk. The completion
 * step runs after the walk, and just when the loaded language is the current one.
 */
#include "app/content/model/web/web_contents.h"

#include "app/foundation/services/service_locator.h"
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/ecma_pattern.h"
#include "app/foundation/text/text_form.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/api_hosts.h"

#include <algorithm>
#include <stdexcept>

namespace velmor::app {
namespace {

// A JSON list written on one line: "." stops at line breaks and "$" only matches at the end.
const EcmaPattern& oneLineListText()
{
    static const EcmaPattern pattern(QStringLiteral("^\\[.*\\]$"));
    return pattern;
}

std::shared_ptr<ApiClient> requestRoutine()
{
    auto client = serviceLocator().getIfReady<ApiClient>();
    if (!client)
        throw std::runtime_error("no API client");
    return client;
}

} // namespace

Json webContentRecords(const Json& data, bool messageTransportHost)
{
    if (!messageTransportHost && data.is_string()) {
        const std::string& text = data.get_ref<const std::string&>();
        if (oneLineListText().hasMatch(toQString(text))) {
            // The pattern checks the outer brackets alone: "[oops]" passes it, fails to parse here
            // and gives an empty list.
            std::optional<Json> list = parseJsonOrNone(text);
            return list && list->is_array() ? std::move(*list) : Json::array();
        }
    }
    if (!data.is_object())
        return Json::array();
    const auto content = data.find("content");
    if (content == data.end() || !content->is_array())
        return Json::array();
    // One record that is not an object discards the whole list: [{}, 3] gives an empty result, not
    // one record.
    const bool allObjects =
        std::all_of(content->begin(), content->end(), [](const Json& record) { return record.is_object(); });
    return allObjects ? *content : Json::array();
}

QCoro::Task<Json> fetchWebContents(QString contentType, QString language, bool convertLanguage, OptionalTimeout timeout)
{
    const std::shared_ptr<ApiClient> client = requestRoutine();
    // A copy is converted, because the 404 retry below needs the language as it was given.
    QString sentLanguage = language;
    if (convertLanguage)
        sentLanguage.replace(QLatin1Char('_'), QLatin1Char('-'));
    RequestOptions options;
    options.body = Json{{"content_type", toUtf8String(contentType)}, {"content_language", toUtf8String(sentLanguage)}};
    options.protocol = QStringLiteral("post");
    options.timeout = timeout;
    auto requesting = client->request(QString::fromLatin1(kWebContentsPath), std::move(options));
    const ReplyEnvelope reply = co_await std::move(requesting);

    const auto error = reply.find("error");
    if (error == reply.end() || error->is_null()) {
        const auto data = reply.find("data");
        co_return webContentRecords(data == reply.end() ? Json() : *data,
                                    ApiHosts::apiKind() == QLatin1String(kMessageHostKind));
    }
    const Json errorMap = *error;
    // "pt_BR" goes out as "pt-BR" and, after a 404, once more as "pt_BR". The second call passes
    // false for convertLanguage, so this branch cannot be taken again and a second 404 is thrown.
    if (convertLanguage && textOfKey(errorMap, "code") == QLatin1String("404") && language.contains(QLatin1Char('_'))) {
        auto retrying = fetchWebContents(std::move(contentType), std::move(language), false, std::nullopt);
        Json records = co_await std::move(retrying);
        co_return records;
    }
    throw ApiException::fromErrorMap(errorMap);
}

QCoro::Task<bool> loadWebContents(std::shared_ptr<const WebContentLoader> loader, OptionalTimeout timeout,
                                  std::optional<QString> language)
{
    const auto client = serviceLocator().getIfReady<ApiClient>();
    if (!client)
        co_return false;
    // Fixed before the first wait, so the staleness check, the mark and the store all use one
    // language even if the user switches meanwhile.
    const QString code = language.value_or(appLanguage());
    if (!client->isStale(loader->key, QString(), /*useServerTime=*/true, loader->ageLimit,
                         /*notStaleWithoutServerTime=*/false, code))
        co_return false;

    client->setInFlight(loader->key, true);
    bool loaded = false;
    try {
        auto fetching = fetchWebContents(loader->contentType, code, true, timeout);
        const Json records = co_await std::move(fetching);
        // The mark and the clearing wait for a successful fetch, so a failed request leaves the
        // old records in place. A record that fails later leaves the key marked.
        client->markFetched(loader->key, QString(), false, code);
        loader->clearStore(code);
        for (const Json& record : records) {
            if (!record.is_object())
                throw std::invalid_argument("a web-content record is not an object");
            loader->takeRecord(code, record);
        }
        loaded = true;
    } catch (...) {
        // The loader keeps what it stored before the failure; the caller only hears false.
    }
    // Reached after success and failure alike, since the handler above swallows every exception;
    // otherwise the flag would stay raised.
    client->setInFlight(loader->key, false);
    if (!loaded)
        co_return false;

    // Covers both a load asked for another language and a switch during the fetch. The follow-up
    // does its own staleness check, so it can answer false although this load succeeded.
    if (code != appLanguage()) {
        auto current = loadWebContents(std::move(loader), timeout, std::nullopt);
        const bool answer = co_await std::move(current);
        co_return answer;
    }
    try {
        if (loader->complete)
            loader->complete();
    } catch (...) {
        co_return false;
    }
    co_return true;
}

} // namespace velmor::app
