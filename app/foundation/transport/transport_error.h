#pragma once
// Failures of an HTTP exchange, with the type names and text forms under which they are
// reported, and the pure steps of turning any failure into a numbered, cleaned report.
//
// Text forms name the request's URL without its query: a GET carries its fields (and with
// them tokens and passwords) in the query, and error texts travel to analytics, envelopes
// and dialogs.
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <optional>
#include <string>

namespace velmor::app {

class TransportError : public std::exception {
public:
    enum class Kind {
        // The HTTP client could not connect, or lost the connection.
        Connection,
        // The request's own time limit ended the exchange.
        Timeout,
        // TLS handshake or certificate failure.
        Tls,
        // The reply could not be read (its bytes do not decode).
        Format,
        // The request could not be made (no host, unsupported scheme): a programming error.
        Argument,
        // The reply arrived for a host that is no longer in use.
        HostChanged,
    };

    TransportError(Kind kind, QString typeName, QString text);

    // "ClientException with SocketException: <message>, address = <host>, port = <port>,
    // uri=<url>" for socket-level failures, "ClientException: <message>, uri=<url>" else.
    [[nodiscard]] static TransportError connection(const QString& message, const QUrl& url, bool socketLevel);
    // "TimeoutException after H:MM:SS.ffffff: Future not completed".
    [[nodiscard]] static TransportError timeout(std::chrono::milliseconds limit);
    // "HandshakeException: Handshake error in client (OS Error: <detail>)".
    [[nodiscard]] static TransportError handshake(const QString& detail);
    // "FormatException: <message>".
    [[nodiscard]] static TransportError format(const QString& message);
    // "Invalid argument(s): <message>".
    [[nodiscard]] static TransportError argument(const QString& message);
    // "Exception: Host changed".
    [[nodiscard]] static TransportError hostChanged();

    // The failure of a finished reply that has no usable HTTP answer.
    [[nodiscard]] static TransportError fromNetworkError(QNetworkReply::NetworkError error, const QString& errorString,
                                                         const QUrl& url, bool headersReceived);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QString& typeName() const { return m_typeName; }
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    Kind m_kind;
    QString m_typeName;
    QString m_text;
    std::string m_what;
};

// What the error mapping needs to know of any failure.
struct DescribedError {
    enum class Category { ClientConnection, Timeout, Tls, Message, Other };

    Category category = Category::Other;
    QString typeName;
    // The failure's text form, not cleaned.
    QString text;
    // An exception in the sense of an expected failure, as opposed to a programming error.
    bool isException = true;
    // The message transport's own code, when it gave one.
    std::optional<QString> messageCode;
};

[[nodiscard]] DescribedError describeError(const std::exception_ptr& error);

// The numbered code, as bare digits: 7408, 7400, 9408, 9502, 6000 to 6008, 9500.
[[nodiscard]] QString errorCodeOf(const DescribedError& error);

// Whether an error map's "error_code" is one the request routine gives to its own failures,
// when no answer of the service came back: 7400, 7408, 9408, 9502, 9500, "error_9500" and
// the message transport's 6000 to 6008.
[[nodiscard]] bool isTransportFailureCode(const QString& code);

// The URL as error texts name it: without query and fragment.
[[nodiscard]] QString urlTextForErrors(const QUrl& url);

// Scheme, "://", host and the port suffix (no port for 0, 80, 443).
[[nodiscard]] QString hostTextOf(const QUrl& url);

// Every occurrence of the URL (as given, and as error texts name it) becomes "[URL]", then
// every ", uri=[URL]" is dropped, then every occurrence of the URL's host becomes "HOST".
[[nodiscard]] QString cleanErrorReason(const QString& text, const QString& urlText);

// The reported type text, and the cleaned reason shortened to what follows the first ": "
// when the failure is an exception and the reason holds one after its first character.
struct ReportedError {
    QString type;
    QString reason;
};
[[nodiscard]] ReportedError reportedTypeAndReason(const DescribedError& error, const QString& cleanedReason);

} // namespace velmor::app
