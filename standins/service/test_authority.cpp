/*
 * Builds a throwaway certificate authority in memory with OpenSSL and issues TLS server
 * certificates from it. The constructor makes a self-signed root, and issueHostCertificate then
 * makes a fresh key and certificate for a set of host names and signs it with the root's key. Both
 * paths share newCertificate for the common fields, then set the issuer, add the extensions and
 * sign, in that order. A failure in a checked OpenSSL step throws std::runtime_error naming that
 * step.
 */
#include "standins/service/test_authority.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace velmor::standins {
namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// Tests for zero or less, not for anything but 1, because X509_sign returns the signature's size
// on success and some OpenSSL calls report errors as negative numbers.
void require(int result, const char* step)
{
    if (result <= 0)
        throw std::runtime_error(std::string("test certificate authority: ") + step + " failed");
}

KeyPtr newKey()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        throw std::runtime_error("test certificate authority: key generation failed");
    return key;
}

// The writer is a plain function pointer, so callers can pass only lambdas without captures and
// hand the object over as void*.
std::string pemOf(int (*write)(BIO*, void*), void* object)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    require(write(bio.get(), object), "PEM writing");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The bytes still belong to the BIO, so they are copied with their explicit size before it is
    // freed; the buffer has no terminating zero.
    return std::string(data, static_cast<std::size_t>(size));
}

// The value uses OpenSSL's configuration syntax. The context supplies the certificates that "hash"
// and "keyid" read, so the subject's public key must already be set, and the issuer's key
// identifier must exist before "keyid:always" is used.
void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension)
        throw std::runtime_error("test certificate authority: extension " + value + " refused");
    const int added = X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores a copy, so this one is freed whether or not adding worked, and before
    // require can throw.
    X509_EXTENSION_free(extension);
    require(added, "adding an extension");
}

// The result is unsigned and has no issuer or extensions; the caller must supply them.
X509Ptr newCertificate(EVP_PKEY* key, const std::string& commonName, int validDays)
{
    X509Ptr certificate(X509_new());
    if (!certificate)
        throw std::runtime_error("test certificate authority: X509_new failed");
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    require(X509_set_version(certificate.get(), 2), "setting the version");
    unsigned char serial[16];
    require(RAND_bytes(serial, sizeof serial), "drawing a serial number");
    serial[0] &= 0x7F; // a positive serial
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    // Writes into the certificate's own serial field, so the returned pointer must not be freed
    // here.
    ASN1_INTEGER* asn1 = BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    if (!asn1)
        throw std::runtime_error("test certificate authority: serial number refused");
    // Starts an hour in the past so that a peer whose clock runs slightly behind still accepts it.
    // The end counts from now: one valid day spans 25 hours in all.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), static_cast<long>(validDays) * 24 * 3600);
    require(X509_set_pubkey(certificate.get(), key), "setting the public key");
    X509_NAME* name = X509_get_subject_name(certificate.get());
    require(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>("Velmor stand-in"), -1, -1, 0),
            "naming the organisation");
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0),
            "naming the subject");
    return certificate;
}

} // namespace

std::string IssuedCertificate::certificatePem() const
{
    return pemOf([](BIO* bio, void* object) { return PEM_write_bio_X509(bio, static_cast<X509*>(object)); },
                 certificate.get());
}

std::string IssuedCertificate::keyPem() const
{
    return pemOf(
        [](BIO* bio, void* object) {
            return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(object), nullptr, nullptr, 0, nullptr, nullptr);
        },
        key.get());
}

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName, int validDays)
{
    m_root.key = newKey();
    m_root.certificate = newCertificate(m_root.key.get(), commonName, validDays);
    X509* root = m_root.certificate.get();
    // Issuer equals subject, which makes the root self-issued.
    require(X509_set_issuer_name(root, X509_get_subject_name(root)), "setting the issuer");
    addExtension(root, root, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(root, root, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(root, root, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers every field and extension set before it.
    require(X509_sign(root, m_root.key.get(), EVP_sha256()), "signing the root");
}

IssuedCertificate TestCertificateAuthority::issueHostCertificate(const HostNames& names, int validDays) const
{
    IssuedCertificate issued;
    issued.key = newKey();
    const std::string commonName = names.dnsNames.empty()
        ? (names.ipAddresses.empty() ? std::string("stand-in") : names.ipAddresses.front())
        : names.dnsNames.front();
    issued.certificate = newCertificate(issued.key.get(), commonName, validDays);
    X509* certificate = issued.certificate.get();
    require(X509_set_issuer_name(certificate, X509_get_subject_name(root())), "setting the issuer");

    std::string alternatives;
    const auto addName = [&alternatives](const char* kind, const std::string& value) {
        if (!alternatives.empty())
            alternatives += ',';
        alternatives += kind;
        alternatives += value;
    };
    for (const std::string& dns : names.dnsNames)
        addName("DNS:", dns);
    for (const std::string& ip : names.ipAddresses)
        addName("IP:", ip);
    addExtension(certificate, root(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate, root(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(certificate, root(), NID_ext_key_usage, "serverAuth");
    addExtension(certificate, root(), NID_subject_key_identifier, "hash");
    addExtension(certificate, root(), NID_authority_key_identifier, "keyid:always");
    // With no names at all the extension is left out.
    if (!alternatives.empty())
        addExtension(certificate, root(), NID_subject_alt_name, alternatives);
    require(X509_sign(certificate, m_root.key.get(), EVP_sha256()), "signing the host certificate");
    return issued;
}

} // namespace velmor::standins
