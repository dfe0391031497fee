#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace velmora {

// The folder of the running executable (where pz.ini and the Log folder belong), whatever the
// current directory. Empty when the system cannot tell.
std::filesystem::path programDirectory();

// The most memory this process has held resident so far, in bytes; nothing when unknown.
std::optional<std::uint64_t> peakResidentBytes();

}  // namespace velmora
