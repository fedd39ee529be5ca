/*
 * Builds the failures of HTTP exchanges in fixed text forms and turns a caught failure into a code
 * and a report. The factories make a TransportError; describeError flattens it, or another
 * exception, into a DescribedError, from which errorCodeOf picks the number. For the report,
 * cleanErrorReason masks the URL and host, and reportedTypeAndReason then splits the cleaned text.
 * These later steps search the texts for "timed out", ", uri=" and ": ", so new wording in a
 * factory can change the code or the report.
 */
#include "app/foundation/transport/transport_error.h"

#include "app/foundation/text/json_writer.h"
#include "app/foundation/text/uri_encoding.h"
#include "app/foundation/transport/api_exceptions.h"

namespace velmor::app {
namespace {

// A duration as the reports have always shown it: hours, then minutes, seconds and
// microseconds ("0:00:30.000000").
QString durationText(std::chrono::milliseconds limit)
{
    // A negative limit counts as zero. For example, 90500 ms gives 0 hours, 1 minute, 90 % 60 = 30
    // seconds and 500 * 1000 = 500000 microseconds: "0:01:30.500000".
    const qint64 totalMs = limit.count() < 0 ? 0 : limit.count();
    const qint64 hours = totalMs / 3'600'000;
    const qint64 minutes = totalMs / 60'000 % 60;
    const qint64 seconds = totalMs / 1000 % 60;
    const qint64 micros = totalMs % 1000 * 1000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(micros, 6, 10, QLatin1Char('0'));
}

} // namespace

// m_what is converted from the member m_text because the parameter has been moved from by then, so
// m_text must stay declared before m_what. Storing the converted bytes keeps the pointer given by
// what() valid as long as the object lives.
TransportError::TransportError(Kind kind, QString typeName, QString text)
    : m_kind(kind), m_typeName(std::move(typeName)), m_text(std::move(text)), m_what(m_text.toStdString())
{
}

TransportError TransportError::connection(const QString& message, const QUrl& url, bool socketLevel)
{
    const QString uri = urlTextForErrors(url);
    if (socketLevel) {
        // A URL without a port is reported with a default one: 80 for http, 443 for any other
        // scheme.
        const int port = url.port(url.scheme() == QLatin1String("http") ? 80 : 443);
        return TransportError(Kind::Connection, QStringLiteral("ClientException"),
                              QStringLiteral("ClientException with SocketException: %1, address = %2, port = %3, uri=%4")
                                  .arg(message, url.host())
                                  .arg(port)
                                  .arg(uri));
    }
    // One arg call fills both markers, so percent escapes in the encoded URL are not taken for
    // markers themselves.
    return TransportError(Kind::Connection, QStringLiteral("ClientException"),
                          QStringLiteral("ClientException: %1, uri=%2").arg(message, uri));
}

TransportError TransportError::timeout(std::chrono::milliseconds limit)
{
    return TransportError(Kind::Timeout, QStringLiteral("TimeoutException"),
                          QStringLiteral("TimeoutException after %1: Future not completed").arg(durationText(limit)));
}

TransportError TransportError::handshake(const QString& detail)
{
    return TransportError(Kind::Tls, QStringLiteral("HandshakeException"),
                          QStringLiteral("HandshakeException: Handshake error in client (OS Error: %1)").arg(detail));
}

TransportError TransportError::format(const QString& message)
{
    return TransportError(Kind::Format, QStringLiteral("FormatException"), QStringLiteral("FormatException: ") + message);
}

TransportError TransportError::argument(const QString& message)
{
    return TransportError(Kind::Argument, QStringLiteral("ArgumentError"), QStringLiteral("Invalid argument(s): ") + message);
}

TransportError TransportError::hostChanged()
{
    return TransportError(Kind::HostChanged, QStringLiteral("Exception"), QStringLiteral("Exception: Host changed"));
}

TransportError TransportError::fromNetworkError(QNetworkReply::NetworkError error, const QString& errorString,
                                                const QUrl& url, bool headersReceived)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return connection(QStringLiteral("Connection refused"), url, true);
    case QNetworkReply::HostNotFoundError:
        return connection(QStringLiteral("Failed host lookup: '%1'").arg(url.host()), url, true);
    // Stays a Connection failure, unlike timeout(), which is for the request's own limit.
    // errorCodeOf finds "timed out" in this text and gives 7408, not 9408.
    case QNetworkReply::TimeoutError:
        return connection(QStringLiteral("Connection timed out"), url, true);
    case QNetworkReply::RemoteHostClosedError:
        return connection(headersReceived ? QStringLiteral("Connection closed while receiving data")
                                          : QStringLiteral("Connection closed before full header was received"),
                          url, false);
    case QNetworkReply::SslHandshakeFailedError:
        return handshake(errorString);
    default:
        break;
    }
    // Errors without a case above keep Qt's own text. Code 0 and codes from 200 up take the plain
    // form without address and port.
    const int code = static_cast<int>(error);
    // Network-layer (1..99) and proxy (101..199) failures happen on the socket.
    return connection(errorString, url, code > 0 && code < 200);
}

