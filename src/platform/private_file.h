#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// True when the file exists and neither its group nor other users may read it: the test before
// trusting a file that holds a secret. False for a missing file.
bool isPrivateFile(const std::filesystem::path& path);

// The command a person runs to make the file private on this system, for messages that refuse
// a file isPrivateFile does not trust; the path is quoted for that system's shell.
std::string makePrivateAdvice(const std::filesystem::path& path);

// The longest first line a secret file may have.
inline constexpr std::size_t kMaxSecretLineBytes = 4096;

// Why a file holding a secret was not read.
enum class SecretFileProblem {
    None,
    Missing,         // no such file
    NotRegular,      // a folder, a pipe, a device: nothing a person keeps a secret in
    NotOwned,        // another user owns it, who could change it at will
    OthersMayRead,   // its group or other users may read it
    OthersMayWrite,  // its group or other users may change it
    TooLong,         // its first line is longer than kMaxSecretLineBytes
    Unreadable,      // it could not be read
};

struct SecretLine {
    std::optional<std::string> line;  // the first line without its break (CR LF or LF)
    SecretFileProblem problem = SecretFileProblem::None;
};

// The first line of a file that holds a secret, read only when it is a regular file owned by the
// user running the program that no one else may read or change, and only as far as that line
// (at most kMaxSecretLineBytes): a pipe never blocks the start, a huge file is never loaded.
SecretLine readSecretLine(const std::filesystem::path& path);

// The first line of what was read of such a file (for the systems' implementations of it).
SecretLine firstSecretLine(std::string_view content);

// Lets only the file's owner read and write it; true when done.
bool makeFilePrivate(const std::filesystem::path& path);

// Lets every user read the file, its owner read and write it; true when done.
bool makeFileShared(const std::filesystem::path& path);

}  // namespace velmora
