/*
 * Judges by owner and mode bits whether a secret file may be used, and changes those bits.
 * readSecretLine opens the file once and takes its checks and its bytes from that one descriptor,
 * so the file checked is the file read even if the path changes meanwhile; firstSecretLine then
 * cuts out the line. The other functions work on the path alone.
 */
#include "platform/private_file.h"

#include "platform/path_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velmora {

bool isPrivateFile(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    return (info.st_mode & (S_IRGRP | S_IROTH)) == 0;
}

SecretLine readSecretLine(const std::filesystem::path& path) {
    // Not blocking: opening a pipe would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return {std::nullopt, errno == ENOENT || errno == ENOTDIR ? SecretFileProblem::Missing
                                                                  : SecretFileProblem::Unreadable};
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return {std::nullopt, SecretFileProblem::Unreadable};
    }
    if (!S_ISREG(info.st_mode)) {
        return {std::nullopt, SecretFileProblem::NotRegular};
    }
    if (info.st_uid != ::geteuid()) {
        return {std::nullopt, SecretFileProblem::NotOwned};
    }
    // Tested before the read bits, so a file of mode 0666 is reported as OthersMayWrite.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return {std::nullopt, SecretFileProblem::OthersMayWrite};
    }
    if ((info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        return {std::nullopt, SecretFileProblem::OthersMayRead};
    }
    std::string content;
    char buffer[1024];
    // Ends at a line break or past the limit. With 4096 bytes and no break it reads once more, so
    // that firstSecretLine can tell a full line from one too long.
    while (content.size() <= kMaxSecretLineBytes && content.find('\n') == std::string::npos) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return {std::nullopt, SecretFileProblem::Unreadable};
        }
        if (got == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return firstSecretLine(content);
}

std::string makePrivateAdvice(const std::filesystem::path& path) {
    std::string quoted = "'";
    for (const char c : pathText(path)) {
        // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
        // opens them again: a'b becomes 'a'\''b'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return "chmod 600 " + quoted + "'";
}

bool makeFilePrivate(const std::filesystem::path& path) {
    return ::chmod(path.c_str(), S_IRUSR | S_IWUSR) == 0;
}

bool makeFileShared(const std::filesystem::path& path) {
    return ::chmod(path.c_str(), S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) == 0;
}

}  // namespace velmora
