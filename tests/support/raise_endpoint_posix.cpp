/*
 * Talks to the raise endpoint as a plain Unix stream socket, at the path raiseEndpoint gives for
 * the folder.
 */
#include "support/raise_endpoint.h"

#include "platform/path_text.h"
#include "platform/raise_channel.h"

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora::testing {
namespace {

sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the last byte is never written, so the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

}  // namespace

bool sendRawRaise(const std::filesystem::path& folder, const std::string& bytes) {
    const sockaddr_un address = addressOf(raiseSocketFile(folder));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // MSG_NOSIGNAL turns a peer that has hung up into a failed send instead of a SIGPIPE that
    // would end the test. A partial send counts as failure.
    const bool sent =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return sent;
}

std::filesystem::path raiseSocketFile(const std::filesystem::path& folder) {
    return utf8Path(raiseEndpoint(folder));
}

bool leaveDeadSocket(const std::filesystem::path& path) {
    const sockaddr_un address = addressOf(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // bind creates the socket file and close leaves it there. Without a listen, later connections
    // are refused.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

}  // namespace velmora::testing
