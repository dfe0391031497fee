#pragma once

#include "platform/file_system.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// An INI file handled as bytes, with the rules of the Windows profile functions: section and key
// names match case-insensitively, blanks around names and values are trimmed, a value wrapped in
// matching double quotes loses them, and a missing file, section or key gives the default.
// Nothing is cached: every call reads the file anew. Writes keep every other line, its order and
// its comments, and replace the file atomically (temporary file beside it, then rename). The file
// is reached through files, which must outlive this object.
struct IniSetting {
    std::string section;
    std::string key;
    std::string value;
};

class IniFile {
public:
    explicit IniFile(std::filesystem::path path, FileSystem& files = realFileSystem());

    std::string readSetting(std::string_view section, std::string_view key,
                            std::string_view defaultValue = {}) const;

    // The value, or nothing when the file, section or key is missing.
    std::optional<std::string> lookup(std::string_view section, std::string_view key) const;

    // Creates file, section and key as needed. False when the file could not be written; the old
    // file is then left as it was. Names and values that cannot stand on one INI line (line breaks,
    // an empty name, "=" in a key, "]" in a section) are refused with false.
    bool writeSetting(std::string_view section, std::string_view key, std::string_view value);

    // Several keys in one replace of the file, so that no reader ever sees some of them written
    // and others not. All or nothing: false (file untouched) when any is refused or the write
    // fails.
    bool writeSettings(const std::vector<IniSetting>& settings);

    // Removes the key's lines from every section of that name (a later duplicate would otherwise
    // come to light), and nothing else: every other byte stays. True when the key is gone, or
    // was never there (the file is then left untouched); false when the file could not be
    // written.
    bool removeKey(std::string_view section, std::string_view key);

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    FileSystem* files_;
};

}  // namespace velmora
