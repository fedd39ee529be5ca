/*
 * Signs requests with an MD5 hex digest, taken over either a JSON body or a URL's path and query.
 * Both roads put the current time in milliseconds into the signed text first. The constant goes
 * only into the JSON digest, the substitutions only into the URL one.
 */
#include "app/foundation/transport/request_signing.h"

#include "app/foundation/text/json_writer.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QDateTime>

namespace velmor::app {
namespace {

QString hexDigest(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

QString md5Hex(const QString& text)
{
    return hexDigest(text.toUtf8());
}

QString md5Hex(std::string_view utf8)
{
    return hexDigest(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::optional<QString> md5Hex(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return md5Hex(*text);
}

RequestSigner::RequestSigner(const DeploymentSettings& settings, Clock clock)
    : RequestSigner(settings.signingConstant(), settings.querySubstitutions(), std::move(clock))
{
}

RequestSigner::RequestSigner(QString signingConstant, std::vector<QuerySubstitution> substitutions, Clock clock)
    : m_constantUtf8(toUtf8String(signingConstant)), m_substitutions(std::move(substitutions)), m_clock(std::move(clock))
{
}

qint64 RequestSigner::now() const
{
    // Without a clock given, the system's time is used.
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

QString RequestSigner::mapSignature(const Json& body) const
{
    std::string text = writeCanonicalJson(body);
    text += m_constantUtf8;
    return md5Hex(std::string_view(text));
}

QString RequestSigner::substitute(QString text) const
{
    // The steps run in order, each on the last one's result: with a→b then b→c, "a" ends as "c".
    for (const QuerySubstitution& step : m_substitutions)
        text.replace(step.from, step.to);
    return text;
}

QString RequestSigner::urlSignature(const QString& signedText) const
{
    return md5Hex(substitute(signedText));
}

QString RequestSigner::signRequest(Json& request) const
{
    // The caller's object is changed, replacing a "timestamp" it had, before hashing, so the
    // digest covers it.
    if (request.is_object()) {
        request["timestamp"] = now();
        return mapSignature(request);
    }
    // A string is left unchanged and yields a suffix to append, not a bare digest.
    if (request.is_string())
        return signRequest(toQString(request.get_ref<const std::string&>()));
    return {};
}

QString RequestSigner::signRequest(const QString& encodedPathAndQuery) const
{
    // At time 5, "/p?a=1" is hashed with "&timestamp=5" appended, and "&timestamp=5&sign=" plus
    // the digest is returned.
    const QString separator = encodedPathAndQuery.contains(u'?') ? QStringLiteral("&") : QStringLiteral("?");
    const QString timestampPart = separator + QStringLiteral("timestamp=") + QString::number(now());
    const QString signature = urlSignature(encodedPathAndQuery + timestampPart);
    return timestampPart + QStringLiteral("&sign=") + signature;
}

} // namespace velmor::app
