// A second program asks the first to come forward: one fixed request on an endpoint of the folder
// that only this user reaches; anything else, or any link in its place, does nothing.
#include "platform/raise_channel.h"
#include "platform/environment_variable.h"
#include "support/temp_path.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts the requests that reached the listener; waits for a count with a generous deadline.
class Raises {
public:
    std::function<void()> handler() {
        return [this] {
            std::lock_guard lock(mutex_);
            ++count_;
            changed_.notify_all();
        };
    }
    bool waitFor(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

class RaiseChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder_);
        saved_ = environmentVariable("XDG_RUNTIME_DIR");
        // The endpoint beside the program's files, where the test can see it.
        setEnvironmentVariable("XDG_RUNTIME_DIR", std::nullopt);
    }
    void TearDown() override {
        setEnvironmentVariable("XDG_RUNTIME_DIR", saved_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path folder_ = testing::uniqueTempPath("velmora-raise-");
    std::optional<std::string> saved_;
};

TEST_F(RaiseChannelTest, ARequestReachesTheListenerOfThatFolderOnly) {
    Raises raises;
    std::string problem;
    auto listener = RaiseListener::listen(folder_, raises.handler(), &problem);
    ASSERT_TRUE(listener) << problem;

    EXPECT_TRUE(requestRaise(folder_));
    EXPECT_TRUE(requestRaise(folder_ / "." / ""));  // the same folder, spelt otherwise
    EXPECT_TRUE(raises.waitFor(2));

    const fs::path other = folder_ / "other";
    fs::create_directories(other);
    EXPECT_FALSE(requestRaise(other)) << "nobody listens on another folder";

    // Gone with the listener: nothing is left to take a request.
    listener.reset();
    EXPECT_FALSE(requestRaise(folder_));
    EXPECT_EQ(raises.count(), 2);
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / "velmora.sock")));
}

TEST_F(RaiseChannelTest, EndpointNamesFollowTheFolderNotItsSpelling) {
    EXPECT_EQ(raiseEndpointName(folder_), raiseEndpointName(folder_ / ""));
    EXPECT_EQ(raiseEndpointName(folder_), raiseEndpointName(folder_ / "sub" / ".."));
    EXPECT_NE(raiseEndpointName(folder_), raiseEndpointName(folder_ / "sub"));
    EXPECT_NE(raiseEndpointName(folder_, "user-a"), raiseEndpointName(folder_, "user-b"));
    EXPECT_EQ(raiseEndpointName(folder_).size(), std::string("velmora-").size() + 16);
}

#ifndef _WIN32

// Connects to the socket at path and sends bytes as they are.
bool sendRaw(const fs::path& path, const std::string& bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool sent =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return sent;
}

TEST_F(RaiseChannelTest, AnythingButTheOneRequestDoesNothing) {
    Raises raises;
    auto listener = RaiseListener::listen(folder_, raises.handler());
    ASSERT_TRUE(listener);
    const fs::path socket = folder_ / "velmora.sock";
    struct stat info {};
    ASSERT_EQ(::lstat(socket.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "this user's alone";

    for (const std::string& bytes :
         std::initializer_list<std::string>{"", "raise", "raise\nraise\n", "RAISE\n", "raisex\n",
                                            "quit\n", std::string(4096, 'r')}) {
        sendRaw(socket, bytes);
    }
    // The listener takes its callers one at a time: once the real request has come through, every
    // one before it has been read and dropped.
    ASSERT_TRUE(sendRaw(socket, "raise\n"));
    ASSERT_TRUE(raises.waitFor(1));
    EXPECT_EQ(raises.count(), 1);
}

TEST_F(RaiseChannelTest, ALinkInTheEndpointsPlaceIsNeitherFollowedNorReplaced) {
    // A link to another folder's live socket: a request must not reach that program.
    const fs::path elsewhere = folder_ / "elsewhere";
    fs::create_directories(elsewhere);
    Raises theirs;
    auto theirListener = RaiseListener::listen(elsewhere, theirs.handler());
    ASSERT_TRUE(theirListener);
    const fs::path endpoint = folder_ / "velmora.sock";
    fs::create_symlink(elsewhere / "velmora.sock", endpoint);

    EXPECT_FALSE(requestRaise(folder_));
    std::string problem;
    Raises ours;
    EXPECT_FALSE(RaiseListener::listen(folder_, ours.handler(), &problem));
    EXPECT_NE(problem.find("velmora.sock"), std::string::npos) << problem;
    EXPECT_TRUE(fs::is_symlink(endpoint)) << "left as it was";

    // The program whose socket it names still takes its own requests, and got none of ours.
    EXPECT_TRUE(requestRaise(elsewhere));
    ASSERT_TRUE(theirs.waitFor(1));
    EXPECT_EQ(theirs.count(), 1);
}

TEST_F(RaiseChannelTest, ASocketLeftByAKilledProgramIsTakenOver) {
    const fs::path endpoint = folder_ / "velmora.sock";
    {
        // Bound and closed without removal, as a killed program leaves it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, endpoint.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    EXPECT_FALSE(requestRaise(folder_));
    Raises raises;
    std::string problem;
    auto listener = RaiseListener::listen(folder_, raises.handler(), &problem);
    ASSERT_TRUE(listener) << problem;
    EXPECT_TRUE(requestRaise(folder_));
    EXPECT_TRUE(raises.waitFor(1));
}

TEST_F(RaiseChannelTest, UnderXdgRuntimeDirTheEndpointIsNamedAfterTheFolder) {
    const fs::path runtime = folder_ / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setEnvironmentVariable("XDG_RUNTIME_DIR", runtime.string());
    Raises raises;
    auto listener = RaiseListener::listen(folder_, raises.handler());
    ASSERT_TRUE(listener);
    EXPECT_TRUE(fs::is_socket(runtime / (raiseEndpointName(folder_) + ".sock")));
    EXPECT_FALSE(fs::exists(folder_ / "velmora.sock"));
    EXPECT_TRUE(requestRaise(folder_));
    EXPECT_TRUE(raises.waitFor(1));
}

#endif

}  // namespace
}  // namespace velmora
