/*
 * Splits the process's wide command line and narrows each argument, falling back to main's argv if
 * the split fails.
 */
#include "platform/command_line.h"

#include "platform/wide_text_windows.h"

#include <shellapi.h>

#include <memory>

namespace velmora {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    // The pointer array and its strings share one block, so this single LocalFree releases both,
    // even when an exception leaves the loop.
    const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> release(wide, &::LocalFree);
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        arguments.push_back(windows::narrow(wide[i]));
    }
    return arguments;
}

}  // namespace velmora
