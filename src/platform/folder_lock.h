#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace velmora {

// One program per program folder: two would write the same pz.ini and bet log. The lock is the
// system's own lock on the file "velmora.lock" in the folder, held while this object lives; the
// system lets go of it when the process ends in any way, so the file a killed process leaves
// behind blocks nobody. The file holds the holder's process id, for the message.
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
        std::string problem;               // why the lock file is unusable, in words
    };
    static Result acquire(const std::filesystem::path& folder);

private:
    explicit FolderLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;  // the open lock file: a descriptor, or a HANDLE on Windows
};

// What a second program on the folder tells the person: "该目录已有程序在运行（进程 1234）".
std::string busyFolderText(std::uint64_t holder);

}  // namespace velmora
