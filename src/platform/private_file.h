#pragma once

#include <filesystem>
#include <string>

namespace velmora {

// True when the file exists and neither its group nor other users may read it: the test before
// trusting a file that holds a secret. False for a missing file.
bool isPrivateFile(const std::filesystem::path& path);

// The command a person runs to make the file private on this system, for messages that refuse
// a file isPrivateFile does not trust; the path is quoted for that system's shell.
std::string makePrivateAdvice(const std::filesystem::path& path);

// Lets only the file's owner read and write it; true when done.
bool makeFilePrivate(const std::filesystem::path& path);

// Lets every user read the file, its owner read and write it; true when done.
bool makeFileShared(const std::filesystem::path& path);

}  // namespace velmora
