#pragma once

#include <openssl/ossl_typ.h>

namespace velmora {

// Adds the certificate authorities the operating system trusts to an OpenSSL store: OpenSSL's
// default file and folder on Linux, the "ROOT" certificate store on Windows (where OpenSSL loads no
// system trust by itself). The system's certificates are read once per process; adding them to a
// new store is cheap. Certificates that cannot be read are left out.
void addSystemTrust(X509_STORE* store);

}  // namespace velmora
