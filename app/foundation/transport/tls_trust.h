#pragma once
// Extra trusted root certificates for every TLS connection the app makes from now on,
// beside the system's store: the deployment's own root, or a test authority.
#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <QCoroTask>

#include <stdexcept>

namespace velmor::app {

// Adds the certificates to the default TLS configuration, beside the system's roots (which
// stay trusted); ones already trusted are not added twice. Gives how many were new.
int addTrustedRootCertificates(const QList<QSslCertificate>& certificates);

// The same for PEM text; gives -1 when the text holds no certificate.
[[nodiscard]] int addTrustedRootCertificatesPem(const QByteArray& pem);

// The folders (':'-separated) where the TLS layer looks the system's roots up by hash.
[[nodiscard]] QString systemCertificateFolder();

// The roots added so far, beside the system's, and a count that changes whenever one is
// added, for TLS contexts of the app's own that keep their trusted roots.
[[nodiscard]] QList<QSslCertificate> trustedRootCertificates();
[[nodiscard]] int trustedRootsGeneration();

// A root certificate that could not be trusted.
class TlsTrustError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Adds the deployment's extra (legacy) root certificate, given as PEM text, to the trusted
// roots. One that is already trusted is left as it is; text that holds no certificate throws
// TlsTrustError.
void addLegacyRootCertificate(const QString& pem);

// The same, with the system's roots, when the trusted list must now carry them, read on a
// worker thread: the system's store (about three hundred certificates, most of them twice)
// takes more than a tenth of a second to parse, which the calling thread (the windows' own)
// spends on other work.
// Throws TlsTrustError as addLegacyRootCertificate does, before anything is read.
[[nodiscard]] QCoro::Task<void> addLegacyRootCertificateOffThread(QString pem);

} // namespace velmor::app
