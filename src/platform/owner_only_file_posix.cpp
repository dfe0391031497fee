#include "platform/owner_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velmora {

bool narrowToOwner(const std::filesystem::path& path) {
    // Not blocking (a pipe in its place), not following a link to someone else's file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT;
    }
    struct stat info {};
    bool done = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (done && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        done = ::fchmod(fd, info.st_mode & S_IRWXU) == 0;
    }
    ::close(fd);
    return done;
}

bool makeOwnerOnlyFile(const std::filesystem::path& path) {
    // The mode is given at the creation, so no other user ever sees the file open to them.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno == EEXIST && narrowToOwner(path);
}

}  // namespace velmora
