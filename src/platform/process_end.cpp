/*
 * Flushes stdout before restoring the terminal, so pending output still reaches the old screen
 * state, prints the last words after it, then leaves through _Exit, which runs no destructors or
 * atexit handlers.
 */
#include "platform/terminal.h"
#include "platform/terminal_emergency.h"

#include <cstdio>
#include <cstdlib>

namespace velmora {

void endProcessNow(int exitCode, std::string_view lastWords) {
    std::fflush(stdout);
    detail::restoreTerminalNow();
    if (!lastWords.empty()) {
        std::fwrite(lastWords.data(), 1, lastWords.size(), stderr);
    }
    std::fflush(stderr);
    std::_Exit(exitCode);
}

}  // namespace velmora
