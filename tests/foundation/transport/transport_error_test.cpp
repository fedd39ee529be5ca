// Error codes, cleaned reasons and reported type texts of failed exchanges.
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/transport_error.h"
#include "app/foundation/transport/transport_translation.h"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

// Failures are turned into DescribedError values, either from a real exception or field by field
// as here, and then into the code, reason and type that are reported. The reason takes two steps
// that must run in this order: cleanErrorReason replaces the URL and host in the text, then
// reportedTypeAndReason removes the leading type prefix and settles the type. Building the value
// by hand lets a test pair any text with any category and type name.
DescribedError made(DescribedError::Category category, const char* type, QString text, bool isException = true)
{
    DescribedError error;
    error.category = category;
    error.typeName = QString::fromLatin1(type);
    error.text = std::move(text);
    error.isException = isException;
    return error;
}

// The exception is copied as type E, so the argument must have its concrete type; passed as a
// reference to a base class, it would lose its derived part.
template <class E>
DescribedError describe(const E& error)
{
    return describeError(std::make_exception_ptr(error));
}

TEST(TransportError, CodesFollowTheFailureKind)
{
    const QUrl url(QStringLiteral("https://127.0.0.1:8443/api/v3/ping"));
    struct Case {
        DescribedError error;
        const char* code;
    };
    // A connection failure is 7400 unless its text says "timed out", in any letter case and with
    // either value of the last argument, which makes it 7408. A timeout of the whole exchange has
    // its own code, 9408. ZorvikException keeps the code it carries, even with a message about a
    // timeout, and falls back to 6000 without one. Other failures here end as 9500, apart from the
    // handshake's 9502.
    const Case cases[] = {
        {describe(TransportError::connection(QStringLiteral("Connection refused"), url, true)), "7400"},
        {describe(TransportError::connection(QStringLiteral("Connection timed out"), url, true)), "7408"},
        {describe(TransportError::connection(QStringLiteral("Operation TIMED OUT"), url, false)), "7408"},
        {describe(TransportError::timeout(std::chrono::seconds(30))), "9408"},
        {describe(TransportError::handshake(QStringLiteral("CERTIFICATE_VERIFY_FAILED"))), "9502"},
        {describe(TransportError::hostChanged()), "9500"},
        {describe(TransportError::format(QStringLiteral("Invalid UTF-8 byte (at offset 0)"))), "9500"},
        {describe(ZorvikException(Json{{"message", "Connection timeout"}, {"code", 6004}})), "6004"},
        {describe(ZorvikException(Json{{"message", "no code"}})), "6000"},
        {describe(std::runtime_error("anything")), "9500"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorCodeOf(c.error), QString::fromLatin1(c.code)) << c.error.text.toStdString();
}

TEST(TransportError, TextFormsNameTheUrlWithoutItsQuery)
{
    const QUrl url(QStringLiteral("https://h.example/api/v3/user?token=SECRET&password=hunter2"));
    const TransportError refused = TransportError::connection(QStringLiteral("Connection refused"), url, true);
    // The URL names no port, so the text shows 443, the default for https. The whole query is
    // dropped, not just the fields that look secret.
    EXPECT_EQ(refused.text(), QStringLiteral("ClientException with SocketException: Connection refused, address = "
                                             "h.example, port = 443, uri=https://h.example/api/v3/user"));
    EXPECT_FALSE(refused.text().contains(QLatin1String("SECRET")));
    EXPECT_EQ(TransportError::timeout(std::chrono::seconds(30)).text(),
              QStringLiteral("TimeoutException after 0:00:30.000000: Future not completed"));
    // 3,725,250 ms is 3,600 s, 120 s and 5.25 s, hence 1:02:05.250000: hours are not padded,
    // minutes and seconds take two digits and the fraction takes six.
    EXPECT_EQ(TransportError::timeout(std::chrono::milliseconds(3'725'250)).text(),
              QStringLiteral("TimeoutException after 1:02:05.250000: Future not completed"));
}

TEST(TransportError, HostTextCarriesOnlyANonDefaultPort)
{
    EXPECT_EQ(hostTextOf(QUrl(QStringLiteral("https://h.example:8443/a"))), QStringLiteral("https://h.example:8443"));
    EXPECT_EQ(hostTextOf(QUrl(QStringLiteral("https://h.example/a"))), QStringLiteral("https://h.example"));
    // A default port is left out even when the URL spells it out, so both spellings of a host give
    // the same text.
    EXPECT_EQ(hostTextOf(QUrl(QStringLiteral("http://h.example:80/a"))), QStringLiteral("http://h.example"));
}

TEST(TransportError, ReportedReasonAndTypeAreCleaned)
{
    const QString url = QStringLiteral("https://h.example:8443/api/v3/ping");
    struct Case {
        DescribedError error;
        const char* reason;
        const char* type;
    };
    // The text before the first ": " is the prefix that gets removed. In the second case it
    // differs from the type name and is joined to it; where the two are equal the type stays as it
    // was. The ArgumentError also contains ": ", but its false flag keeps the text whole.
    const Case cases[] = {
        // A plain client failure: the message alone, the type unchanged.
        {made(DescribedError::Category::ClientConnection, "ClientException",
                        QStringLiteral("ClientException: Connection closed, uri=") + url),
         "Connection closed", "ClientException"},
        // A client failure wrapping a socket failure names both in its type.
        {made(DescribedError::Category::ClientConnection, "ClientException",
                        QStringLiteral("ClientException with SocketException: Connection refused, address = "
                                       "h.example, port = 8443, uri=")
                            + url),
         "Connection refused, address = HOST, port = 8443", "ClientException: ClientException with SocketException"},
        // A URL elsewhere in the text becomes [URL]; the host becomes HOST.
        {made(DescribedError::Category::Other, "Exception",
                        QStringLiteral("Exception: failed for ") + url + QStringLiteral(" at h.example")),
         "failed for [URL] at HOST", "Exception"},
        // A programming error keeps its whole text.
        {made(DescribedError::Category::Other, "ArgumentError",
                        QStringLiteral("Invalid argument(s): No host"), false),
         "Invalid argument(s): No host", "ArgumentError"},
        // ": " at the very start does not count as a prefix.
        {made(DescribedError::Category::Other, "Exception", QStringLiteral(": odd")),
         ": odd", "Exception"},
    };
    for (const Case& c : cases) {
        // The URL has to be replaced before the host: with the host changed first, the address in
        // the third case would no longer match and could not become [URL]. A URL at the end after
        // ", uri=" is dropped together with that label.
        const ReportedError reported = reportedTypeAndReason(c.error, cleanErrorReason(c.error.text, url));
        EXPECT_EQ(reported.reason, QString::fromUtf8(c.reason)) << c.error.text.toStdString();
        EXPECT_EQ(reported.type, QString::fromUtf8(c.type)) << c.error.text.toStdString();
    }
}

TEST(TransportError, CleaningAlsoFindsTheUrlWithoutItsQuery)
{
    const QString url = QStringLiteral("https://h.example/api/v3/x?a=1&sign=abc");
    const QString text = QStringLiteral("ClientException: Connection closed, uri=https://h.example/api/v3/x");
    // The text lacks the query that the given URL has, so a search for the full URL alone would
    // find nothing. The type prefix is still there, since removing it is left to
    // reportedTypeAndReason.
    EXPECT_EQ(cleanErrorReason(text, url), QStringLiteral("ClientException: Connection closed"));
}

} // namespace
} // namespace velmor::app
