#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Texts are UTF-8 inside the program; a path's native form is not (wide on Windows), so a path is
// made from text, and turned back into text, only through these two.
namespace velmora {

inline std::filesystem::path utf8Path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string pathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace velmora
