#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

// A program a test starts and watches from outside: its standard output and error go to files
// in a folder of the test's, read as they grow; its input is empty (no terminal). Killed if it
// still runs when this is destroyed.
class ChildProcess {
public:
    // environment: variables added to (or replacing) the test's own; unset: variables removed.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment,
                 const std::vector<std::string>& unset, const std::filesystem::path& outputFolder);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    std::string out() const;  // what it has written to its standard output so far
    std::string err() const;

    // Waits until its output satisfies the condition; false when it did not within the limit or
    // the program ended without it.
    bool waitForOut(const std::function<bool(const std::string&)>& condition,
                    std::chrono::milliseconds limit);

    // Asks it to end, as a service manager does (a termination request); false when the request
    // could not be sent.
    bool requestExit();
    // Ctrl+C; false when it could not be sent.
    bool interrupt();

    // Its process id.
    std::uint64_t id() const;
    // Ends it at once, as the system ends a crashed or killed program: nothing of its own runs.
    void kill();

    // Its exit code once it has ended; nothing when it still runs after the limit.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::test
