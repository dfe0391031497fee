#pragma once

#include <cstdio>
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

}  // namespace velmora
