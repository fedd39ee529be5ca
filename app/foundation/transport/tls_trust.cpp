#include "app/foundation/transport/tls_trust.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QSslConfiguration>
#include <QtConcurrent>

#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>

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

// Whether the system's store carries the root, found as the TLS layer finds a root when a
// chain needs one: by its subject's hash in the certificate folders. Reads a file or two, not
// the whole store.
bool isSystemRoot(const QSslCertificate& certificate)
{
    const QByteArray der = certificate.toDer();
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    X509* parsed = d2i_X509(nullptr, &bytes, der.size());
    if (!parsed)
        return false;
    const unsigned long hash = X509_subject_name_hash(parsed);
    X509_free(parsed);
    const QString name = QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0'));
    for (const QString& folder : systemCertificateFolder().split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        for (int n = 0;; ++n) {
            const QString path = QDir(folder).filePath(name + QLatin1Char('.') + QString::number(n));
            if (!QFile::exists(path))
                break;
            if (QSslCertificate::fromPath(path, QSsl::Pem).contains(certificate))
                return true;
        }
    }
    return false;
}

QList<QSslCertificate> legacyRootCertificates(const QString& pem)
{
    QList<QSslCertificate> certificates = QSslCertificate::fromData(pem.toUtf8(), QSsl::Pem);
    if (certificates.isEmpty())
        throw TlsTrustError("the extra root certificate is not a PEM certificate");
    return certificates;
}

// Whether adding the certificates sets the first trusted list, which starts with the
// system's roots (see addTrustedRootCertificates).
bool addingReadsSystemRoots(const QList<QSslCertificate>& certificates)
{
    if (!QSslConfiguration::defaultConfiguration().caCertificates().isEmpty())
        return false;
    return std::any_of(certificates.begin(), certificates.end(), [](const QSslCertificate& certificate) {
        return !certificate.isNull() && !isSystemRoot(certificate);
    });
}

} // namespace

QString systemCertificateFolder()
{
    const char* folder = std::getenv(X509_get_default_cert_dir_env());
    return QString::fromLocal8Bit(folder && *folder ? folder : X509_get_default_cert_dir());
}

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
    // An empty list means Qt looks the system's roots up as a chain needs them, so a system
    // root is trusted already; a list that is set is all Qt trusts from then on. So the first
    // list set starts with the system's roots, read once, and adding a root never takes
    // theirs away.
    const bool onDemand = trusted.isEmpty();
    int added = 0;
    for (const QSslCertificate& certificate : certificates) {
        if (certificate.isNull() || trusted.contains(certificate) || (onDemand && isSystemRoot(certificate)))
            continue;
        if (trusted.isEmpty())
            trusted = systemRoots();
        if (trusted.contains(certificate))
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
    // Already trusted (the system store may carry it): nothing to add, not a failure.
    (void)addTrustedRootCertificates(legacyRootCertificates(pem));
}

QCoro::Task<void> addLegacyRootCertificateOffThread(QString pem)
{
    const QList<QSslCertificate> certificates = legacyRootCertificates(pem);
    // The roots are read once; the add below then finds them read.
    if (addingReadsSystemRoots(certificates))
        co_await QtConcurrent::run([] { (void)systemRoots(); });
    (void)addTrustedRootCertificates(certificates);
}

} // namespace velmor::app
