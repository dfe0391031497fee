/*
 * Builds the QtKeychain store for the given service and key, with that class's default time limit.
 */
#include "ui/keychain/credential_store_factory.h"
#include "ui/keychain/keychain_credential_store.h"

namespace velmora::ui {

std::unique_ptr<CredentialStore> makeCredentialStore(const QString& service, const QString& key) {
    return std::make_unique<KeychainCredentialStore>(service, key);
}

}  // namespace velmora::ui
