#pragma once

#include <filesystem>

namespace velmora {

// The temporaries an atomic replace writes beside a file: its name, ".tmp-" and decimal digits.
// The same names on every system, so that a clean-up finds only its own writers' leftovers.

// A fresh name beside the file; its number comes from the system's random source each time, so
// that no two processes (a forked one included) draw the same sequence.
std::filesystem::path temporaryPathBeside(const std::filesystem::path& path);

// Whether `name` (a file name, no folder) is one of our temporaries of `fileName`.
bool isTemporaryOf(const std::filesystem::path& name, const std::filesystem::path& fileName);

}  // namespace velmora
