#include "platform/environment_variable.h"

#include "platform/wide_text_windows.h"

#include <cstdlib>

namespace velmora {

std::optional<std::string> environmentVariable(const std::string& name) {
    const std::wstring wideName = windows::widen(name);
    const DWORD needed = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (needed == 0) {
        return std::nullopt;
    }
    std::wstring value(needed, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
    value.resize(length < needed ? length : 0);
    return windows::narrow(value);
}

bool setEnvironmentVariable(const std::string& name, const std::optional<std::string>& value) {
    const std::wstring wideName = windows::widen(name);
    // The system's block is what a child process inherits, set last: the C runtime's copy (for
    // getenv) removes a variable given an empty value, and may pass that on to the block.
    const std::wstring wideValue = value ? windows::widen(*value) : std::wstring();
    (void)::_wputenv((wideName + L"=" + wideValue).c_str());
    const bool set =
        ::SetEnvironmentVariableW(wideName.c_str(), value ? wideValue.c_str() : nullptr);
    return set;
}

}  // namespace velmora
