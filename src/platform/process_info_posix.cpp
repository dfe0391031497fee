/*
 * Learns the executable's folder from Linux's /proc, the process id from getpid and the peak
 * memory from getrusage, giving an empty path or nothing on failure.
 */
#include "platform/process_info.h"

#include <sys/resource.h>
#include <unistd.h>

#include <system_error>

namespace velmora {

std::filesystem::path programDirectory() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return executable.parent_path();
}

std::uint64_t currentProcessId() {
    return static_cast<std::uint64_t>(::getpid());
}

std::optional<std::uint64_t> peakResidentBytes() {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) {
        return std::nullopt;
    }
    // Widened before the multiplication, so the product is made in 64 bits: 2048 gives 2097152
    // bytes.
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // Linux counts kilobytes
}

}  // namespace velmora
