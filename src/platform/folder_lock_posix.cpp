#include "platform/folder_lock.h"

#include "platform/path_text.h"
#include "platform/process_info.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmora {
namespace {

std::uint64_t readHolder(int fd) {
    char buffer[32] = {};
    const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
    std::uint64_t holder = 0;
    if (got > 0) {
        std::from_chars(buffer, buffer + got, holder);
    }
    return holder;
}

}  // namespace

FolderLock::~FolderLock() {
    ::close(static_cast<int>(handle_));  // lets go of the lock; the file stays for the next one
}

FolderLock::Result FolderLock::acquire(const std::filesystem::path& folder) {
    Result result;
    const std::filesystem::path path = folder / kFileName;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        result.problem = pathText(path) + ": " + std::strerror(errno);
        return result;
    }
    // flock, not fcntl: a lock of the open file, so a second try in the same process fails too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            result.busy = true;
            result.holder = readHolder(fd);
        } else {
            result.problem = pathText(path) + ": " + std::strerror(error);
        }
        ::close(fd);
        return result;
    }
    // Held all the same if this fails: only the id in a second program's message is missing.
    const std::string pid = std::to_string(currentProcessId());
    if (::ftruncate(fd, 0) == 0) {
        const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
        static_cast<void>(written);
    }
    result.lock.reset(new FolderLock(fd));
    return result;
}

}  // namespace velmora
