// A fallback page is any text a public web page holds. Whatever it is, the reader must not
// crash, and what it yields must be distinct, usable host addresses only.
#include "app/foundation/transport/needle_pages.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmor::app;
    if (size > 65536)
        return 0;
    static const AppCipher cipher(QString::fromLatin1(QByteArray(32, '\x2a').toBase64()));
    const QString page = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    for (const QString& payload : needlePayloads(page)) {
        const QString cleaned = cleanNeedlePayload(payload);
        for (const QChar c : cleaned) {
            const char16_t u = c.unicode();
            const bool base64 = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
                || u == u'+' || u == u'/' || u == u'=';
            if (!base64)
                __builtin_trap();
        }
    }

    const QStringList hosts = extractNeedleHosts(page, cipher);
    QSet<QString> seen;
    for (const QString& host : hosts) {
        if (host.isEmpty() || seen.contains(host) || hostsFromPlainPayload(host) != QStringList{host})
            __builtin_trap();
        seen.insert(host);
    }
    return 0;
}
