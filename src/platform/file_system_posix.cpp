#include "platform/file_system.h"

#include "platform/temporary_name.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

namespace velmora {
namespace {

// Closes the descriptor it holds, once.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }
    // True when the descriptor was closed without error (a late write error shows up here).
    bool close() {
        if (fd_ < 0) {
            return true;
        }
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the name still leads to the open file.
bool stillNamed(int fd, const std::filesystem::path& name) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(name.c_str(), &named) == 0 && sameFile(open, named);
}

// Makes a finished rename durable too; a failure here loses nothing that was not already at risk.
void syncFolderOf(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) {
        ::fsync(dir.get());
    }
}

// A new temporary file beside path ("<name>.tmp-<n>", O_EXCL: never written through something
// already lying there), locked for as long as it is open: the lock tells removeStaleTemporaries
// that its writer is alive. A clean-up may have taken the file between its creation and the lock;
// the name is checked once the lock is held, and a new one tried.
Descriptor createTemporary(const std::filesystem::path& path, mode_t mode,
                           std::filesystem::path& temporary) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        temporary = temporaryPathBeside(path);
        Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (!file.valid()) {
            if (errno == EEXIST) {
                continue;  // a leftover of that very name: draw another
            }
            break;
        }
        if (::flock(file.get(), LOCK_EX) != 0) {
            ::unlink(temporary.c_str());
            break;
        }
        if (stillNamed(file.get(), temporary)) {
            return file;
        }
    }
    return Descriptor(-1);
}

class PosixFileSystem : public FileSystem {
public:
    ReadStatus read(const std::filesystem::path& path, std::string& content) override {
        Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file.valid()) {
            return errno == ENOENT || errno == ENOTDIR ? ReadStatus::Missing : ReadStatus::Failed;
        }
        content.clear();
        struct stat info {};
        if (::fstat(file.get(), &info) == 0 && info.st_size > 0) {
            content.reserve(static_cast<std::size_t>(info.st_size));
        }
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
            if (got == 0) {
                return ReadStatus::Ok;
            }
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return ReadStatus::Failed;  // a folder, or an I/O error
            }
            content.append(buffer, static_cast<std::size_t>(got));
        }
    }

    bool replaceFile(const std::filesystem::path& path, std::string_view content) override {
        // The new file gets the old one's permissions. Until they are set it is private, so that
        // a private file's new content is never readable by others, not even for a moment.
        struct stat old {};
        const bool hadOld = ::stat(path.c_str(), &old) == 0;
        std::filesystem::path temporary;
        Descriptor file = createTemporary(path, 0600, temporary);
        if (!file.valid()) {
            return false;
        }
        if (hadOld) {
            // Failing to copy the permissions is not worth losing the write.
            (void)::fchmod(file.get(), old.st_mode & 07777);
        }
        // Renamed while still open and locked, so that no clean-up takes it away meanwhile; the
        // flush before has already reported any late write error.
        bool ok = writeAll(file.get(), content);
        ok = ok && ::fsync(file.get()) == 0;
        ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
        if (!ok) {
            ::unlink(temporary.c_str());
            return false;
        }
        file.close();
        syncFolderOf(path);
        return true;
    }

    StaleTemporaries removeStaleTemporaries(const std::filesystem::path& path) override {
        StaleTemporaries found;
        std::filesystem::path folder = path.parent_path();
        if (folder.empty()) {
            folder = ".";
        }
        const std::filesystem::path fileName = path.filename();
        std::error_code error;
        for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::filesystem::path& candidate = entry->path();
            if (!isTemporaryOf(candidate.filename(), fileName)) {
                continue;
            }
            Descriptor file(::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            // A writer holds its temporary's lock until the rename: a lock we get is a dead
            // writer's, and the name is checked again so that only that very file goes.
            if (!file.valid() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 ||
                !stillNamed(file.get(), candidate)) {
                continue;
            }
            if (::unlink(candidate.c_str()) == 0) {
                ++found.removed;
            } else {
                ++found.kept;
            }
        }
        return found;
    }

    bool appendFile(const std::filesystem::path& path, std::string_view bytes,
                    bool toDisk) override {
        // O_APPEND: every write goes to the current end, never over earlier lines.
        Descriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
        if (!file.valid()) {
            return false;
        }
        // Another copy of the program appending to the same file waits, so the end found here is
        // still the end if a failed write has to be cut off again.
        (void)::flock(file.get(), LOCK_EX);
        struct stat before {};
        if (::fstat(file.get(), &before) != 0) {
            return false;
        }
        if ((before.st_mode & 077) != 0 && before.st_uid == ::geteuid()) {
            // A log of ours left readable by others (an older version, a copy) is narrowed before
            // another record goes in; failing that is no reason to lose the line.
            (void)::fchmod(file.get(), before.st_mode & 07700);
        }
        // A full disk takes what fits and refuses the rest; the flush makes a late refusal (a
        // network disk's) show up here, while the part can still be cut off.
        const bool written = writeAll(file.get(), bytes) && (!toDisk || ::fsync(file.get()) == 0);
        if (!written) {
            (void)::ftruncate(file.get(), before.st_size);
            return false;
        }
        return file.close();
    }

    bool createDirectories(const std::filesystem::path& path) override {
        // Parents first; only what is made here gets the private mode.
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            return true;
        }
        const std::filesystem::path parent = path.parent_path();
        if (!parent.empty() && parent != path && !createDirectories(parent)) {
            return false;
        }
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        return std::filesystem::is_directory(path, error);
    }
};

}  // namespace

FileSystem& realFileSystem() {
    static PosixFileSystem files;
    return files;
}

}  // namespace velmora
