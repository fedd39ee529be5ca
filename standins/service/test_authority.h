#pragma once
// A certificate authority made at run time, for the stand-in service: its root goes into
// the client's trust store, and it issues the host certificates the listeners present.
// Keys are EC P-256; nothing is written to disk unless a caller writes the PEM texts.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace velmor::standins {

struct OpenSslFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using X509Ptr = std::unique_ptr<X509, OpenSslFree>;
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree>;

// A certificate with its private key.
struct IssuedCertificate {
    X509Ptr certificate;
    KeyPtr key;

    [[nodiscard]] std::string certificatePem() const;
    [[nodiscard]] std::string keyPem() const;
};

// What a host certificate names: DNS names and IP addresses (IPv4 or IPv6 text).
struct HostNames {
    std::vector<std::string> dnsNames{"localhost"};
    std::vector<std::string> ipAddresses{"127.0.0.1", "::1"};
};

class TestCertificateAuthority {
public:
    // A new root, valid from an hour ago for `validDays` days. Throws std::runtime_error
    // when OpenSSL refuses a step.
    explicit TestCertificateAuthority(const std::string& commonName = "Velmor Test Root", int validDays = 2);

    [[nodiscard]] std::string rootPem() const { return m_root.certificatePem(); }
    [[nodiscard]] X509* root() const { return m_root.certificate.get(); }

    // A server certificate for the names, signed by this root.
    [[nodiscard]] IssuedCertificate issueHostCertificate(const HostNames& names = {}, int validDays = 2) const;

private:
    IssuedCertificate m_root;
};

} // namespace velmor::standins
