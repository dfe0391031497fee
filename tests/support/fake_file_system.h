#pragma once

#include "platform/file_system.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

// Files and folders in memory, with the failures a real disk can have: a read-only folder, a full
// disk, a file that cannot be read. Paths are compared in their lexically normal form. Thread-safe.
//
// Behaves as the real file system does:
// - a file can be written only into a folder that exists ("/" and "" always do);
// - in a read-only folder no file can be created, replaced or renamed and no folder made; a file
//   that already exists there can still be appended to;
// - on a full disk an append fails and leaves the file as it was (the real one cuts off what
//   fitted); a replacement needs room for the whole new file beside the old one, or fails and
//   changes nothing;
// - no writer is ever in the middle of a replacement, so every "<name>.tmp-<digits>" file is a
//   dead writer's: removeStaleTemporaries removes them unless their folder is read-only.
class FakeFileSystem : public FileSystem {
public:
    // Puts a file in place (and its folders), whatever the failures set.
    void setFile(const std::filesystem::path& path, std::string content);
    void addFolder(const std::filesystem::path& path);

    // The file's bytes; nothing when there is no such file.
    std::optional<std::string> file(const std::filesystem::path& path) const;
    bool folderExists(const std::filesystem::path& path) const;

    void setReadOnly(const std::filesystem::path& folder, bool readOnly = true);
    // Room left on the disk in bytes; nothing: unlimited (the start).
    void setFreeBytes(std::optional<std::size_t> bytes);
    // Reading this file fails (ReadStatus::Failed), as with a file the user may not read.
    void setUnreadable(const std::filesystem::path& path, bool unreadable = true);

    ReadStatus read(const std::filesystem::path& path, std::string& content) override;
    bool replaceFile(const std::filesystem::path& path, std::string_view content) override;
    StaleTemporaries removeStaleTemporaries(const std::filesystem::path& path) override;
    bool appendFile(const std::filesystem::path& path, std::string_view bytes,
                    bool toDisk = true) override;
    bool createDirectories(const std::filesystem::path& path) override;

private:
    static std::string key(const std::filesystem::path& path);
    static std::string parentKey(const std::string& key);
    bool folderExistsLocked(const std::string& key) const;
    bool readOnlyLocked(const std::string& folderKey) const;
    void addFolderLocked(const std::string& key);

    mutable std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::set<std::string> folders_;
    std::set<std::string> readOnlyFolders_;
    std::set<std::string> unreadable_;
    std::optional<std::size_t> freeBytes_;
};

}  // namespace velmora::testing
