#include "platform/private_file.h"

#include "platform/file_security_windows.h"
#include "platform/path_text.h"

// A file is private when its access list lets no one but its owner, the system and the
// administrators read it.
namespace velmora {
namespace {

bool isTrustedReader(PSID sid, PSID owner) {
    if (owner != nullptr && ::EqualSid(sid, owner)) {
        return true;
    }
    return ::IsWellKnownSid(sid, WinLocalSystemSid) ||
           ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           ::IsWellKnownSid(sid, WinCreatorOwnerSid);
}

bool setAcl(const std::filesystem::path& path, bool everyoneReads) {
    std::vector<unsigned char> acl = windows::fileAcl(everyoneReads);
    SECURITY_DESCRIPTOR descriptor{};
    // Protected: nothing inherited from the folder is added back.
    return !acl.empty() &&
           ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           ::SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(acl.data()),
                                       FALSE) &&
           ::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) &&
           windows::setFileAccess(path.c_str(), &descriptor);
}

}  // namespace

bool isPrivateFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const windows::SecurityDescriptor release(descriptor);
    if (dacl == nullptr) {
        return false;  // no access list: everyone may do everything
    }
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(dacl, i, &entry)) {
            return false;
        }
        const auto* header = static_cast<ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
            continue;
        }
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        const ACCESS_MASK reads = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if ((allowed->Mask & reads) != 0 && !isTrustedReader(sid, owner)) {
            return false;
        }
    }
    return true;
}

// Inherited entries go (they let the Users group read), and the user alone gets full control.
std::string makePrivateAdvice(const std::filesystem::path& path) {
    return "icacls \"" + pathText(path) + "\" /inheritance:r /grant:r \"%USERNAME%\":F";
}

bool makeFilePrivate(const std::filesystem::path& path) {
    return setAcl(path, false);
}

bool makeFileShared(const std::filesystem::path& path) {
    return setAcl(path, true);
}

}  // namespace velmora
