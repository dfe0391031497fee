/*
 * Turns SIGINT and SIGTERM into calls of a function on a watcher thread. The signal handler gets
 * no object to work on, so it shares the pipe's write end and the pending flag with the watcher as
 * global atomics. The constructor prepares pipe, thread and globals before it installs the
 * handler; the destructor restores the old handlers first and only then stops the thread.
 */
#include "platform/signal_watcher.h"

#include "platform/terminal_emergency.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <system_error>
#include <thread>

// A self-pipe: the handler only writes one byte, the watcher thread reads it and calls the
// function.
namespace velmora {
namespace {

constexpr char kStop = 0;
constexpr char kInterrupt = 1;
constexpr char kTerminate = 2;

// Read by the signal handler: plain lock-free atomics only.
std::atomic<int> pipeWriteEnd{-1};
std::atomic<bool> interruptPending{false};
std::atomic<bool> watcherExists{false};

extern "C" void onSignal(int signal) {
    // The signal may interrupt code between a failed call and its look at errno.
    const int savedErrno = errno;
    // exchange returns the old value: the first Ctrl+C gets false and goes on to the pipe, while
    // one arriving before run clears the flag gets true and ends the process.
    if (signal == SIGINT && interruptPending.exchange(true)) {
        detail::restoreTerminalNow();
        ::_exit(130);
    }
    const char byte = signal == SIGINT ? kInterrupt : kTerminate;
    const int fd = pipeWriteEnd.load();
    if (fd >= 0) {
        // A full pipe already holds enough requests; losing this one is harmless.
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

void throwSystemError(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

struct SignalWatcher::State {
    Handler handler;
    int readEnd = -1;
    int writeEnd = -1;
    struct sigaction previousInterrupt {};
    struct sigaction previousTerminate {};
    std::thread thread;

    ~State() {
        if (readEnd >= 0) {
            ::close(readEnd);
        }
        if (writeEnd >= 0) {
            ::close(writeEnd);
        }
    }

    void run() {
        for (;;) {
            char byte = kStop;
            const ssize_t got = ::read(readEnd, &byte, 1);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // End of file and read errors end the thread just as the stop byte does.
            if (got <= 0 || byte == kStop) {
                return;
            }
            handler(byte == kInterrupt ? Signal::Interrupt : Signal::Terminate);
            if (byte == kInterrupt) {
                interruptPending = false;  // the next Ctrl+C is a first one again
            }
        }
    }
};

SignalWatcher::SignalWatcher(Handler handler) : state_(std::make_unique<State>()) {
    // Outside the try: the catch clears this flag, which here belongs to the other watcher.
    if (watcherExists.exchange(true)) {
        throw std::logic_error("only one SignalWatcher at a time");
    }
    try {
        state_->handler = std::move(handler);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            throwSystemError("pipe2");
        }
        state_->readEnd = ends[0];
        state_->writeEnd = ends[1];
        // The handler must never block.
        if (::fcntl(state_->writeEnd, F_SETFL, O_NONBLOCK) != 0) {
            throwSystemError("fcntl");
        }
        state_->thread = std::thread([state = state_.get()] { state->run(); });
        interruptPending = false;
        // Set before the handlers are installed, so the first signal already finds a pipe to write
        // to.
        pipeWriteEnd = state_->writeEnd;

        struct sigaction action {};
        action.sa_handler = onSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        if (::sigaction(SIGINT, &action, &state_->previousInterrupt) != 0) {
            throwSystemError("sigaction");
        }
        if (::sigaction(SIGTERM, &action, &state_->previousTerminate) != 0) {
            // Putting SIGINT back may change errno, which throwSystemError reads.
            const int error = errno;
            ::sigaction(SIGINT, &state_->previousInterrupt, nullptr);
            errno = error;
            throwSystemError("sigaction");
        }
    } catch (...) {
        pipeWriteEnd = -1;
        // Destroying a joinable std::thread terminates the process, so the thread is stopped
        // before the exception leaves; State then closes the pipe.
        if (state_->thread.joinable()) {
            const char stop = kStop;
            [[maybe_unused]] const ssize_t ignored = ::write(state_->writeEnd, &stop, 1);
            state_->thread.join();
        }
        watcherExists = false;
        throw;
    }
}

SignalWatcher::~SignalWatcher() {
    ::sigaction(SIGINT, &state_->previousInterrupt, nullptr);
    ::sigaction(SIGTERM, &state_->previousTerminate, nullptr);
    pipeWriteEnd = -1;
    // The stop byte queues behind any request still unread, so those are handled first.
    const char stop = kStop;
    while (::write(state_->writeEnd, &stop, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
        std::this_thread::yield();  // a full pipe drains as the thread reads
    }
    // The thread uses state_ until it returns, so the join comes before state_ is freed. The
    // handler must not destroy the watcher, as this would join its own thread.
    state_->thread.join();
    interruptPending = false;
    // Cleared last, so a new watcher cannot set the shared atomics while this one is still
    // resetting them.
    watcherExists = false;
}

}  // namespace velmora
