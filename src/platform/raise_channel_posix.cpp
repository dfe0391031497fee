/*
 * Lets a second process wake the first over a Unix socket whose path both derive from the same
 * folder. listen makes the socket, narrows it and starts a thread in Impl::run, which checks each
 * caller's user and bytes before it calls onRaise. requestRaise checks the socket and the peer,
 * sends the request and waits for no answer. Destroying the listener writes to a stop pipe that
 * the thread's polls also watch, joins the thread, then releases the descriptors and the path. The
 * folder's lock must be held before listen, which removes a socket left there.
 */
#include "platform/raise_channel.h"

#include "platform/diagnostic_log.h"
#include "platform/environment_variable.h"
#include "platform/path_text.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora {
namespace {

// Keep this a multiple of 1000: requestRaise divides it into whole seconds, and 500 would give 0,
// which SO_SNDTIMEO takes as no limit.
constexpr int kRequestWaitMs = 1000;

// XDG_RUNTIME_DIR when it is the user's own private folder, else the program folder itself.
std::filesystem::path endpointPath(const std::filesystem::path& folder) {
    // The runtime folder serves many program folders, so the name there carries the folder's hash;
    // inside the program folder a fixed name is enough. Both processes must see the same variable
    // to meet at one path.
    if (const auto runtime = environmentVariable("XDG_RUNTIME_DIR")) {
        const std::filesystem::path dir = utf8Path(*runtime);
        struct stat info {};
        // Mode 0700 passes; 0750 & 077 leaves 050, and the program folder is used instead.
        if (dir.is_absolute() && ::lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
            info.st_uid == ::geteuid() && (info.st_mode & 077) == 0) {
            return dir / (raiseEndpointName(folder) + ".sock");
        }
    }
    return folder / "velmora.sock";
}

bool fillAddress(const std::filesystem::path& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    const std::string& native = path.native();
    // The ending NUL must fit as well: where sun_path has 108 bytes, as on Linux, the longest path
    // is 107.
    if (native.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, native.c_str(), native.size() + 1);
    return true;
}

// Only a socket of this user's own is ever reached, or removed: never what a link names.
bool isOwnSocket(const std::filesystem::path& path, struct stat* found = nullptr) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) ||
        info.st_uid != ::geteuid()) {
        return false;
    }
    if (found != nullptr) {
        *found = info;
    }
    return true;
}

// The kernel names the user at the other end, so nothing the peer sends can change the answer. A
// failed query counts as another user.
bool peerIsThisUser(int fd) {
#ifdef SO_PEERCRED
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(fd, &uid, &gid) == 0 && uid == ::geteuid();
#endif
}

void closeQuietly(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

}  // namespace

// What the listener owns. A listen that fails halfway drops it half built, so the destructor copes
// with descriptors still at -1, an empty path and no thread.
struct RaiseListener::Impl {
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
    int socket = -1;
    // The destructor writes one byte to this pipe and nobody reads it, so the pipe stays readable
    // for each later poll.
    int stopRead = -1;
    int stopWrite = -1;
    std::function<void()> onRaise;
    std::thread thread;

    ~Impl() {
        // The thread goes first, since it uses the descriptors and onRaise until it is joined. For
        // the same reason onRaise must not destroy the listener: the thread would be joining
        // itself.
        if (thread.joinable()) {
            const char stop = 's';
            while (::write(stopWrite, &stop, 1) < 0 && errno == EINTR) {
            }
            thread.join();
        }
        closeQuietly(socket);
        closeQuietly(stopRead);
        closeQuietly(stopWrite);
        // Removed only while it is still the socket this listener made.
        struct stat info {};
        if (!path.empty() && isOwnSocket(path, &info) && info.st_dev == device &&
            info.st_ino == inode) {
            ::unlink(path.c_str());
        }
    }

