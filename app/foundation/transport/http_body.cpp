#include "app/foundation/transport/http_body.h"

#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/json_writer.h"
#include "app/foundation/transport/transport_error.h"

#include <QCoroFuture>
#include <QtConcurrent>

#include <atomic>
#include <memory>
#include <string_view>

namespace velmor::app {
namespace {

std::atomic<std::uint64_t> g_backgroundDecodes{0};

bool isOneOf(const QString& name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names) {
        if (name == QLatin1String(candidate))
            return true;
    }
    return false;
}

qsizetype firstInvalidUtf8Offset(const QByteArray& bytes)
{
    // Narrow the failure down to report where it starts; only runs on bad input.
    qsizetype good = 0;
    qsizetype bad = bytes.size();
    while (bad - good > 1) {
        const qsizetype middle = good + (bad - good) / 2;
        if (isValidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(middle))))
            good = middle;
        else
            bad = middle;
    }
    // A prefix may end inside a valid sequence; step back to that sequence's start.
    while (good > 0 && (static_cast<unsigned char>(bytes[good]) & 0xC0) == 0x80)
        --good;
    return good;
}

struct BodyDecode {
    std::optional<Json> answer;
    // Why the body is no answer at all; empty when it is one.
    QString failure;
};

// A text that begins with "{" and reads as an object is the answer; any other text is
// carried under "data", except an object nested past the limit or holding a number past the
// range of a double, which is refused (naming the key).
BodyDecode decodeBody(const QString& text, const JsonObjectReader& reader)
{
    BodyDecode result;
    if (text.isEmpty())
        return result;
    if (text.startsWith(QLatin1Char('{'))) {
        const std::string utf8 = toUtf8String(text);
        BoundedJsonParse parsed = reader ? reader(utf8) : parseBoundedJson(utf8);
        if (parsed.failure == BoundedJsonParse::Failure::TooDeep) {
            result.failure = QStringLiteral("JSON nesting deeper than %1 levels").arg(kJsonDepthLimit);
            return result;
        }
        if (parsed.failure == BoundedJsonParse::Failure::NumberOutOfRange) {
            result.failure = QStringLiteral("JSON number out of range at \"%1\" (byte %2)")
                                 .arg(toQString(parsed.keyPath))
                                 .arg(parsed.byte);
            return result;
        }
        if (parsed.ok() && parsed.value->is_object()) {
            result.answer = std::move(parsed.value);
            return result;
        }
    }
    result.answer = Json{{"data", toUtf8String(text)}};
    return result;
}

} // namespace

std::optional<QString> charsetOf(const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return QString::fromLatin1(value).toLower();
    }
    return std::nullopt;
}

QString decodeBodyText(const QByteArray& body, const QByteArray& contentType)
{
    const std::optional<QString> charset = charsetOf(contentType);
    if (!charset || isOneOf(*charset, {"iso-8859-1", "iso_8859-1", "latin1", "latin-1", "l1", "iso-ir-100", "ibm819",
                                       "cp819", "csisolatin1", "iso_8859-1:1987"}))
        return QString::fromLatin1(body);
    if (isOneOf(*charset, {"utf-8", "utf8"})) {
        if (!isValidUtf8(std::string_view(body.constData(), static_cast<std::size_t>(body.size()))))
            throw TransportError::format(
                QStringLiteral("Invalid UTF-8 byte (at offset %1)").arg(firstInvalidUtf8Offset(body)));
        return QString::fromUtf8(body);
    }
    if (isOneOf(*charset, {"us-ascii", "ascii", "iso646-us", "csascii", "us", "ansi_x3.4-1968", "iso-ir-6"})) {
        for (qsizetype i = 0; i < body.size(); ++i) {
            if (static_cast<unsigned char>(body[i]) > 0x7F)
                throw TransportError::format(QStringLiteral("Invalid value in input: %1 (at offset %2)")
                                                 .arg(static_cast<unsigned char>(body[i]))
                                                 .arg(i));
        }
        return QString::fromLatin1(body);
    }
    throw TransportError::format(QStringLiteral("Unsupported encoding \"%1\".").arg(*charset));
}

bool decodesOnWorker(const QString& text)
{
    return text.size() > kInlineDecodeLimit && text.startsWith(QLatin1Char('{'));
}

std::optional<Json> answerFromText(const QString& text, const JsonObjectReader& reader)
{
    BodyDecode decoded = decodeBody(text, reader);
    if (!decoded.failure.isEmpty())
        throw TransportError::format(decoded.failure);
    return std::move(decoded.answer);
}

QCoro::Task<std::optional<Json>> decodeAnswer(QString text, JsonObjectReader reader)
{
    if (!decodesOnWorker(text))
        co_return answerFromText(text, reader);
    ++g_backgroundDecodes;
    // The worker reports a refused body as a value; it is thrown here, on the caller's
    // thread, with its own type.
    BodyDecode decoded = co_await QtConcurrent::run(decodeBody, text, reader);
    if (!decoded.failure.isEmpty())
        throw TransportError::format(decoded.failure);
    co_return std::move(decoded.answer);
}

namespace {

// The body's text and its answer, on a worker: a failure of either comes back as a value.
struct ReplyDecode {
    BodyDecode body;
    std::optional<TransportError> textFailure;
};

// Handed back by pointer: a future gives its result as a copy, and a copy of a long answer
// would cost the caller's thread what the worker spared it.
std::shared_ptr<ReplyDecode> decodeReplyOnWorker(const QByteArray& body, const QByteArray& contentType,
                                                 const JsonObjectReader& reader)
{
    auto result = std::make_shared<ReplyDecode>();
    try {
        result->body = decodeBody(decodeBodyText(body, contentType), reader);
    } catch (const TransportError& error) {
        result->textFailure = error;
    }
    return result;
}

} // namespace

QCoro::Task<std::optional<Json>> decodeReplyBody(QByteArray body, QByteArray contentType, JsonObjectReader reader)
{
    if (body.size() <= kInlineDecodeLimit) {
        const QString text = decodeBodyText(body, contentType);
        co_return answerFromText(text, reader);
    }
    ++g_backgroundDecodes;
    const std::shared_ptr<ReplyDecode> decoded =
        co_await QtConcurrent::run(decodeReplyOnWorker, std::move(body), std::move(contentType), std::move(reader));
    if (decoded->textFailure)
        throw *decoded->textFailure;
    if (!decoded->body.failure.isEmpty())
        throw TransportError::format(decoded->body.failure);
    co_return std::move(decoded->body.answer);
}

std::uint64_t backgroundDecodeCount()
{
    return g_backgroundDecodes.load();
}

} // namespace velmor::app
