#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace velmora {

// The folder of the running executable (where pz.ini and the Log folder belong), whatever the
// current directory. Empty when the system cannot tell.
std::filesystem::path programDirectory();

// This process's id: what makes a name unique among processes running at once (an address is not:
// Windows loads every process of a program at the same address).
std::uint64_t currentProcessId();

// The most memory this process has held resident so far, in bytes; nothing when unknown.
std::optional<std::uint64_t> peakResidentBytes();

}  // namespace velmora
