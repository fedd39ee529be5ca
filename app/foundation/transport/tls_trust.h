#pragma once
// Extra trusted root certificates for every TLS connection the app makes from now on,
// beside the system's store: the deployment's own root, or a test authority.
#include <QByteArray>
#include <QList>
#include <QSslCertificate>

namespace velmor::app {

// Adds the certificates to the default TLS configuration; ones already trusted are not
// added twice. Gives how many were new.
int addTrustedRootCertificates(const QList<QSslCertificate>& certificates);

// The same for PEM text; gives -1 when the text holds no certificate.
[[nodiscard]] int addTrustedRootCertificatesPem(const QByteArray& pem);

} // namespace velmor::app