// Rethrows the stored exception to sort it by type. Handlers are tried from the top, so
// std::exception has to come after the types derived from it, or it would take a TransportError
// and lose its kind. What a handler does not set keeps its default: category Other and isException
// true.
DescribedError describeError(const std::exception_ptr& error)
{
    DescribedError described;
    try {
        if (error)
            std::rethrow_exception(error);
        // Reached only for a null pointer, since the rethrow does not return.
        described.typeName = QStringLiteral("Null");
        described.text = QStringLiteral("null");
        described.isException = false;
    } catch (const TransportError& e) {
        described.typeName = e.typeName();
        described.text = e.text();
        switch (e.kind()) {
        case TransportError::Kind::Connection:
            described.category = DescribedError::Category::ClientConnection;
            break;
        case TransportError::Kind::Timeout:
            described.category = DescribedError::Category::Timeout;
            break;
        case TransportError::Kind::Tls:
            described.category = DescribedError::Category::Tls;
            break;
        case TransportError::Kind::Argument:
            described.isException = false;
            break;
        // Both keep category Other, so errorCodeOf gives them 9500.
        case TransportError::Kind::Format:
        case TransportError::Kind::HostChanged:
            break;
        }
    } catch (const ZorvikException& e) {
        described.category = DescribedError::Category::Message;
        described.typeName = QString::fromLatin1(ZorvikException::kTypeName);
        described.text = e.toString();
        described.messageCode = e.code();
    } catch (const ApiException& e) {
        described.typeName = QStringLiteral("ApiException");
        described.text = e.toString();
    } catch (const JsonWriteError& e) {
        described.typeName = QStringLiteral("JsonUnsupportedObjectError");
        described.text = QStringLiteral("Converting object to an encodable object failed: ") + QString::fromUtf8(e.what());
        described.isException = false;
    } catch (const std::logic_error& e) {
        // Counts as a programming error, so reportedTypeAndReason leaves the text whole. A
        // std::runtime_error falls through to the next handler and stays an expected exception.
        described.typeName = QStringLiteral("StateError");
        described.text = QString::fromUtf8(e.what());
        described.isException = false;
    } catch (const std::exception& e) {
        described.typeName = QStringLiteral("Exception");
        described.text = QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
    } catch (...) {
        described.typeName = QStringLiteral("Object");
        described.text = QStringLiteral("Instance of 'Object'");
        described.isException = false;
    }
    return described;
}

QString errorCodeOf(const DescribedError& error)
{
    switch (error.category) {
    case DescribedError::Category::ClientConnection:
        return error.text.toLower().contains(QLatin1String("timed out")) ? QStringLiteral("7408")
                                                                          : QStringLiteral("7400");
    case DescribedError::Category::Timeout:
        return QStringLiteral("9408");
    case DescribedError::Category::Tls:
        return QStringLiteral("9502");
    case DescribedError::Category::Message:
        // The transport's own code is passed on unchecked; 6000 stands in when it gave none.
        return error.messageCode.value_or(QStringLiteral("6000"));
    case DescribedError::Category::Other:
        break;
    }
    return QStringLiteral("9500");
}

bool isTransportFailureCode(const QString& code)
{
    // Built once, on the first call. The match is exact, so a message code outside this list,
    // which errorCodeOf would pass on, gives false.
    static const QStringList codes = {
        QStringLiteral("7400"), QStringLiteral("7408"), QStringLiteral("9408"),       QStringLiteral("9502"),
        QStringLiteral("9500"), QStringLiteral("error_9500"), QStringLiteral("6000"), QStringLiteral("6001"),
        QStringLiteral("6002"), QStringLiteral("6003"),       QStringLiteral("6004"), QStringLiteral("6005"),
        QStringLiteral("6006"), QStringLiteral("6007"),       QStringLiteral("6008"),
    };
    return codes.contains(code);
}

QString urlTextForErrors(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

QString hostTextOf(const QUrl& url)
{
    return url.scheme() + QStringLiteral("://") + url.host() + portSuffix(url);
}

QString cleanErrorReason(const QString& text, const QString& urlText)
{
    const QUrl url(urlText);
    QString reason = text;
    // The longer form is replaced first: with the shorter one first, the query would be left
    // standing after "[URL]". The empty checks matter because replacing an empty string would
    // insert the new text between all characters.
    if (!urlText.isEmpty())
        reason.replace(urlText, QStringLiteral("[URL]"));
    const QString withoutQuery = urlTextForErrors(url);
    if (!withoutQuery.isEmpty())
        reason.replace(withoutQuery, QStringLiteral("[URL]"));
    // Works only after the URL has become "[URL]".
    reason.replace(QStringLiteral(", uri=[URL]"), QString());
    // The host comes last, because the URL contains it and would no longer match once its host was
    // masked.
    if (!url.host().isEmpty())
        reason.replace(url.host(), QStringLiteral("HOST"));
    return reason;
}

ReportedError reportedTypeAndReason(const DescribedError& error, const QString& cleanedReason)
{
    ReportedError reported{error.typeName, cleanedReason};
    if (!error.isException)
        return reported;
    // The first colon followed by a space ends the prefix; the colons inside a duration such as
    // "0:00:30.000000" have no space and are passed over.
    const qsizetype colon = cleanedReason.indexOf(QLatin1String(": "));
    if (colon <= 0)
        return reported;
    const QString prefix = cleanedReason.left(colon);
    reported.reason = cleanedReason.mid(colon + 2);
    // The prefix joins the type only if it names a second exception. "ClientException with
    // SocketException" without its first "exception" (9 characters) still holds one, so the type
    // becomes "ClientException: ClientException with SocketException". "TimeoutException after
    // 0:00:30.000000" holds no other, so the type stays "TimeoutException" and the reason is
    // "Future not completed".
    QString rest = prefix.toLower();
    const qsizetype first = rest.indexOf(QLatin1String("exception"));
    if (first >= 0)
        rest.remove(first, 9);
    if (rest.contains(QLatin1String("exception")))
        reported.type = error.typeName + QStringLiteral(": ") + prefix;
    return reported;
}

} // namespace velmor::app
