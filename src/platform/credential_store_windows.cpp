#include "platform/credential_store.h"
#include "platform/wide_text_windows.h"

#include <wincred.h>

#include <utility>
#include <vector>

namespace velmora {
namespace {

// A generic credential of the user's own, kept by Windows (encrypted with the user's logon) and
// shown in the Credential Manager's "Windows Credentials". The password is its blob, in UTF-8.
class CredentialManagerStore final : public CredentialStore {
public:
    explicit CredentialManagerStore(std::wstring target) : target_(std::move(target)) {}

    bool savePassword(const std::string& password) override {
        if (password.empty()) {
            // Nothing to remember: the old password must not come back at the next start.
            return ::CredDeleteW(target_.c_str(), CRED_TYPE_GENERIC, 0) != FALSE ||
                   ::GetLastError() == ERROR_NOT_FOUND;
        }
        std::vector<BYTE> blob(password.begin(), password.end());
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = target_.data();
        credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
        credential.CredentialBlob = blob.data();
        // This machine only: a roaming profile would carry it to others.
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        std::wstring user = L"Velmora Client";
        credential.UserName = user.data();
        const bool written = ::CredWriteW(&credential, 0) != FALSE;
        ::SecureZeroMemory(blob.data(), blob.size());
        return written;
    }

    std::string loadPassword() override {
        PCREDENTIALW credential = nullptr;
        if (::CredReadW(target_.c_str(), CRED_TYPE_GENERIC, 0, &credential) == FALSE) {
            return {};
        }
        const auto* bytes = reinterpret_cast<const char*>(credential->CredentialBlob);
        std::string password(bytes, bytes + credential->CredentialBlobSize);
        ::CredFree(credential);
        return password;
    }

private:
    std::wstring target_;
};

}  // namespace

std::unique_ptr<CredentialStore> makeSystemCredentialStore(const std::string& service,
                                                           const std::string& key) {
    return std::make_unique<CredentialManagerStore>(windows::widen(service + "/" + key));
}

}  // namespace velmora
