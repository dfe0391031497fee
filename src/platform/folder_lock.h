#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace velmora {

// One program per program folder: two would write the same pz.ini and bet log. The lock is the
// system's own lock on the file "velmora.lock" in the folder, held while this object lives; the
// system lets go of it when the process ends in any way, so the file a killed process leaves
// behind blocks nobody. The file holds the holder's process id, for the message. The file is
// never followed through a symbolic link, and only a regular file of its own (no other name for
// it, such as a hard link to the bet log) is ever cut and rewritten.
class FolderLock {
public:
    static constexpr const char* kFileName = "velmora.lock";

    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    struct Result {
        std::unique_ptr<FolderLock> lock;  // held; null when busy or unusable
        bool busy = false;                 // another process holds it
        std::uint64_t holder = 0;          // its process id when busy (0: not known)
        // The lock file is a symbolic link, a folder, a device or another name of some other file:
        // it is left exactly as it is, and no program may run on the folder until it is removed.
        bool notOwnFile = false;
        std::filesystem::path file;  // the lock file's path
        std::string problem;         // why the lock file is unusable, in words
    };
    static Result acquire(const std::filesystem::path& folder);

private:
    explicit FolderLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;  // the open lock file: a descriptor, or a HANDLE on Windows
};

// What a second program on the folder tells the person: "该目录已有程序在运行". The holder's
// process id means nothing to the person; it goes to the diagnostic log (logBusyFolder).
std::string busyFolderText();

// One line in the diagnostic log of logFolder (the folder's Log): which process holds the folder
// and which one was refused. For a program that stops before its own log is open.
void logBusyFolder(const std::filesystem::path& logFolder, std::uint64_t holder);

// What a program tells the person when the lock file is not a file of its own (notOwnFile).
std::string notOwnLockText(const std::filesystem::path& file);

}  // namespace velmora
