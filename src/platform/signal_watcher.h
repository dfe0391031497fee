#pragma once

#include <functional>
#include <memory>

namespace velmora {

// Turns the requests to stop (Ctrl+C, a termination request) into calls of an ordinary function on
// a thread of its own, where it may take locks, log and start a clean shutdown; nothing of that is
// allowed inside a signal handler. A second Ctrl+C while the first is still pending or being
// handled ends the process at once with exit status 130, for a user whose shutdown hangs.
// One watcher at a time; its destructor puts back the handlers that were there before.
class SignalWatcher {
public:
    enum class Signal { Interrupt, Terminate };
    using Handler = std::function<void(Signal)>;

    // Throws std::system_error when the watcher cannot be set up, std::logic_error when another
    // watcher exists.
    explicit SignalWatcher(Handler handler);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace velmora
