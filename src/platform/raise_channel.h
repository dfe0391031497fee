#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velmora {

// How a second program started on a program folder (and refused by FolderLock) asks the first to
// bring its windows forward. The first listens on an endpoint of its folder that only the same
// user can reach: a Unix domain socket of mode 0600 (in XDG_RUNTIME_DIR when there is one, else in
// the folder), a named pipe on Windows named after a hash of the folder's path and the user, open
// to that user alone. The one request is the fixed bytes kRaiseRequest; anything else is dropped,
// so nothing a caller sends can do more than bring the windows forward.
inline constexpr std::string_view kRaiseRequest = "raise\n";

class RaiseListener {
public:
    struct Impl;

    // Listens on the folder's endpoint; onRaise runs on the listener's own thread, once per
    // request. Null when no endpoint could be made, with the reason in problem.
    static std::unique_ptr<RaiseListener> listen(const std::filesystem::path& folder,
                                                 std::function<void()> onRaise,
                                                 std::string* problem = nullptr);
    ~RaiseListener();  // stops listening, joins its thread and removes the endpoint
    RaiseListener(const RaiseListener&) = delete;
    RaiseListener& operator=(const RaiseListener&) = delete;

private:
    explicit RaiseListener(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Asks the program listening on the folder's endpoint to come forward; false when none took the
// request. Never follows a link in the endpoint's place and never waits more than about a second.
bool requestRaise(const std::filesystem::path& folder);

// Where the folder's endpoint is: the socket's path, or the pipe's name on Windows.
std::string raiseEndpoint(const std::filesystem::path& folder);

// "velmora-" and 16 hex digits: the endpoint's name for the folder (any spelling of the same
// folder gives the same name) and the text salt (the user, on Windows).
std::string raiseEndpointName(const std::filesystem::path& folder, std::string_view salt = {});

}  // namespace velmora
