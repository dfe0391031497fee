/*
 * Judges a file by the owner and access list in its security descriptor, and replaces that list to
 * make the file private or shared. isPrivateFile asks by path whether others may read.
 * readSecretLine opens the file first, checks owner, writing and reading on that handle, and only
 * then reads, so the file checked is the file read. Both rest on othersAllowed; the two make
 * functions differ just in the flag they give setAcl.
 */
#include "platform/private_file.h"

#include "platform/file_security_windows.h"
#include "platform/path_text.h"

// A file is private when its access list lets no one but its owner, the system and the
// administrators read it.
namespace velmora {
namespace {

// Creator Owner counts too: it is a placeholder that Windows replaces with the creator's own SID
// when an entry is inherited. A null owner only skips the first comparison.
bool isTrustedReader(PSID sid, PSID owner) {
    if (owner != nullptr && ::EqualSid(sid, owner)) {
        return true;
    }
    return ::IsWellKnownSid(sid, WinLocalSystemSid) ||
           ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           ::IsWellKnownSid(sid, WinCreatorOwnerSid);
}

// The descriptor points into acl instead of copying it, so acl must live until setFileAccess
// returns. The chain stops at the first failing step, so the file is not touched unless the whole
// descriptor was built.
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

// The generic rights are listed beside the specific one because an entry's mask may hold them
// unmapped.
constexpr ACCESS_MASK kReads = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
// WRITE_DAC and WRITE_OWNER count as writing because their holder could grant himself the rest.
constexpr ACCESS_MASK kWrites = FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL |
                                WRITE_DAC | WRITE_OWNER | DELETE;

// Whether the access list lets anyone but the owner, the system and the administrators do any of
// what the mask names. No access list lets everyone do everything.
bool othersAllowed(PACL dacl, PSID owner, ACCESS_MASK mask) {
    if (dacl == nullptr) {
        return true;
    }
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        // An entry that cannot be fetched counts as access for others, so the doubt ends in a
        // refusal.
        if (!::GetAce(dacl, i, &entry)) {
            return true;
        }
        const auto* header = static_cast<ACE_HEADER*>(entry);
        // Inherit-only entries apply to children, not to this object. Deny entries are skipped,
        // not subtracted: a right both allowed and denied to a group still counts as allowed.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
            continue;
        }
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        // SidStart is only the first DWORD of the SID, which runs on past the end of the struct.
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if ((allowed->Mask & mask) != 0 && !isTrustedReader(sid, owner)) {
            return true;
        }
    }
    return false;
}

// The user running the program, or the administrators it may create files as.
bool ownedByUs(PSID owner) {
    if (owner == nullptr) {
        return false;
    }
    // An empty SID must not reach EqualSid; without one, only the administrators' ownership is
    // accepted.
    std::vector<unsigned char> user = windows::currentUserSid();
    return (!user.empty() && ::EqualSid(owner, user.data())) ||
           ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
}

}  // namespace

bool isPrivateFile(const std::filesystem::path& path) {
    std::error_code error;
    // With the error code a failed query gives false instead of throwing.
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
    // owner and dacl point into this descriptor's memory, so it is held until othersAllowed has
    // returned.
    const windows::SecurityDescriptor release(descriptor);
    return !othersAllowed(dacl, owner, kReads);
}

SecretLine readSecretLine(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        return {std::nullopt, SecretFileProblem::Missing};
    }
    if (std::filesystem::is_directory(path, error)) {
        return {std::nullopt, SecretFileProblem::NotRegular};
    }
    // READ_CONTROL is the right GetSecurityInfo needs on the handle. Sharing only reads keeps
    // others from opening the file to write or delete it meanwhile; if someone already has it open
    // for writing, this call fails and the result is Unreadable.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {std::nullopt, SecretFileProblem::Unreadable};
    }
    struct Closer {
        HANDLE handle;
        ~Closer() { ::CloseHandle(handle); }
    } closer{file};
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        return {std::nullopt, SecretFileProblem::NotRegular};
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(file, SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                          &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return {std::nullopt, SecretFileProblem::Unreadable};
    }
    const windows::SecurityDescriptor release(descriptor);
    // The owner comes first: othersAllowed trusts whoever owns the file, so its answers would mean
    // little for a stranger's file.
    if (!ownedByUs(owner)) {
        return {std::nullopt, SecretFileProblem::NotOwned};
    }
    if (othersAllowed(dacl, owner, kWrites)) {
        return {std::nullopt, SecretFileProblem::OthersMayWrite};
    }
    if (othersAllowed(dacl, owner, kReads)) {
        return {std::nullopt, SecretFileProblem::OthersMayRead};
    }
    std::string content;
    char buffer[1024];
    // Goes on while there is no break and at most 4096 bytes, so a longer line arrives with at
    // least 4097 and firstSecretLine reports TooLong.
    while (content.size() <= kMaxSecretLineBytes && content.find('\n') == std::string::npos) {
        DWORD got = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            return {std::nullopt, SecretFileProblem::Unreadable};
        }
        if (got == 0) {
            break;
        }
        content.append(buffer, got);
    }
    return firstSecretLine(content);
}

// Inherited entries go (they let the Users group read), and the user alone gets full control.
std::string makePrivateAdvice(const std::filesystem::path& path) {
    // Windows file names cannot hold a double quote, so none needs escaping here.
    return "icacls \"" + pathText(path) + "\" /inheritance:r /grant:r \"%USERNAME%\":F";
}

bool makeFilePrivate(const std::filesystem::path& path) {
    return setAcl(path, false);
}

bool makeFileShared(const std::filesystem::path& path) {
    return setAcl(path, true);
}

}  // namespace velmora
