/*
 * Turns a token into a short mark of fixed length: equal tokens give equal marks, so they can be
 * compared without their text.
 */
#include "standins/packet-tunnel/token_digest.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace velmor::standins {

std::string tokenDigest(const std::string& token)
{
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(token), QCryptographicHash::Sha256).toHex().left(16);
    return "sha256:" + digest.toStdString();
}

} // namespace velmor::standins
