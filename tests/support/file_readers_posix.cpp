/*
 * Sets and reads permission bits, masks, links, pipes and owners through std::filesystem and POSIX
 * calls, reporting failure by return value. The two mask classes swap the mask in their
 * constructor and put the old one back in their destructor. That mask belongs to the whole
 * process, so nested guards must end in reverse order.
 */
#include "support/file_readers.h"

#include <sys/stat.h>
#include <unistd.h>

namespace velmora::test {

ReadersSet setFileReaders(const std::filesystem::path& file, FileReaders readers) {
    namespace fs = std::filesystem;
    fs::perms permissions = fs::perms::owner_read | fs::perms::owner_write;
    if (readers == FileReaders::OwnerAndGroup) {
        permissions |= fs::perms::group_read;
    } else if (readers == FileReaders::OwnerAndOthers) {
        permissions |= fs::perms::others_read;
    } else if (readers == FileReaders::OthersMayWrite) {
        permissions |= fs::perms::others_write;
    }
    std::error_code error;
    // The default option replaces the old bits, so readers allowed by an earlier call are gone.
    fs::permissions(file, permissions, error);
    return error ? ReadersSet::Failed : ReadersSet::Done;
}

std::optional<unsigned> permissionBits(const std::filesystem::path& path) {
    std::error_code error;
    // Follows a symbolic link, so the bits are those of its target.
    const auto status = std::filesystem::status(path, error);
    if (error) {
        return std::nullopt;
    }
    return static_cast<unsigned>(status.permissions() & std::filesystem::perms::mask);
}

// umask returns the mask it replaces, so one call both sets and saves.
OpenCreationMask::OpenCreationMask() : previous_(::umask(022)) {}

OpenCreationMask::~OpenCreationMask() {
    ::umask(static_cast<mode_t>(previous_));
}

bool makeNamedPipe(const std::filesystem::path& path) {
    // The process's mask can still narrow these bits.
    return ::mkfifo(path.c_str(), 0600) == 0;
}

bool makeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link) {
    return ::symlink(target.c_str(), link.c_str()) == 0;
}

CreationMask::CreationMask(unsigned bits) : saved_(::umask(static_cast<mode_t>(bits))) {}

CreationMask::~CreationMask() {
    ::umask(static_cast<mode_t>(saved_));
}

bool CreationMask::supported() {
    return true;
}

bool giveToAnotherUser(const std::filesystem::path& path) {
    constexpr uid_t kNobody = 65534;
    return ::geteuid() == 0 && ::chown(path.c_str(), kNobody, kNobody) == 0;
}

}  // namespace velmora::test
