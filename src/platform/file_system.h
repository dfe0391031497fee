#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The program's few files (pz.ini, the bet log) go through this interface, so that a test can put
// a full disk or a read-only folder under the code that writes them.
namespace velmora {

enum class ReadStatus {
    Ok,       // content holds the whole file
    Missing,  // no such file (or a folder on its path is missing)
    Failed,   // the file is there but could not be read; content is unspecified
};

// What a clean-up of temporary files found.
struct StaleTemporaries {
    int removed = 0;
    int kept = 0;  // stale, but could not be removed (a read-only folder)
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Reads the whole file as bytes.
    virtual ReadStatus read(const std::filesystem::path& path, std::string& content) = 0;

    // Puts content in place of the file, all or nothing: it is written to a temporary file beside
    // it ("<name>.tmp-<n>"), flushed to disk and renamed over it, so that a reader (or a crash)
    // sees the old file or the new one, never a part. An existing file keeps its permissions.
    // False when anything failed; the old file is then untouched and no temporary file is left
    // (unless the process dies during the write: see removeStaleTemporaries).
    virtual bool replaceFile(const std::filesystem::path& path, std::string_view content) = 0;

    // Removes the temporary files that replaceFile left beside the file when a process died
    // during a write; those a live writer is still using stay.
    virtual StaleTemporaries removeStaleTemporaries(const std::filesystem::path& path) = 0;

    // Appends bytes at the end of the file, all or nothing, creating the file when it does not
    // exist: when not every byte could be written (a full disk), the file is cut back to its
    // previous end, so a line is lost but never left in part. False when the bytes were not
    // appended. toDisk waits until the bytes are on the disk (a record worth that wait); without
    // it they are handed to the system, which a crash of the program cannot lose. The file is the
    // owner's alone afterwards where the system has such permissions: created so, and narrowed
    // when others could read or write it (the files appended to are the program's own logs).
    virtual bool appendFile(const std::filesystem::path& path, std::string_view bytes,
                            bool toDisk = true) = 0;

    // Creates the folder and any missing parent; true when it exists afterwards. New files and
    // folders are the owner's alone where the system has such permissions (they hold the session
    // token and the record of bets); an existing folder keeps its own.
    virtual bool createDirectories(const std::filesystem::path& path) = 0;
};

// The machine's own file system.
FileSystem& realFileSystem();

}  // namespace velmora
