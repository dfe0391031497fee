#include "platform/process_launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <mutex>

extern char** environ;

namespace velmora {
namespace {

// posix_spawn's attribute and file-action objects, released on every path.
class SpawnSetup {
public:
    SpawnSetup() {
        ok_ = ::posix_spawnattr_init(&attributes_) == 0;
        ok_ = ::posix_spawn_file_actions_init(&actions_) == 0 && ok_;
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The child reads nothing from the terminal and writes nothing over a terminal program's
    // screen; it gets default signal handling and a process group of its own, so the Ctrl+C meant
    // for this program does not reach the browser it started.
    bool prepare() {
        if (!ok_) {
            return false;
        }
        sigset_t none;
        sigset_t reset;
        sigemptyset(&none);
        sigemptyset(&reset);
        for (const int signal : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD, SIGHUP}) {
            sigaddset(&reset, signal);
        }
        return ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK |
                                                            POSIX_SPAWN_SETSIGDEF |
                                                            POSIX_SPAWN_SETPGROUP) == 0 &&
               ::posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
               ::posix_spawnattr_setsigdefault(&attributes_, &reset) == 0 &&
               ::posix_spawnattr_setpgroup(&attributes_, 0) == 0 &&
               ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0 &&
               ::posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0) == 0 &&
               ::posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0) == 0;
    }

    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    bool ok_ = false;
    posix_spawnattr_t attributes_{};
    posix_spawn_file_actions_t actions_{};
};

class PosixProcessLauncher : public ProcessLauncher {
public:
    bool start(const std::vector<std::string>& command) override {
        if (command.empty()) {
            return false;
        }
        std::vector<char*> argv;
        argv.reserve(command.size() + 1);
        for (const std::string& argument : command) {
            argv.push_back(const_cast<char*>(argument.c_str()));  // exec does not write to them
        }
        argv.push_back(nullptr);

        SpawnSetup setup;
        if (!setup.prepare()) {
            return false;
        }
        std::lock_guard lock(mutex_);
        reapFinished();
        pid_t child = 0;
        if (::posix_spawnp(&child, argv[0], setup.actions(), setup.attributes(), argv.data(),
                           environ) != 0) {
            return false;
        }
        children_.push_back(child);
        return true;
    }

    // xdg-open gets the target as its one argument, so nothing in it is read by a shell.
    bool openWithDefaultHandler(const std::string& target) override {
        return start({"xdg-open", target});
    }

private:
    // Collects the exit status of children that have ended, so that none lingers as a zombie; a
    // child still running is left alone (and passes to init if this program ends first).
    void reapFinished() {
        std::erase_if(children_, [](pid_t child) {
            int status = 0;
            const pid_t result = ::waitpid(child, &status, WNOHANG);
            return result == child || result < 0;
        });
    }

    std::mutex mutex_;
    std::vector<pid_t> children_;
};

}  // namespace

ProcessLauncher& systemProcessLauncher() {
    static PosixProcessLauncher launcher;
    return launcher;
}

}  // namespace velmora
