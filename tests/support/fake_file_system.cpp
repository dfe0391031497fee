/*
 * Keeps a pretend disk as path strings in maps and sets behind one mutex. The public methods take
 * the lock, turn their path into a key and work on that. The helpers named Locked take no lock
 * themselves and count on the caller holding it, as locking a std::mutex twice from one thread is
 * undefined. The setup methods put things in place whatever failures are set, while the overridden
 * file operations look at those failures first.
 */
#include "support/fake_file_system.h"

#include <utility>

namespace velmora::testing {

// lexically_normal keeps a trailing slash, which would make one folder two keys, so it is cut:
// "/a/b/../c/" becomes "/a/c/" and then "/a/c". The size check leaves the root "/" whole.
std::string FakeFileSystem::key(const std::filesystem::path& path) {
    std::string normal = path.lexically_normal().generic_string();
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    return normal;
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives "".
std::string FakeFileSystem::parentKey(const std::string& key) {
    return std::filesystem::path(key).parent_path().generic_string();
}

// Walks up through parentKey end at "/" or "". Neither is stored in folders_, so counting both as
// present is what stops those loops.
bool FakeFileSystem::folderExistsLocked(const std::string& key) const {
    return key.empty() || key == "/" || folders_.count(key) != 0;
}

bool FakeFileSystem::readOnlyLocked(const std::string& folderKey) const {
    return readOnlyFolders_.count(folderKey) != 0;
}

void FakeFileSystem::addFolderLocked(const std::string& key) {
    // Stopping at the first folder that exists is enough, because a folder is only ever stored
    // together with its missing parents. With "/a" present, "/a/b/c" adds "/a/b/c" and "/a/b".
    for (std::string folder = key; !folderExistsLocked(folder); folder = parentKey(folder)) {
        folders_.insert(folder);
    }
}

// freeBytes_ stays as it is, so a file placed this way uses up no room.
void FakeFileSystem::setFile(const std::filesystem::path& path, std::string content) {
    std::lock_guard lock(mutex_);
    const std::string file = key(path);
    addFolderLocked(parentKey(file));
    files_[file] = std::move(content);
}

void FakeFileSystem::addFolder(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    addFolderLocked(key(path));
}

// Ignores unreadable_, so a test can still look at a file whose reading is set to fail.
std::optional<std::string> FakeFileSystem::file(const std::filesystem::path& path) const {
    std::lock_guard lock(mutex_);
    const auto found = files_.find(key(path));
    return found == files_.end() ? std::nullopt : std::optional<std::string>(found->second);
}

bool FakeFileSystem::folderExists(const std::filesystem::path& path) const {
    std::lock_guard lock(mutex_);
    return folderExistsLocked(key(path));
}

// Holds for this exact folder only, since readOnlyLocked looks up the one key: folders below it
// stay writable.
void FakeFileSystem::setReadOnly(const std::filesystem::path& folder, bool readOnly) {
    std::lock_guard lock(mutex_);
    if (readOnly) {
        readOnlyFolders_.insert(key(folder));
    } else {
        readOnlyFolders_.erase(key(folder));
    }
}

void FakeFileSystem::setFreeBytes(std::optional<std::size_t> bytes) {
    std::lock_guard lock(mutex_);
    freeBytes_ = bytes;
}

void FakeFileSystem::setUnreadable(const std::filesystem::path& path, bool unreadable) {
    std::lock_guard lock(mutex_);
    if (unreadable) {
        unreadable_.insert(key(path));
    } else {
        unreadable_.erase(key(path));
    }
}

ReadStatus FakeFileSystem::read(const std::filesystem::path& path, std::string& content) {
    std::lock_guard lock(mutex_);
    const std::string file = key(path);
    // Checked before the lookup, so a path marked unreadable gives Failed even when no file is
    // there. The caller's content changes only on Ok.
    if (unreadable_.count(file) != 0 || folders_.count(file) != 0) {
        return ReadStatus::Failed;
    }
    const auto found = files_.find(file);
    if (found == files_.end()) {
        return ReadStatus::Missing;
    }
    content = found->second;
    return ReadStatus::Ok;
}

bool FakeFileSystem::replaceFile(const std::filesystem::path& path, std::string_view content) {
    std::lock_guard lock(mutex_);
    const std::string file = key(path);
    const std::string folder = parentKey(file);
    if (!folderExistsLocked(folder) || readOnlyLocked(folder) || folders_.count(file) != 0) {
        return false;
    }
    if (freeBytes_) {
        // The new file is written in full before the old one goes.
        if (content.size() > *freeBytes_) {
            return false;
        }
        // The check above keeps the subtraction from wrapping below zero. With 10 bytes free,
        // replacing 4 bytes by 8 leaves 10 - 8 + 4 = 6.
        const auto old = files_.find(file);
        *freeBytes_ -= content.size();
        *freeBytes_ += old == files_.end() ? 0 : old->second.size();
    }
    files_[file] = std::string(content);
    return true;
}

StaleTemporaries FakeFileSystem::removeStaleTemporaries(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    const std::string file = key(path);
    const std::string folder = parentKey(file);
    const std::string prefix = file + ".tmp-";
    StaleTemporaries found;
    // The map is sorted, so the names with this prefix stand side by side and the loop can end at
    // the first one without it.
    for (auto it = files_.lower_bound(prefix);
         it != files_.end() && it->first.starts_with(prefix);) {
        const std::string_view digits = std::string_view(it->first).substr(prefix.size());
        // For a file "f", "f.tmp-12" counts as a temporary, while "f.tmp-" and "f.tmp-1a" are
        // passed over.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
            ++it;
        } else if (readOnlyLocked(folder)) {
            ++found.kept;
            ++it;
        } else {
            ++found.removed;
            if (freeBytes_) {
                *freeBytes_ += it->second.size();
            }
            it = files_.erase(it);
        }
    }
    return found;
}

// The unnamed flag has no effect here, as memory has nothing to flush to a disk.
bool FakeFileSystem::appendFile(const std::filesystem::path& path, std::string_view bytes, bool) {
    std::lock_guard lock(mutex_);
    const std::string file = key(path);
    const std::string folder = parentKey(file);
    const auto found = files_.find(file);
    // The folder matters only when the file must first be created; an existing file skips these
    // checks.
    if (found == files_.end() &&
        (!folderExistsLocked(folder) || readOnlyLocked(folder) || folders_.count(file) != 0)) {
        return false;
    }
    if (freeBytes_ && bytes.size() > *freeBytes_) {
        if (found == files_.end()) {
            files_[file];  // the open created it
        }
        return false;
    }
    if (freeBytes_) {
        *freeBytes_ -= bytes.size();
    }
    files_[file].append(bytes);
    return true;
}

bool FakeFileSystem::createDirectories(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    const std::string folder = key(path);
    // The first missing folder is made in the last one that exists.
    std::string existing = folder;
    // Climbs to the deepest folder that exists, looking for a file in the way at each missing
    // level. For "/a/b/c" with only "/a" present it ends at "/a", whose read-only state then
    // decides. When nothing is missing, read-only does not matter.
    while (!folderExistsLocked(existing)) {
        if (files_.count(existing) != 0) {
            return false;  // a file stands where a folder should be
        }
        existing = parentKey(existing);
    }
    if (existing != folder && readOnlyLocked(existing)) {
        return false;
    }
    addFolderLocked(folder);
    return true;
}

}  // namespace velmora::testing
