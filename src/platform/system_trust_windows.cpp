// wincrypt.h defines names that OpenSSL uses (X509_NAME and others); OpenSSL's headers take them
// back only when they come after it.
#include <windows.h>

#include <wincrypt.h>

#include "platform/system_trust.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <vector>

namespace velmora {
namespace {

// The certificates of the system's "ROOT" store (the authorities Windows trusts, with the ones the
// user or the domain added), parsed once for the process.
class RootStoreAuthorities {
public:
    static const RootStoreAuthorities& get() {
        static const RootStoreAuthorities authorities;
        return authorities;
    }
    const std::vector<X509*>& certificates() const { return certificates_; }

private:
    RootStoreAuthorities() {
        HCERTSTORE store = ::CertOpenSystemStoreW(0, L"ROOT");
        if (store == nullptr) {
            return;
        }
        const CERT_CONTEXT* context = nullptr;
        while ((context = ::CertEnumCertificatesInStore(store, context)) != nullptr) {
            const unsigned char* der = context->pbCertEncoded;
            X509* certificate = d2i_X509(nullptr, &der, static_cast<long>(context->cbCertEncoded));
            if (certificate != nullptr) {
                certificates_.push_back(certificate);
            }
        }
        ::CertCloseStore(store, 0);
        ERR_clear_error();
    }
    ~RootStoreAuthorities() {
        for (X509* certificate : certificates_) {
            X509_free(certificate);
        }
    }
    RootStoreAuthorities(const RootStoreAuthorities&) = delete;
    RootStoreAuthorities& operator=(const RootStoreAuthorities&) = delete;

    std::vector<X509*> certificates_;
};

}  // namespace

void addSystemTrust(X509_STORE* store) {
    if (store == nullptr) {
        return;
    }
    for (X509* certificate : RootStoreAuthorities::get().certificates()) {
        X509_STORE_add_cert(store, certificate);
    }
    ERR_clear_error();
}

}  // namespace velmora
