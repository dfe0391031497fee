#include "platform/signal_watcher.h"

#include "platform/terminal_emergency.h"
#include "platform/wide_text_windows.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>

// Stop requests come two ways on Windows: the console's control events (Ctrl+C, Ctrl+Break, the
// window closed, log-off, shut-down), which the system delivers on a thread of its own, and the C
// runtime's SIGINT and SIGTERM (raise). Both only write one byte into a pipe; the watcher thread
// reads it and calls the function, as on the other systems.
namespace velmora {
namespace {

constexpr char kStop = 0;
constexpr char kInterrupt = 1;
constexpr char kTerminate = 2;

std::atomic<HANDLE> pipeWriteEnd{nullptr};
std::atomic<bool> interruptPending{false};
std::atomic<bool> watcherExists{false};

void deliver(bool interrupt) {
    if (interrupt && interruptPending.exchange(true)) {
        detail::restoreTerminalNow();
        std::_Exit(130);
    }
    const char byte = interrupt ? kInterrupt : kTerminate;
    const HANDLE pipe = pipeWriteEnd.load();
    if (pipe != nullptr) {
        DWORD written = 0;
        // A full pipe already holds enough requests; losing this one is harmless.
        (void)::WriteFile(pipe, &byte, 1, &written, nullptr);
    }
}

extern "C" void onCrtSignal(int signal) {
    // The C runtime puts the default handling back before it calls a handler: take it again.
    std::signal(signal, onCrtSignal);
    deliver(signal == SIGINT);
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            deliver(true);
            return TRUE;
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            deliver(false);
            return TRUE;
        default:
            return FALSE;
    }
}

void throwSystemError(const char* what) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

using CrtHandler = void (*)(int);

}  // namespace

struct SignalWatcher::State {
    Handler handler;
    windows::Handle readEnd;
    windows::Handle writeEnd;
    CrtHandler previousInterrupt = SIG_DFL;
    CrtHandler previousTerminate = SIG_DFL;
    bool consoleHandlerSet = false;
    std::thread thread;

    void run() {
        for (;;) {
            char byte = kStop;
            DWORD got = 0;
            if (!::ReadFile(readEnd.get(), &byte, 1, &got, nullptr) || got == 0 || byte == kStop) {
                return;
            }
            handler(byte == kInterrupt ? Signal::Interrupt : Signal::Terminate);
            if (byte == kInterrupt) {
                interruptPending = false;  // the next Ctrl+C is a first one again
            }
        }
    }

    void writeStop() {
        const char stop = kStop;
        DWORD written = 0;
        ::WriteFile(writeEnd.get(), &stop, 1, &written, nullptr);
    }
};

SignalWatcher::SignalWatcher(Handler handler) : state_(std::make_unique<State>()) {
    if (watcherExists.exchange(true)) {
        throw std::logic_error("only one SignalWatcher at a time");
    }
    try {
        state_->handler = std::move(handler);
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        if (!::CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
            throwSystemError("CreatePipe");
        }
        state_->readEnd = windows::Handle(readEnd);
        state_->writeEnd = windows::Handle(writeEnd);
        state_->thread = std::thread([state = state_.get()] { state->run(); });
        interruptPending = false;
        pipeWriteEnd = writeEnd;

        state_->previousInterrupt = std::signal(SIGINT, onCrtSignal);
        state_->previousTerminate = std::signal(SIGTERM, onCrtSignal);
        if (state_->previousInterrupt == SIG_ERR || state_->previousTerminate == SIG_ERR) {
            throw std::system_error(errno, std::generic_category(), "signal");
        }
        // A process started as the leader of a process group of its own (as service managers
        // start programs) begins with Ctrl+C ignored; here Ctrl+C is a request to stop.
        (void)::SetConsoleCtrlHandler(nullptr, FALSE);
        // Added after the C runtime's own console handler (if any), so it is asked first.
        if (!::SetConsoleCtrlHandler(onConsoleEvent, TRUE)) {
            throwSystemError("SetConsoleCtrlHandler");
        }
        state_->consoleHandlerSet = true;
    } catch (...) {
        if (state_->previousInterrupt != SIG_ERR) {
            std::signal(SIGINT, state_->previousInterrupt);
        }
        if (state_->previousTerminate != SIG_ERR) {
            std::signal(SIGTERM, state_->previousTerminate);
        }
        pipeWriteEnd = nullptr;
        if (state_->thread.joinable()) {
            state_->writeStop();
            state_->thread.join();
        }
        watcherExists = false;
        throw;
    }
}

SignalWatcher::~SignalWatcher() {
    if (state_->consoleHandlerSet) {
        ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    }
    std::signal(SIGINT, state_->previousInterrupt);
    std::signal(SIGTERM, state_->previousTerminate);
    pipeWriteEnd = nullptr;
    // The stop byte queues behind any request still unread, so those are handled first.
    state_->writeStop();
    state_->thread.join();
    interruptPending = false;
    watcherExists = false;
}

}  // namespace velmora
