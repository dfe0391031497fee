#pragma once

#include "platform/process_info.h"

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace velmora::testing {

// A path in the temporary folder that no other test process running at the same time uses, nor
// this one before: the process id, a count and a random number. Nothing is created.
inline std::filesystem::path uniqueTempPath(std::string_view prefix) {
    static std::atomic<unsigned> count{0};
    return std::filesystem::temp_directory_path() /
           (std::string(prefix) + std::to_string(currentProcessId()) + "-" +
            std::to_string(count++) + "-" + std::to_string(std::random_device{}()));
}

}  // namespace velmora::testing
