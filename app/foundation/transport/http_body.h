#pragma once
// From the bytes of an HTTP reply to the answer map: the text by the charset the content
// type names, then the JSON decoding, long bodies on a background worker.
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace velmor::app {

// Bodies longer than this many UTF-16 units that begin with "{" are decoded off the UI
// thread.
inline constexpr qsizetype kInlineDecodeLimit = 65536;

// The body as text: strict UTF-8 when the content type names UTF-8, ISO-8859-1 when it
// names no charset (or there is no content type), strict US-ASCII for ASCII. Bytes that do
// not decode, or a charset we do not know, throw TransportError (FormatException).
[[nodiscard]] QString decodeBodyText(const QByteArray& body, const QByteArray& contentType);

// The charset parameter of a content type, lower-cased and unquoted; none when absent.
[[nodiscard]] std::optional<QString> charsetOf(const QByteArray& contentType);

[[nodiscard]] bool decodesOnWorker(const QString& text);

// Reads a body that begins with "{" in place of parseBoundedJson, for a caller that takes
// part of the reply over while it is read (the node list); it runs where the decoding runs,
// on a worker for long bodies.
using JsonObjectReader = std::function<BoundedJsonParse(std::string_view text)>;

// The answer of a body text: none for an empty body; a JSON object as it is; anything
// else (other JSON, text that does not decode) as {"data": <text>}. An object that nests
// deeper than kJsonDepthLimit throws TransportError (FormatException).
[[nodiscard]] std::optional<Json> answerFromText(const QString& text, const JsonObjectReader& reader = {});

// answerFromText, on a worker when decodesOnWorker holds.
QCoro::Task<std::optional<Json>> decodeAnswer(QString text, JsonObjectReader reader = {});

// The answer of a reply's bytes: decodeBodyText, then answerFromText. A body of more than
// kInlineDecodeLimit bytes is decoded on a worker whole, its text included, whatever it begins
// with, so that no long reply costs the caller's thread its decoding.
QCoro::Task<std::optional<Json>> decodeReplyBody(QByteArray body, QByteArray contentType, JsonObjectReader reader = {});

// How many bodies went to a worker in this process.
[[nodiscard]] std::uint64_t backgroundDecodeCount();

} // namespace velmor::app
