/*
 * Writes a file's access list from scratch, with an entry for the current user and, where the case
 * asks for one, a second entry for another reader. SIDs travel as byte vectors, and an empty one
 * means there is none or it could not be had. After setting the list, setFileReaders reads it back
 * through lets, which is how it tells Done from NotKept. The functions for masks, pipes, links and
 * owners do nothing and give fixed answers.
 */
#include "support/file_readers.h"

#include "platform/file_security_windows.h"

#include <vector>

// Windows has no permission bits that tell owner, group and others apart (std::filesystem's
// permissions only set the read-only attribute there): who may read a file is its access list.
namespace velmora::test {
namespace {

// The primary group of the user this process runs as; empty when it cannot be read.
std::vector<unsigned char> primaryGroupSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    // The first call has no buffer and only reports the size needed. If size stays 0, the second
    // call is skipped and the result is empty.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenPrimaryGroup, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::vector<unsigned char> sid;
    if (size > 0 && ::GetTokenInformation(token, TokenPrimaryGroup, buffer.data(), size, &size)) {
        // The group pointer leads into buffer, which goes away on return, so the SID's bytes are
        // copied out.
        const PSID group = reinterpret_cast<TOKEN_PRIMARY_GROUP*>(buffer.data())->PrimaryGroup;
        const DWORD length = ::GetLengthSid(group);
        sid.resize(length);
        ::CopySid(length, sid.data(), group);
    }
    ::CloseHandle(token);
    return sid;
}

// Whether the file's access list lets the reader do what the mask names.
bool lets(const std::filesystem::path& file, PSID reader, ACCESS_MASK mask) {
    // dacl will point into the descriptor's memory and is not freed by itself; the descriptor has
    // to live until the loop is over.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const windows::SecurityDescriptor release(descriptor);
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (::GetAce(dacl, i, &entry) &&
            static_cast<ACE_HEADER*>(entry)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            // One shared bit is enough for a match, so callers pass a mask of a single right. Only
            // allowing entries that name exactly this SID count; group membership and denying
            // entries are not weighed. The SID begins in the SidStart field and runs on past the
            // struct.
            if ((allowed->Mask & mask) != 0 && ::EqualSid(&allowed->SidStart, reader)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

ReadersSet setFileReaders(const std::filesystem::path& file, FileReaders readers) {
    std::vector<unsigned char> owner = windows::currentUserSid();
    std::vector<unsigned char> reader;
    if (readers == FileReaders::OwnerAndGroup) {
        reader = primaryGroupSid();
    } else if (readers == FileReaders::OwnerAndOthers || readers == FileReaders::OthersMayWrite) {
        SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
        // The SID for everyone, S-1-1-0, has a single sub-authority, hence the 1 here and in
        // InitializeSid.
        reader.resize(::GetSidLengthRequired(1));
        if (::InitializeSid(reader.data(), &world, 1)) {
            *::GetSidSubAuthority(reader.data(), 0) = SECURITY_WORLD_RID;
        } else {
            reader.clear();
        }
    }
    // An empty reader is right for Owner alone; in the other cases it means the SID could not be
    // made.
    if (owner.empty() || (readers != FileReaders::Owner && reader.empty())) {
        return ReadersSet::Failed;
    }
    const bool writer = readers == FileReaders::OthersMayWrite;
    const ACCESS_MASK access = writer ? FILE_GENERIC_WRITE : FILE_GENERIC_READ;
    // Slightly more than needed, as each ACE struct already holds the first 4 bytes of its SID.
    // With an owner SID of 28 bytes and a reader SID of 12, this gives 8 + 24 + 28 + 12 = 72,
    // where 64 would do.
    const DWORD size = sizeof(ACL) + 2 * sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(owner.data()) +
                       (reader.empty() ? 0 : ::GetLengthSid(reader.data()));
    std::vector<unsigned char> acl(size);
    const PACL list = reinterpret_cast<PACL>(acl.data());
    // The descriptor only points at the list, so acl must outlive the setFileAccess call. The
    // chain below stops at the first step that fails.
    SECURITY_DESCRIPTOR descriptor{};
    // Protected, as the program's own private files are: nothing inherited from the folder.
    const bool set =
        ::InitializeAcl(list, size, ACL_REVISION) &&
        ::AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, owner.data()) &&
        (reader.empty() || ::AddAccessAllowedAce(list, ACL_REVISION, access, reader.data())) &&
        ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
        ::SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) &&
        ::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) &&
        windows::setFileAccess(file.c_str(), &descriptor);
    if (!set) {
        return ReadersSet::Failed;
    }
    // Asks for the data right alone: the generic read and write masks share some bits, so with a
    // whole mask lets could take one kind of access for the other.
    return reader.empty() || lets(file, reader.data(), writer ? FILE_WRITE_DATA : FILE_READ_DATA)
               ? ReadersSet::Done
               : ReadersSet::NotKept;
}

std::optional<unsigned> permissionBits(const std::filesystem::path&) {
    return std::nullopt;
}

OpenCreationMask::OpenCreationMask() = default;

OpenCreationMask::~OpenCreationMask() = default;

bool makeNamedPipe(const std::filesystem::path&) {
    return false;
}

bool makeSymbolicLink(const std::filesystem::path&, const std::filesystem::path&) {
    return false;
}

CreationMask::CreationMask(unsigned) {}

CreationMask::~CreationMask() = default;

bool CreationMask::supported() {
    return false;
}

bool giveToAnotherUser(const std::filesystem::path&) {
    return false;
}

}  // namespace velmora::test
