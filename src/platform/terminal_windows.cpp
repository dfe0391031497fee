#include "platform/terminal.h"

#include "platform/stream_line.h"
#include "platform/terminal_emergency.h"
#include "platform/wide_text_windows.h"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstring>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace velmora {
namespace {

// The console input whose echo readSecretLine has turned off and its mode before; read by the
// console control handler's thread, so published through atomics (null: nothing to restore).
std::atomic<HANDLE> echoOffConsole{nullptr};
std::atomic<DWORD> savedMode{0};

// The console output a FullScreen holds (null: none), and what gives it back its normal screen.
std::atomic<HANDLE> fullScreenConsole{nullptr};
constexpr char kEnterFullScreen[] = "\x1b[?1049h\x1b[?25l\x1b[2J\x1b[H";
constexpr char kLeaveFullScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

HANDLE handleOf(std::FILE* stream) {
    if (stream == nullptr) {
        return INVALID_HANDLE_VALUE;
    }
    const int fd = ::_fileno(stream);
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
           ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode);
}

// Turns the console's echo off for its lifetime.
class EchoOff {
public:
    explicit EchoOff(HANDLE console) {
        DWORD mode = 0;
        if (!::GetConsoleMode(console, &mode)) {
            return;
        }
        savedMode.store(mode);
        echoOffConsole.store(console);
        if (!::SetConsoleMode(console, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) {
            echoOffConsole.store(nullptr);
            return;
        }
        console_ = console;
    }
    ~EchoOff() {
        if (console_ != nullptr) {
            ::SetConsoleMode(console_, savedMode.load());
            echoOffConsole.store(nullptr);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    HANDLE console_ = nullptr;
};

// One line typed at the console, as UTF-16 read there (the console's own code page could not hold
// every character of a password).
std::optional<std::string> readConsoleLine(HANDLE console) {
    std::wstring line;
    bool gotAny = false;
    for (;;) {
        wchar_t c = 0;
        DWORD got = 0;
        if (!::ReadConsoleW(console, &c, 1, &got, nullptr) || got == 0) {
            break;
        }
        gotAny = true;
        if (c == L'\n') {
            break;
        }
        line.push_back(c);
    }
    if (!gotAny) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == L'\r') {
        line.pop_back();
    }
    return windows::narrow(line);
}

}  // namespace

namespace detail {

void restoreTerminalNow() noexcept {
    const HANDLE console = echoOffConsole.load();
    if (console != nullptr) {
        ::SetConsoleMode(console, savedMode.load());
    }
    const HANDLE screen = fullScreenConsole.load();
    if (screen != nullptr) {
        DWORD written = 0;
        ::WriteFile(screen, kLeaveFullScreen, sizeof kLeaveFullScreen - 1, &written, nullptr);
    }
}

}  // namespace detail

bool isTerminal(std::FILE* stream) {
    return isConsole(handleOf(stream));
}

TerminalSize terminalSize(std::FILE* stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE handle = handleOf(stream);
    if (isConsole(handle) && ::GetConsoleScreenBufferInfo(handle, &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
        if (columns > 0 && rows > 0) {
            return {columns, rows};
        }
    }
    return {};
}

bool enableVirtualTerminal(std::FILE* stream) {
    const HANDLE handle = handleOf(stream);
    DWORD mode = 0;
    if (!isConsole(handle) || !::GetConsoleMode(handle, &mode)) {
        return false;
    }
    // The program writes UTF-8; the console shows it as such only in that code page.
    ::SetConsoleOutputCP(CP_UTF8);
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

std::optional<std::string> readSecretLine(std::string_view prompt, std::FILE* in, std::FILE* out) {
    if (out != nullptr) {
        std::fwrite(prompt.data(), 1, prompt.size(), out);
        std::fflush(out);
    }
    const HANDLE console = handleOf(in);
    if (!isConsole(console)) {
        return readStreamLine(in);
    }
    std::optional<std::string> line;
    {
        EchoOff echoOff(console);
        line = readConsoleLine(console);
    }
    // The line break typed was not shown either.
    if (out != nullptr) {
        std::fputs("\n", out);
        std::fflush(out);
    }
    return line;
}

struct FullScreen::State {
    std::FILE* out = nullptr;
    std::optional<EchoOff> echoOff;
};

FullScreen::FullScreen(std::FILE* out, std::FILE* in) {
    // The view is drawn with VT sequences, which the console takes only once switched on.
    if (!isTerminal(out) || !enableVirtualTerminal(out)) {
        return;
    }
    state_ = std::make_unique<State>();
    state_->out = out;
    std::fflush(out);
    std::fwrite(kEnterFullScreen, 1, sizeof kEnterFullScreen - 1, out);
    std::fflush(out);
    fullScreenConsole.store(handleOf(out));
    const HANDLE input = handleOf(in);
    if (isConsole(input)) {
        state_->echoOff.emplace(input);
    }
}

FullScreen::~FullScreen() {
    if (!state_) {
        return;
    }
    state_->echoOff.reset();
    std::fflush(state_->out);
    fullScreenConsole.store(nullptr);
    std::fwrite(kLeaveFullScreen, 1, sizeof kLeaveFullScreen - 1, state_->out);
    std::fflush(state_->out);
}

void writeLineEndsAsGiven(std::FILE* stream) {
    std::fflush(stream);
    (void)::_setmode(::_fileno(stream), _O_BINARY);
}

}  // namespace velmora
