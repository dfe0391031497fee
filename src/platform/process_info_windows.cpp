/*
 * Asks Windows for the executable's path, the process id and the peak working set, giving an empty
 * path or nothing on failure.
 */
#include "platform/process_info.h"

#include <windows.h>

#include <psapi.h>

#include <string>

namespace velmora {

std::filesystem::path programDirectory() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        // A path that fits gives its length without the terminator, below the buffer's size; a cut
        // one gives the full size. A path of 300 characters gives 260 at first, then fits in 520.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer).parent_path();
        }
        buffer.resize(buffer.size() * 2);  // cut off: a long path
    }
}

std::uint64_t currentProcessId() {
    return ::GetCurrentProcessId();
}

std::optional<std::uint64_t> peakResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(counters.PeakWorkingSetSize);
}

}  // namespace velmora
