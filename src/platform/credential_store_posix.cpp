/*
 * Ignores both names and returns null, which callers must check for.
 */
#include "platform/credential_store.h"

namespace velmora {

std::unique_ptr<CredentialStore> makeSystemCredentialStore(const std::string&, const std::string&) {
    return nullptr;
}

}  // namespace velmora
