#pragma once

#include <filesystem>

// Who may read a file, set the way each system says it, for tests of the checks that refuse a
// secret others can read. Each system has its own side beside this file (file_readers_posix.cpp,
// file_readers_windows.cpp).
namespace velmora::test {

enum class FileReaders {
    Owner,           // chmod 600; on Windows an access list naming only the owner
    OwnerAndGroup,   // chmod 640; on Windows the owner's primary group may read too
    OwnerAndOthers,  // chmod 604; on Windows everyone may read
};

enum class ReadersSet {
    Done,
    // The system took the change but keeps no such reader: under Wine an access list is kept as
    // Unix permission bits, which hold the owner and everyone but no group. The test must say so
    // and leave that case out.
    NotKept,
    Failed,
};

// The owner may always read and write the file.
ReadersSet setFileReaders(const std::filesystem::path& file, FileReaders readers);

}  // namespace velmora::test
