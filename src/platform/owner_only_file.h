#pragma once

#include <filesystem>

// A file that another library opens by its name (the bet history's SQLite file and the -wal and
// -shm files SQLite makes beside it), kept its owner's alone: made so before that library opens
// it, and narrowed when an earlier run left it wider.
namespace velmora {

// Creates the file empty with mode 0600 when it is not there (never through a symbolic link), or
// takes the group's and the others' rights from it when it is; false when neither could be done.
// On Windows the file's access follows its folder's: true, nothing done.
bool makeOwnerOnlyFile(const std::filesystem::path& path);

// Takes the group's and the others' rights from the file when it is there (not through a
// symbolic link); true when it is not there or it was done. On Windows: true, nothing done.
bool narrowToOwner(const std::filesystem::path& path);

}  // namespace velmora