    // The request, read within its time; false when the caller sent anything else.
    bool readRequest(int connection) const {
        std::string got;
        // One deadline covers the whole request, so sending a byte at a time wins a caller no
        // extra time.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestWaitMs);
        // The request is 6 bytes. After exactly 6 the loop still waits for the caller to close; a
        // seventh byte ends it and fails the comparison.
        while (got.size() <= kRaiseRequest.size()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd waits[2] = {{connection, POLLIN, 0}, {stopRead, POLLIN, 0}};
            const int ready = ::poll(waits, 2, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            // A stop wins over data that is also ready, so a slow caller cannot hold up the
            // destructor's join.
            if (ready <= 0 || (waits[1].revents & POLLIN) != 0) {
                return false;
            }
            char buffer[16];
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;  // the caller is done
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got == kRaiseRequest;
    }

    void run() {
        for (;;) {
            pollfd waits[2] = {{socket, POLLIN, 0}, {stopRead, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            // Looked at before the socket, so a waiting connection is not served once stopping has
            // begun.
            if ((waits[1].revents & POLLIN) != 0) {
                return;
            }
            const int connection = ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                continue;
            }
            // Another user's bytes are not even read. Callers are served one at a time, so a
            // silent one delays the next by about kRequestWaitMs.
            const bool raise = peerIsThisUser(connection) && readRequest(connection);
            ::close(connection);
            if (raise) {
                // Runs on this thread, and no further request is taken until it returns; an
                // exception leaving it would end the program.
                onRaise();
            }
        }
    }
};

RaiseListener::RaiseListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here because unique_ptr can destroy Impl only where its type is complete.
RaiseListener::~RaiseListener() = default;

std::unique_ptr<RaiseListener> RaiseListener::listen(const std::filesystem::path& folder,
                                                     std::function<void()> onRaise,
                                                     std::string* problem) {
    // Returning from listen after this destroys impl, which closes whatever was opened so far.
    auto fail = [problem](std::string why) -> std::unique_ptr<RaiseListener> {
        diag::warn("a second program on the folder cannot bring this one forward: {}", why);
        if (problem != nullptr) {
            *problem = std::move(why);
        }
        return nullptr;
    };
    auto impl = std::make_unique<Impl>();
    const std::filesystem::path path = endpointPath(folder);
    sockaddr_un address{};
    if (!fillAddress(path, address)) {
        return fail(pathText(path) + ": the path is too long for a socket");
    }
    // A socket left by a program that was killed: the folder's lock is ours now, so is its place.
    // Anything else there (a link, a file) is left alone, and nothing listens.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!isOwnSocket(path)) {
            return fail(pathText(path) + ": something that is not our socket is in its place");
        }
        ::unlink(path.c_str());
    }
    impl->socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (impl->socket < 0) {
        return fail(std::string("socket: ") + std::strerror(errno));
    }
    // bind creates the socket's file and fails when something already stands at the path, so
    // nothing that appears after the unlink is overwritten.
    if (::bind(impl->socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return fail(pathText(path) + ": " + std::strerror(errno));
    }
    // Narrowed before listen(): until then nobody can connect, so no other user ever could.
    if (::chmod(path.c_str(), 0600) != 0 || !isOwnSocket(path, &info)) {
        ::unlink(path.c_str());
        return fail(pathText(path) + ": cannot be made private");
    }
    // Set only once the file is known to be ours: from here on a failure lets the destructor
    // remove it.
    impl->path = path;
    impl->device = info.st_dev;
    impl->inode = info.st_ino;
    int stop[2];
    if (::listen(impl->socket, 4) != 0 || ::pipe2(stop, O_CLOEXEC) != 0) {
        return fail(pathText(path) + ": " + std::strerror(errno));
    }
    impl->stopRead = stop[0];
    impl->stopWrite = stop[1];
    impl->onRaise = std::move(onRaise);
    // Moving the unique_ptr does not move the Impl, so this pointer stays valid. The fields that
    // run reads are set before the thread starts.
    Impl* running = impl.get();
    impl->thread = std::thread([running] { running->run(); });
    return std::unique_ptr<RaiseListener>(new RaiseListener(std::move(impl)));
}

std::string raiseEndpoint(const std::filesystem::path& folder) {
    return pathText(endpointPath(folder));
}

bool requestRaise(const std::filesystem::path& folder) {
    const std::filesystem::path path = endpointPath(folder);
    sockaddr_un address{};
    if (!fillAddress(path, address) || !isOwnSocket(path)) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // On Linux this also limits a connect that waits on a full backlog, not just the send.
    const timeval limit{kRequestWaitMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // The path was checked in an earlier step and may have changed since, so the connected peer is
    // checked too.
    bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                peerIsThisUser(fd);
    if (sent) {
        // MSG_NOSIGNAL turns a peer that hung up into an error instead of a SIGPIPE, which by
        // default ends the process.
        const ssize_t n = ::send(fd, kRaiseRequest.data(), kRaiseRequest.size(), MSG_NOSIGNAL);
        sent = n == static_cast<ssize_t>(kRaiseRequest.size());
    }
    ::close(fd);
    // True means the whole request was handed to the socket, not that the windows came forward.
    return sent;
}

}  // namespace velmora
