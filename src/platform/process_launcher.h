#pragma once

#include <string>
#include <vector>

namespace velmora {

// Starts other programs and the desktop's handlers. SystemUrlOpener opens addresses through it;
// tests put a recorder in its place.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts command[0], looked up on the search path, with the other elements as its arguments,
    // each exactly one argument: no shell sees them. Does not wait for the program; true when it
    // was started.
    virtual bool start(const std::vector<std::string>& command) = 0;
    // Hands a document or address to the desktop's default handler for it (the browser for a web
    // address) as one whole argument; true when it was handed over.
    virtual bool openWithDefaultHandler(const std::string& target) = 0;
};

// Starts real processes, detached from the terminal's input, output and Ctrl+C; finished ones are
// reaped without waiting for those still running.
ProcessLauncher& systemProcessLauncher();

}  // namespace velmora
