#include "client/lane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// What the lane's tasks did, in order, for a test thread to wait on.
class Trace {
public:
    void add(std::string step) {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
        changed_.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return steps_.size() >= count; });
    }
    std::vector<std::string> steps() {
        std::lock_guard lock(mutex_);
        return steps_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> steps_;
};

TEST(LaneTest, TasksRunInOrderAndOneThatThrowsEndsOnlyItself) {
    Trace trace;
    Lane lane("test");
    ASSERT_TRUE(lane.post([&] { trace.add("a"); }));
    ASSERT_TRUE(lane.post([] { throw std::runtime_error("broken task"); }));
    ASSERT_TRUE(lane.post([&] { trace.add("b"); }));
    ASSERT_TRUE(trace.waitFor(2));
    EXPECT_EQ(trace.steps(), (std::vector<std::string>{"a", "b"}));
}

// A delayed task is a timer: the lane runs what comes meanwhile, and the delayed one after.
TEST(LaneTest, ADelayedTaskLetsTheLaneRunOthersMeanwhile) {
    Trace trace;
    Lane lane("test");
    const auto posted = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ran;
    ASSERT_TRUE(lane.postAfter(200ms, [&] {
        ran = std::chrono::steady_clock::now();
        trace.add("late");
    }));
    ASSERT_TRUE(lane.postAfter(50ms, [&] { trace.add("soon"); }));
    ASSERT_TRUE(lane.post([&] { trace.add("now"); }));
    ASSERT_TRUE(trace.waitFor(3));
    EXPECT_EQ(trace.steps(), (std::vector<std::string>{"now", "soon", "late"}));
    EXPECT_GE(ran - posted, 200ms);
}

TEST(LaneTest, StopDropsWaitingAndDelayedTasksAndRefusesNewOnes) {
    Trace trace;
    std::mutex gate;
    std::unique_lock closed(gate);
    auto lane = std::make_unique<Lane>("test");
    ASSERT_TRUE(lane->post([&] {
        trace.add("running");
        std::lock_guard wait(gate);  // held until the stop has begun
    }));
    ASSERT_TRUE(lane->post([&] { trace.add("waiting"); }));
    ASSERT_TRUE(lane->postAfter(1h, [&] { trace.add("delayed"); }));
    ASSERT_TRUE(trace.waitFor(1));
    std::thread stopper([&] { lane->stop(); });
    while (lane->post([] {})) {
        std::this_thread::sleep_for(1ms);  // until the stop has begun
    }
    closed.unlock();
    stopper.join();
    EXPECT_EQ(trace.steps(), (std::vector<std::string>{"running"}));
    EXPECT_FALSE(lane->postAfter(1ms, [] {}));
}

// The lane's thread is waiting for the delayed task's time when the stop drops that task.
TEST(LaneTest, AStopWhileTheLaneWaitsForADelayedTaskEndsTheWait) {
    std::atomic<bool> ran{false};
    Lane lane("test");
    ASSERT_TRUE(lane.postAfter(1h, [&] { ran = true; }));
    std::this_thread::sleep_for(20ms);  // the thread is in its timed wait by now
    const auto start = std::chrono::steady_clock::now();
    lane.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(ran.load());
}

}  // namespace
}  // namespace velmora
