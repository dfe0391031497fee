/*
 * Adds the authorities of OpenSSL's default file to each store it is given. The first call parses
 * the file into a process-wide list that holds its own reference to each certificate; later calls
 * reuse that list. The folder is added as a lookup path each time, after the certificates.
 */
#include "platform/system_trust.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>
#include <vector>

namespace velmora {
namespace {

// OpenSSL's default file, parsed once: parsing it for every new connection would cost more than
// the handshake. The default folder is looked up lazily by OpenSSL and is cheap to add.
class DefaultFileAuthorities {
public:
    static const DefaultFileAuthorities& get() {
        static const DefaultFileAuthorities authorities;
        return authorities;
    }
    const std::vector<X509*>& certificates() const { return certificates_; }

private:
    DefaultFileAuthorities() {
        X509_STORE* loaded = X509_STORE_new();
        if (loaded == nullptr) {
            return;
        }
        X509_STORE_set_default_paths(loaded);
        STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(loaded);
        for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
            X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
            // An object that is a CRL gives null here. The extra reference keeps the certificate
            // alive once the store is freed.
            if (certificate != nullptr && X509_up_ref(certificate) == 1) {
                certificates_.push_back(certificate);
            }
        }
        X509_STORE_free(loaded);
        // A missing default file can leave errors in the thread's queue, where a later TLS call
        // could mistake them for its own.
        ERR_clear_error();
    }
    ~DefaultFileAuthorities() {
        for (X509* certificate : certificates_) {
            X509_free(certificate);
        }
    }
    DefaultFileAuthorities(const DefaultFileAuthorities&) = delete;
    DefaultFileAuthorities& operator=(const DefaultFileAuthorities&) = delete;

    std::vector<X509*> certificates_;
};

}  // namespace

void addSystemTrust(X509_STORE* store) {
    if (store == nullptr) {
        return;
    }
    for (X509* certificate : DefaultFileAuthorities::get().certificates()) {
        X509_STORE_add_cert(store, certificate);
    }
    const char* dir = std::getenv(X509_get_default_cert_dir_env());
    X509_STORE_load_path(store, dir != nullptr ? dir : X509_get_default_cert_dir());
    ERR_clear_error();
}

}  // namespace velmora
