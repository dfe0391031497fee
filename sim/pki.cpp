/*
 * Builds a small certificate hierarchy with OpenSSL and loads it into Asio TLS contexts. Keys and
 * certificates are made as OpenSSL objects, signed, and handed out as PEM text, so callers hold
 * plain strings with nothing to free. makeCert() does the central work for both the self-signed CA
 * and the server certificates, while the PEM readers let withServerName() take up an existing CA
 * again. OpenSSL failures on the generating side pass through check() and become exceptions.
 */
#include "pki.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/context.hpp>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace velmora::sim {
namespace {

// These deleters let unique_ptr release OpenSSL objects when check() throws halfway through.
struct KeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CertFree {
    void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Turns a failed OpenSSL result into an exception that names the step, such as "test PKI: signing
// failed".
void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test PKI: ") + what + " failed");
    }
}

KeyPtr makeKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// Edits the name in place: the pointer belongs to the certificate, so nothing is returned or
// freed. The first -1 takes the length from the terminator, the second appends the entry, and 0
// starts a new name component, giving O and then CN.
void setName(X509_NAME* name, const char* commonName) {
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("Velmora Test"), -1, -1,
                                     0) == 1,
          "subject name");
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                     0) == 1,
          "subject name");
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context gives the extension code both certificates: "hash" reads the subject's public
    // key and "keyid:always" reads the issuer's key identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "certificate extension");
    // X509_add_ext() stores a copy, so ext is still owned here. It is freed before the result is
    // checked, otherwise a failure would leak it.
    const int ok = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    check(ok == 1, "certificate extension");
}

// A random positive 64-bit serial keeps certificates of different runs distinct.
void setSerial(X509* cert) {
    unsigned char bytes[8];
    check(RAND_bytes(bytes, sizeof bytes) == 1, "serial number");
    // Clears the top bit, which keeps the number below 2^63.
    bytes[0] &= 0x7f;
    std::uint64_t serial = 0;
    for (unsigned char b : bytes) {
        // Joins the bytes with the first as the highest: 0x01 followed by 0x02 gives 0x0102. The
        // final "| 1" rules out a serial of zero.
        serial = (serial << 8) | b;
    }
    check(ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert), serial | 1) == 1, "serial number");
}

// A CA certificate when issuer is null (self-signed), else a server certificate for the names in
// subjectAltName (an X.509 extension value such as "IP:127.0.0.1,DNS:localhost").
CertPtr makeCert(EVP_PKEY* subjectKey, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                 const char* subjectAltName = nullptr) {
    CertPtr cert(X509_new());
    check(cert != nullptr, "certificate allocation");
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    check(X509_set_version(cert.get(), 2) == 1, "certificate version");
    setSerial(cert.get());
    // Backdated an hour so that small clock differences never make it "not yet valid".
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "validity");
    // 30 * 24 * 3600 = 2,592,000 seconds, counted from now and not from the backdated start.
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600) != nullptr, "validity");
    check(X509_set_pubkey(cert.get(), subjectKey) == 1, "public key");
    setName(X509_get_subject_name(cert.get()), commonName);
    // A CA is its own signer. Its subject must already be set at this point, because the issuer
    // name is copied from it.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1, "issuer name");

    if (issuer == nullptr) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // Hashes the public key, so it must come after X509_set_pubkey(). Server certificates rely
        // on it: "keyid:always" fails if the issuer carries no key identifier.
        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        // Needs a non-null value, so subjectAltName may be left out only for a CA.
        addExtension(cert.get(), signer, NID_subject_alt_name, subjectAltName);
        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers all the fields and extensions above.
    // X509_sign() returns the signature's length, hence "> 0" instead of "== 1". For a CA,
    // issuerKey must be the subject's own key.
    check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signing");
    return cert;
}

// The data belongs to the BIO and has no terminator, so it is copied by length while the BIO still
// exists.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string certPem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(bio != nullptr && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM encoding");
    return bioText(bio.get());
}

// The BIO reads directly from pem without copying it, so the string must stay alive until parsing
// is done. Text without a readable certificate throws.
CertPtr readCert(const std::string& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    check(bio != nullptr, "PEM decoding");
    CertPtr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    check(cert != nullptr, "PEM decoding");
    return cert;
}

KeyPtr readKey(const std::string& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    check(bio != nullptr, "PEM decoding");
    KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    check(key != nullptr, "PEM decoding");
    return key;
}

// The null cipher writes the private key unencrypted, which is why readKey() can load it without a
// passphrase.
std::string keyPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(bio != nullptr &&
              PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM encoding");
    return bioText(bio.get());
}

}  // namespace

// The CA comes first because its certificate and key are both needed to sign the server's. The CA
// key is returned as well, so that withServerName() can issue further certificates.
Pki makeTestPki() {
    KeyPtr caKey = makeKey();
    CertPtr caCert = makeCert(caKey.get(), "Velmora Test CA", nullptr, caKey.get());
    KeyPtr serverKey = makeKey();
    CertPtr serverCert = makeCert(serverKey.get(), "localhost", caCert.get(), caKey.get(),
                                  "IP:127.0.0.1,DNS:localhost");
    return Pki{certPem(caCert.get()), keyPem(caKey.get()), certPem(serverCert.get()),
               keyPem(serverKey.get())};
}

// Parses the CA back from its PEM text and signs a new key with it. The CA strings are passed on
// unchanged, so clients that trust the first Pki trust this one too.
Pki withServerName(const Pki& pki, const std::string& dnsName) {
    const CertPtr caCert = readCert(pki.caCertPem);
    const KeyPtr caKey = readKey(pki.caKeyPem);
    KeyPtr serverKey = makeKey();
    const std::string altName = "DNS:" + dnsName;
    CertPtr serverCert =
        makeCert(serverKey.get(), dnsName.c_str(), caCert.get(), caKey.get(), altName.c_str());
    return Pki{pki.caCertPem, pki.caKeyPem, certPem(serverCert.get()), keyPem(serverKey.get())};
}

bool writePem(const std::filesystem::path& path, const std::string& pem) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    out.write(pem.data(), static_cast<std::streamsize>(pem.size()));
    // Closing flushes the buffer, so a late write error shows in the state tested next. Binary
    // mode keeps the line ends as they are.
    out.close();
    return static_cast<bool>(out);
}

void configureServerContext(boost::asio::ssl::context& context, const Pki& pki) {
    // The order matters: the first certificate is taken as the server's own and the rest as its
    // chain.
    const std::string chain = pki.serverCertPem + pki.caCertPem;
    // Ruling out these versions leaves TLS 1.2 and newer.
    context.set_options(boost::asio::ssl::context::default_workarounds |
                        boost::asio::ssl::context::no_sslv2 | boost::asio::ssl::context::no_sslv3 |
                        boost::asio::ssl::context::no_tlsv1 |
                        boost::asio::ssl::context::no_tlsv1_1);
    context.use_certificate_chain(boost::asio::buffer(chain));
    // Loaded after the certificate, so OpenSSL can check that the two belong together.
    context.use_private_key(boost::asio::buffer(pki.serverKeyPem), boost::asio::ssl::context::pem);
}

// This verifies the chain only. Matching the host name is a separate setting that a client makes
// for its connection.
void configureClientContext(boost::asio::ssl::context& context, const Pki& pki) {
    context.add_certificate_authority(boost::asio::buffer(pki.caCertPem));
    context.set_verify_mode(boost::asio::ssl::verify_peer);
}

}  // namespace velmora::sim
