#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <random>
#include <system_error>

namespace velmora {
namespace {

// Closes the descriptor it holds, once.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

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

std::filesystem::path temporaryPathBeside(const std::filesystem::path& path) {
    static std::mutex randomMutex;
    static std::mt19937_64 random{std::random_device{}()};
    std::uint64_t suffix = 0;
    {
        std::lock_guard lock(randomMutex);
        suffix = random();
    }
    std::filesystem::path temporary = path;
    temporary += ".tmp-" + std::to_string(suffix);
    return temporary;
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
        const std::filesystem::path temporary = temporaryPathBeside(path);
        // The new file gets the old one's permissions. Until they are set it is private, so that
        // a private file's new content is never readable by others, not even for a moment.
        struct stat old {};
        const bool hadOld = ::stat(path.c_str(), &old) == 0;
        // O_EXCL: never write through something already lying at the temporary name.
        Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                               hadOld ? 0600 : 0666));
        if (!file.valid()) {
            return false;
        }
        if (hadOld) {
            // Failing to copy the permissions is not worth losing the write.
            (void)::fchmod(file.get(), old.st_mode & 07777);
        }
        bool ok = writeAll(file.get(), content);
        ok = ok && ::fsync(file.get()) == 0;
        ok = file.close() && ok;
        ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
        if (!ok) {
            ::unlink(temporary.c_str());
            return false;
        }
        syncFolderOf(path);
        return true;
    }

    bool appendFile(const std::filesystem::path& path, std::string_view bytes) override {
        // O_APPEND: every write goes to the current end, never over earlier lines.
        Descriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
        if (!file.valid()) {
            return false;
        }
        const bool written = writeAll(file.get(), bytes);
        return file.close() && written;
    }

    bool createDirectories(const std::filesystem::path& path) override {
        std::error_code error;
        std::filesystem::create_directories(path, error);
        return std::filesystem::is_directory(path, error);
    }
};

}  // namespace

FileSystem& realFileSystem() {
    static PosixFileSystem files;
    return files;
}

}  // namespace velmora
