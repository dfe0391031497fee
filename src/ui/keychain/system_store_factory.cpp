#include "ui/keychain/credential_store_factory.h"

namespace velmora::ui {

// No QtKeychain here: the platform layer calls the Credential Manager itself.
std::unique_ptr<CredentialStore> makeCredentialStore(const QString& service, const QString& key) {
    return makeSystemCredentialStore(service.toStdString(), key.toStdString());
}

}  // namespace velmora::ui
