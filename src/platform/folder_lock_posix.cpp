#include "platform/folder_lock.h"

#include "platform/path_text.h"
#include "platform/process_info.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
    result.file = path;
    // O_NOFOLLOW: a symbolic link in the lock's place is refused, not followed to what it names
    // (it could name the bet log, which the pid below would replace). O_NONBLOCK: a pipe put there
    // never holds the start.
    const int fd = ::open(path.c_str(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP || error == EISDIR) {
            result.notOwnFile = true;
        }
        result.problem = pathText(path) + ": " + std::strerror(error);
        return result;
    }
    // Only a regular file with no other name is the lock's own: a second hard link may be the bet
    // log's.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
        result.notOwnFile = true;
        result.problem = pathText(path) + ": not a regular file of its own";
        ::close(fd);
        return result;
    }
    if ((info.st_mode & 077) != 0) {
        // Left wider by someone else; it is ours, so it is narrowed as the other files are.
        (void)::fchmod(fd, 0600);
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
