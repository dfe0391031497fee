/*
 * Causes write faults by means of the POSIX file-size limit, set for this process while an object
 * lives or in a forked child that it is to kill, and imitates a busy writer with flock.
 */
#include "support/write_faults.h"

#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace velmora::test {

// The process's file-size limit, with the signal that would end the process ignored.
struct FileSizeLimit::Saved {
    rlimit previous{};
    void (*previousHandler)(int) = SIG_DFL;
};

FileSizeLimit::FileSizeLimit(unsigned long long bytes) : saved_(std::make_unique<Saved>()) {
    getrlimit(RLIMIT_FSIZE, &saved_->previous);
    rlimit limit = saved_->previous;
    // Only the soft limit is lowered; with the hard one unchanged, the destructor may raise it
    // again without privileges.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
    saved_->previousHandler = std::signal(SIGXFSZ, SIG_IGN);
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_->previous);
    std::signal(SIGXFSZ, saved_->previousHandler);
}

bool FileSizeLimit::supported() {
    return true;
}

std::string killWriterMidReplace(const std::filesystem::path& path) {
    const pid_t child = fork();
    if (child == -1) {
        return "fork failed";
    }
    if (child == 0) {
        // The file-size limit kills the writer in the middle of its temporary file.
        const rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        // An ignored signal stays ignored across fork, so the default action, which ends the
        // process, is restored.
        std::signal(SIGXFSZ, SIG_DFL);
        realFileSystem().replaceFile(path, std::string(200, 'n'));
        // Reached only when the limit did not kill the child; the normal exit then makes the
        // parent report an error.
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        return "waitpid failed";
    }
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)) {
        return "the writer was not killed by its file-size limit; status " + std::to_string(status);
    }
    return {};
}

// A writer at work holds a lock on its temporary.
struct LiveWriter::Held {
    int fd = -1;
};

LiveWriter::LiveWriter(const std::filesystem::path& temporary) : held_(std::make_unique<Held>()) {
    held_->fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    // Waits while another holder has the lock. It belongs to the open file, so closing fd releases
    // it.
    if (held_->fd >= 0 && ::flock(held_->fd, LOCK_EX) != 0) {
        ::close(held_->fd);
        held_->fd = -1;
    }
}

LiveWriter::~LiveWriter() {
    if (held_->fd >= 0) {
        ::close(held_->fd);
    }
}

bool LiveWriter::holding() const {
    return held_->fd >= 0;
}

}  // namespace velmora::test
