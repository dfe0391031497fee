// A second program asks the first to come forward: one fixed request on an endpoint of the folder
// that only this user reaches; anything else, or any link in its place, does nothing.
#include "platform/raise_channel.h"
#include "platform/environment_variable.h"
#include "support/raise_endpoint.h"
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
    if (const fs::path socket = testing::raiseSocketFile(folder_); !socket.empty()) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(socket))) << "the socket file is removed";
    }
}

TEST_F(RaiseChannelTest, EndpointNamesFollowTheFolderNotItsSpelling) {
    EXPECT_EQ(raiseEndpointName(folder_), raiseEndpointName(folder_ / ""));
    EXPECT_EQ(raiseEndpointName(folder_), raiseEndpointName(folder_ / "sub" / ".."));
    EXPECT_NE(raiseEndpointName(folder_), raiseEndpointName(folder_ / "sub"));
    EXPECT_NE(raiseEndpointName(folder_, "user-a"), raiseEndpointName(folder_, "user-b"));
    EXPECT_EQ(raiseEndpointName(folder_).size(), std::string("velmora-").size() + 16);
}

TEST_F(RaiseChannelTest, AnythingButTheOneRequestDoesNothing) {
    Raises raises;
    auto listener = RaiseListener::listen(folder_, raises.handler());
    ASSERT_TRUE(listener);
    if (const fs::path socket = testing::raiseSocketFile(folder_); !socket.empty()) {
        EXPECT_EQ(fs::status(socket).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << "this user's alone";
    }

    for (const std::string& bytes :
         std::initializer_list<std::string>{"", "raise", "raise\nraise\n", "RAISE\n", "raisex\n",
                                            "quit\n", std::string(4096, 'r')}) {
        testing::sendRawRaise(folder_, bytes);
    }
    // The listener takes its callers one at a time: once the real request has come through, every
    // one before it has been read and dropped.
    ASSERT_TRUE(testing::sendRawRaise(folder_, "raise\n"));
    ASSERT_TRUE(raises.waitFor(1));
    EXPECT_EQ(raises.count(), 1);
}

TEST_F(RaiseChannelTest, ALinkInTheEndpointsPlaceIsNeitherFollowedNorReplaced) {
    if (testing::raiseSocketFile(folder_).empty()) {
        GTEST_SKIP() << "a named pipe has no file a link could stand in for";
    }
    // A link to another folder's live socket: a request must not reach that program.
    const fs::path elsewhere = folder_ / "elsewhere";
    fs::create_directories(elsewhere);
    Raises theirs;
    auto theirListener = RaiseListener::listen(elsewhere, theirs.handler());
    ASSERT_TRUE(theirListener);
    const fs::path endpoint = testing::raiseSocketFile(folder_);
    fs::create_symlink(testing::raiseSocketFile(elsewhere), endpoint);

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
    const fs::path endpoint = testing::raiseSocketFile(folder_);
    if (endpoint.empty()) {
        GTEST_SKIP() << "a named pipe goes with the program that made it";
    }
    ASSERT_TRUE(testing::leaveDeadSocket(endpoint));
    EXPECT_FALSE(requestRaise(folder_));
    Raises raises;
    std::string problem;
    auto listener = RaiseListener::listen(folder_, raises.handler(), &problem);
    ASSERT_TRUE(listener) << problem;
    EXPECT_TRUE(requestRaise(folder_));
    EXPECT_TRUE(raises.waitFor(1));
}

TEST_F(RaiseChannelTest, UnderXdgRuntimeDirTheEndpointIsNamedAfterTheFolder) {
    if (testing::raiseSocketFile(folder_).empty()) {
        GTEST_SKIP() << "no XDG_RUNTIME_DIR for named pipes";
    }
    const fs::path runtime = folder_ / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setEnvironmentVariable("XDG_RUNTIME_DIR", runtime.string());
    Raises raises;
    auto listener = RaiseListener::listen(folder_, raises.handler());
    ASSERT_TRUE(listener);
    const fs::path socket = runtime / (raiseEndpointName(folder_) + ".sock");
    EXPECT_EQ(testing::raiseSocketFile(folder_), socket);
    EXPECT_TRUE(fs::is_socket(socket));
    EXPECT_FALSE(fs::exists(folder_ / "velmora.sock"));
    EXPECT_TRUE(requestRaise(folder_));
    EXPECT_TRUE(raises.waitFor(1));
}

}  // namespace
}  // namespace velmora
