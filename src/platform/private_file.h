#pragma once

#include <filesystem>

namespace velmora {

// True when the file exists and neither its group nor other users may read it: the test before
// trusting a file that holds a secret. False for a missing file.
bool isPrivateFile(const std::filesystem::path& path);

}  // namespace velmora
