#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// What a terminal program needs of the console it runs in.
namespace velmora {

struct TerminalSize {
    int columns = 80;
    int rows = 24;
};

// True when the stream is an interactive terminal (not a file or a pipe).
bool isTerminal(std::FILE* stream);

// The size of the terminal the stream writes to; 80 x 24 when it is none or cannot tell.
TerminalSize terminalSize(std::FILE* stream = stdout);

// Lets the console interpret ANSI/VT escape sequences; true when it does. Terminals here always
// do; a Windows console must be switched on first.
bool enableVirtualTerminal(std::FILE* stream = stdout);

// Writes the prompt to out and reads one line from in without showing what is typed when in is a
// terminal; the echo is back on when this returns, however it returns. The line comes without
// its line break ("\n" or "\r\n"). Nothing when the input ends (or fails) before any character.
std::optional<std::string> readSecretLine(std::string_view prompt, std::FILE* in = stdin,
                                          std::FILE* out = stderr);

// Makes the stream write "\n" as it is, as on every other system: Windows' C runtime would write
// "\r\n" for it, which a log reader or a test splitting lines at "\n" does not expect.
void writeLineEndsAsGiven(std::FILE* stream);

// Ends the process at once with that exit code, waiting for nothing: standard output is flushed,
// the terminal put back (the echo a prompt turned off, a full-screen view), then lastWords go to
// standard error. For a second Ctrl+C.
[[noreturn]] void endProcessNow(int exitCode, std::string_view lastWords);

// Holds a terminal in a full-screen view for its lifetime: the alternate screen with the cursor
// hidden, and typed keys not echoed (so that they cannot scribble over the view). Everything is
// put back when it is destroyed, and also when a second Ctrl+C ends the process at once. Does
// nothing when out is not a terminal. One at a time, never during readSecretLine.
class FullScreen {
public:
    explicit FullScreen(std::FILE* out = stdout, std::FILE* in = stdin);
    ~FullScreen();
    FullScreen(const FullScreen&) = delete;
    FullScreen& operator=(const FullScreen&) = delete;

    // False when out is no terminal: nothing was changed.
    bool active() const { return state_ != nullptr; }

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace velmora
