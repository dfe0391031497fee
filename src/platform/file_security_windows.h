#pragma once

#include <windows.h>

#include <aclapi.h>

#include <memory>
#include <vector>

// Access lists of files, for the Windows sides of the file layer: what "only the owner may read
// this file" means there.
namespace velmora::windows {

// The SID of the user this process runs as; empty when it cannot be read.
inline std::vector<unsigned char> currentUserSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::vector<unsigned char> sid;
    if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        const DWORD length = ::GetLengthSid(user);
        sid.resize(length);
        ::CopySid(length, sid.data(), user);
    }
    ::CloseHandle(token);
    return sid;
}

// An access list that gives the current user full access and, when everyoneReads, lets every user
// read; nothing else. Empty when it cannot be built.
inline std::vector<unsigned char> fileAcl(bool everyoneReads) {
    std::vector<unsigned char> user = currentUserSid();
    if (user.empty()) {
        return {};
    }
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0,
                                    &everyone)) {
        return {};
    }
    const DWORD size = sizeof(ACL) + 2 * sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(user.data()) +
                       ::GetLengthSid(everyone);
    std::vector<unsigned char> acl(size);
    PACL list = reinterpret_cast<PACL>(acl.data());
    bool ok = ::InitializeAcl(list, size, ACL_REVISION) &&
              ::AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, user.data());
    if (ok && everyoneReads) {
        ok = ::AddAccessAllowedAce(list, ACL_REVISION, FILE_GENERIC_READ, everyone);
    }
    ::FreeSid(everyone);
    return ok ? acl : std::vector<unsigned char>{};
}

// A file's security descriptor with only its access list (self-relative, as GetFileSecurityW gives
// it, the protection from inherited entries included); empty when it cannot be read.
inline std::vector<unsigned char> fileAccess(const wchar_t* path) {
    DWORD size = 0;
    ::GetFileSecurityW(path, DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<unsigned char> descriptor(size);
    if (size == 0 ||
        !::GetFileSecurityW(path, DACL_SECURITY_INFORMATION, descriptor.data(), size, &size)) {
        return {};
    }
    return descriptor;
}

// Gives a file the access list of a descriptor (SetFileSecurityW: the call Wine honours as
// Windows does).
inline bool setFileAccess(const wchar_t* path, void* descriptor) {
    return ::SetFileSecurityW(path, DACL_SECURITY_INFORMATION, descriptor) != FALSE;
}

// Frees what GetNamedSecurityInfoW hands out.
struct LocalFreer {
    void operator()(void* memory) const { ::LocalFree(memory); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalFreer>;

}  // namespace velmora::windows
