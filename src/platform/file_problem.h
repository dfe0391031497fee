#pragma once

#include <filesystem>
#include <string>

// Why a file could not be read or written, told after the fact from what the file system shows
// (the failed call's own error is gone by then, and differs between systems).
namespace velmora {

enum class FileProblem {
    FolderMissing,  // the folder that should hold it does not exist
    IsFolder,       // a folder stands where the file should be
    DiskFull,       // the disk has (almost) no room left
    NotAllowed,     // no permission, or a read-only folder or disk
};

// The likely cause of a failed write to the file at path.
FileProblem writeProblem(const std::filesystem::path& path);

// The likely cause of a failed read of the file at path (it exists).
FileProblem readProblem(const std::filesystem::path& path);

// The cause in words for the person, Chinese as the program's other messages.
std::string problemText(FileProblem problem);

}  // namespace velmora
