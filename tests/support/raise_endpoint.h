#pragma once

#include <filesystem>
#include <string>

// The raise endpoint as a caller other than requestRaise sees it: raw bytes sent to it, and, where
// the endpoint is a socket file, that file and a dead one left in its place.
namespace velmora::testing {

// Sends the bytes as they are to the folder's endpoint; false when nothing took them.
bool sendRawRaise(const std::filesystem::path& folder, const std::string& bytes);

// The endpoint's socket file; empty where endpoints are no files (Windows' named pipes).
std::filesystem::path raiseSocketFile(const std::filesystem::path& folder);

// Binds a socket at path and closes it without removing it, as a killed program leaves it; false
// where there are no socket files.
bool leaveDeadSocket(const std::filesystem::path& path);

}  // namespace velmora::testing
