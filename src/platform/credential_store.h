#pragma once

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

}  // namespace velmora
