#include "app/foundation/transport/tls_trust.h"

#include <QSslConfiguration>

namespace velmor::app {
namespace {

struct AddedRoots {
    QList<QSslCertificate> certificates;
    int generation = 0;
};

AddedRoots& addedRoots()
{
    static AddedRoots roots;
    return roots;
}

QList<QSslCertificate> systemRoots()
{
    static const QList<QSslCertificate> roots = [] {
        QList<QSslCertificate> distinct;
        // The system store lists most roots twice (one file each, and the bundle).
        for (const QSslCertificate& root : QSslConfiguration::systemCaCertificates()) {
            if (!distinct.contains(root))
                distinct.append(root);
        }
        return distinct;
    }();
    return roots;
}

} // namespace

QList<QSslCertificate> trustedRootCertificates()
{
    return addedRoots().certificates;
}

int trustedRootsGeneration()
{
    return addedRoots().generation;
}

int addTrustedRootCertificates(const QList<QSslCertificate>& certificates)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> trusted = configuration.caCertificates();
    // An empty list means Qt looks the system's roots up as a chain needs them; a list that
    // is set is all Qt trusts from then on. So the first list set starts with the system's
    // roots, read once, and adding a root never takes theirs away.
    if (trusted.isEmpty())
        trusted = systemRoots();
    int added = 0;
    for (const QSslCertificate& certificate : certificates) {
        if (certificate.isNull() || trusted.contains(certificate))
            continue;
        trusted.append(certificate);
        if (!addedRoots().certificates.contains(certificate))
            addedRoots().certificates.append(certificate);
        ++added;
    }
    if (added > 0) {
        configuration.setCaCertificates(trusted);
        QSslConfiguration::setDefaultConfiguration(configuration);
        ++addedRoots().generation;
    }
    return added;
}

int addTrustedRootCertificatesPem(const QByteArray& pem)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
    if (certificates.isEmpty())
        return -1;
    return addTrustedRootCertificates(certificates);
}

void addLegacyRootCertificate(const QString& pem)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem.toUtf8(), QSsl::Pem);
    if (certificates.isEmpty())
        throw TlsTrustError("the extra root certificate is not a PEM certificate");
    // Already trusted (the system store may carry it): nothing to add, not a failure.
    (void)addTrustedRootCertificates(certificates);
}

} // namespace velmor::app
