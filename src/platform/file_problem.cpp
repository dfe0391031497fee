#include "platform/file_problem.h"

#include <cstdint>
#include <system_error>

namespace velmora {
namespace {

// Less than this is a full disk for our purpose: a line of the bet log does not fit in what a
// file system keeps back.
constexpr std::uintmax_t kNearlyFullBytes = 64 * 1024;

}  // namespace

FileProblem writeProblem(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return FileProblem::IsFolder;
    }
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    if (!std::filesystem::is_directory(folder, error)) {
        return FileProblem::FolderMissing;
    }
    const std::filesystem::space_info space = std::filesystem::space(folder, error);
    if (!error && space.available < kNearlyFullBytes) {
        return FileProblem::DiskFull;
    }
    return FileProblem::NotAllowed;
}

FileProblem readProblem(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return FileProblem::IsFolder;
    }
    return FileProblem::NotAllowed;
}

std::string problemText(FileProblem problem) {
    switch (problem) {
        case FileProblem::FolderMissing:
            return "所在文件夹不存在";
        case FileProblem::IsFolder:
            return "该位置是一个文件夹";
        case FileProblem::DiskFull:
            return "磁盘已满";
        case FileProblem::NotAllowed:
            break;
    }
    return "没有权限，或文件夹、磁盘是只读的";
}

}  // namespace velmora
