#include "platform/private_file.h"

#include "platform/path_text.h"

#include <sys/stat.h>

namespace velmora {

bool isPrivateFile(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    return (info.st_mode & (S_IRGRP | S_IROTH)) == 0;
}

std::string makePrivateAdvice(const std::filesystem::path& path) {
    std::string quoted = "'";
    for (const char c : pathText(path)) {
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
