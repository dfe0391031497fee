#pragma once

#include <filesystem>
#include <optional>

// Who may read a file, set the way each system says it, for tests of the checks that refuse a
// secret others can read. Each system has its own side beside this file (file_readers_posix.cpp,
// file_readers_windows.cpp).
namespace velmora::test {

enum class FileReaders {
    Owner,           // chmod 600; on Windows an access list naming only the owner
    OwnerAndGroup,   // chmod 640; on Windows the owner's primary group may read too
    OwnerAndOthers,  // chmod 604; on Windows everyone may read
    OthersMayWrite,  // chmod 602; on Windows everyone may write (but not read)
};

enum class ReadersSet {
    Done,
    // The system took the change but keeps no such reader: under Wine an access list is kept as
    // Unix permission bits, which hold the owner and everyone but no group. The test must say so
    // and leave that case out.
    NotKept,
    Failed,
};

// The owner may always read and write the file.
ReadersSet setFileReaders(const std::filesystem::path& file, FileReaders readers);

// A file's or folder's permission bits as the program set them (0600, 0700), where the system
// keeps such bits for the program to set (POSIX); nothing on Windows, where new files take their
// folder's access list.
std::optional<unsigned> permissionBits(const std::filesystem::path& path);

// While it lives, new files are created readable by everyone unless their creator says
// otherwise (umask 022), as on most systems by default; nothing on Windows, which has no such mask.
class OpenCreationMask {
public:
    OpenCreationMask();
    ~OpenCreationMask();
    OpenCreationMask(const OpenCreationMask&) = delete;
    OpenCreationMask& operator=(const OpenCreationMask&) = delete;

private:
    unsigned previous_ = 0;
};

// A named pipe at path; false where the system has none in the file system (Windows).
bool makeNamedPipe(const std::filesystem::path& path);

// A symbolic link at link naming target; false where the tests make none (Windows, where a link
// needs a privilege and Wine keeps it as a link of the Unix below).
bool makeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link);

// The process's file-creation mask set to the given bits while it exists (umask 0: nothing
// narrows what the program asks for). supported() is false where the system has no such mask
// (Windows): the test must then say so and skip.
class CreationMask {
public:
    explicit CreationMask(unsigned bits);
    ~CreationMask();
    CreationMask(const CreationMask&) = delete;
    CreationMask& operator=(const CreationMask&) = delete;

    static bool supported();

private:
    unsigned saved_ = 0;
};

// Makes another user the file's owner; false where this process may not (it is not root, or the
// system is Windows).
bool giveToAnotherUser(const std::filesystem::path& path);

}  // namespace velmora::test
