#include "platform/process_launcher.h"

#include "platform/wide_text_windows.h"

#include <shellapi.h>

namespace velmora {
namespace {

// One argument quoted the way the C runtime's parser (CommandLineToArgvW) reads it back whole:
// backslashes are literal except before a quote, where they are doubled, and the quote escaped.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

class WindowsProcessLauncher : public ProcessLauncher {
public:
    bool start(const std::vector<std::string>& command) override {
        if (command.empty() || command.front().empty()) {
            return false;
        }
        std::wstring line;
        for (const std::string& argument : command) {
            if (!line.empty()) {
                line.push_back(L' ');
            }
            line += quoted(windows::widen(argument));
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // No handles inherited, no console of ours, a process group of its own: the child reads
        // nothing from the terminal, writes nothing over the screen and does not get our Ctrl+C.
        // The program is looked up as CreateProcess does (beside us, then the search path).
        if (!::CreateProcessW(
                nullptr, line.data(), nullptr, nullptr, FALSE,
                DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                nullptr, &startup, &process)) {
            return false;
        }
        // Nothing to reap on Windows: closing the handles lets the process go when it ends.
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        return true;
    }

    // The shell's "open" verb: the registered browser for a web address. No command line is built,
    // so nothing in the address is read as an option or a command.
    bool openWithDefaultHandler(const std::string& target) override {
        const std::wstring wide = windows::widen(target);
        const HINSTANCE result =
            ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return reinterpret_cast<INT_PTR>(result) > 32;
    }
};

}  // namespace

ProcessLauncher& systemProcessLauncher() {
    static WindowsProcessLauncher launcher;
    return launcher;
}

}  // namespace velmora
