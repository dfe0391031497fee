#pragma once

#include <memory>
#include <string>

namespace velmora {

// Keeps the one remembered login password out of pz.ini. The windows implement it with the OS
// credential store; tests replace it with a fake.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual bool savePassword(const std::string& password) = 0;
    // Empty when nothing is stored.
    virtual std::string loadPassword() = 0;
};

// The system's own store where this layer reaches it directly: Windows' Credential Manager, one
// generic credential named "<service>/<key>" for the user who runs the program. Null elsewhere: on
// Linux the store is a desktop service (Secret Service, KWallet) that the windows reach through
// QtKeychain.
std::unique_ptr<CredentialStore> makeSystemCredentialStore(const std::string& service,
                                                           const std::string& key);

}  // namespace velmora
