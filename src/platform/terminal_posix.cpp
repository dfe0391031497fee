/*
 * Drives the terminal through termios settings and escape sequences. EchoOff saves the settings
 * and publishes its descriptor, and FullScreen publishes its own, so that restoreTerminalNow can
 * undo both from a signal handler. Both readSecretLine and FullScreen use EchoOff, which keeps the
 * saved settings in one global, so only one EchoOff may be alive at a time.
 */
#include "platform/terminal.h"

#include "platform/stream_line.h"
#include "platform/terminal_emergency.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace velmora {
namespace {

// The settings of a terminal whose echo readSecretLine has turned off; read by a signal handler,
// so published through an atomic descriptor (-1: nothing to restore).
termios savedSettings{};
std::atomic<int> echoOffDescriptor{-1};

// The terminal a FullScreen holds (-1: none), and what gives it back its normal screen.
std::atomic<int> fullScreenDescriptor{-1};
// Alternate screen, cursor hidden, screen cleared, cursor to the top left.
constexpr char kEnterFullScreen[] = "\x1b[?1049h\x1b[?25l\x1b[2J\x1b[H";
constexpr char kLeaveFullScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// Turns the echo off for its lifetime (keeping the echo of the final line break).
class EchoOff {
public:
    explicit EchoOff(int fd) {
        termios settings{};
        if (::tcgetattr(fd, &settings) != 0) {
            return;
        }
        termios quiet = settings;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        quiet.c_lflag |= ECHONL;
        // Settings first, descriptor second, change last: a signal at any point then finds either
        // nothing to restore or complete settings.
        savedSettings = settings;
        echoOffDescriptor.store(fd);
        if (::tcsetattr(fd, TCSAFLUSH, &quiet) != 0) {
            echoOffDescriptor.store(-1);
            return;
        }
        // Set only on success, so the destructor leaves an unchanged terminal alone.
        fd_ = fd;
    }
    ~EchoOff() {
        if (fd_ >= 0) {
            ::tcsetattr(fd_, TCSANOW, &savedSettings);
            echoOffDescriptor.store(-1);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

namespace detail {

void restoreTerminalNow() noexcept {
    const int fd = echoOffDescriptor.load();
    if (fd >= 0) {
        ::tcsetattr(fd, TCSANOW, &savedSettings);
    }
    const int screen = fullScreenDescriptor.load();
    if (screen >= 0) {
        // write is async-signal-safe where stdio is not; the size less one omits the closing NUL.
        [[maybe_unused]] const ssize_t ignored =
            ::write(screen, kLeaveFullScreen, sizeof kLeaveFullScreen - 1);
    }
}

}  // namespace detail

bool isTerminal(std::FILE* stream) {
    return stream != nullptr && ::isatty(::fileno(stream)) == 1;
}

TerminalSize terminalSize(std::FILE* stream) {
    winsize size{};
    // A terminal may report 0 x 0 when its size is unknown; that gets the 80 x 24 default.
    if (stream != nullptr && ::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
        size.ws_row > 0) {
        return {size.ws_col, size.ws_row};
    }
    return {};
}

bool enableVirtualTerminal(std::FILE*) {
    return true;
}

std::optional<std::string> readSecretLine(std::string_view prompt, std::FILE* in, std::FILE* out) {
    if (out != nullptr) {
        std::fwrite(prompt.data(), 1, prompt.size(), out);
        std::fflush(out);
    }
    // Lives until the return, so the echo comes back after the line is read, on failure too.
    std::optional<EchoOff> echoOff;
    if (isTerminal(in)) {
        echoOff.emplace(::fileno(in));
    }
    return readStreamLine(in);
}

struct FullScreen::State {
    std::FILE* out = nullptr;
    std::optional<EchoOff> echoOff;
};

FullScreen::FullScreen(std::FILE* out, std::FILE* in) {
    if (!isTerminal(out)) {
        return;
    }
    state_ = std::make_unique<State>();
    state_->out = out;
    // Text already buffered belongs to the normal screen, so it goes out before the switch.
    std::fflush(out);
    std::fwrite(kEnterFullScreen, 1, sizeof kEnterFullScreen - 1, out);
    std::fflush(out);
    fullScreenDescriptor.store(::fileno(out));
    if (isTerminal(in)) {
        state_->echoOff.emplace(::fileno(in));
    }
}

FullScreen::~FullScreen() {
    if (!state_) {
        return;
    }
    state_->echoOff.reset();
    // The view's last buffered output must land on the alternate screen, before it is left.
    std::fflush(state_->out);
    fullScreenDescriptor.store(-1);
    std::fwrite(kLeaveFullScreen, 1, sizeof kLeaveFullScreen - 1, state_->out);
    std::fflush(state_->out);
}

void writeLineEndsAsGiven(std::FILE*) {}

}  // namespace velmora
