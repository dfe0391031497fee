#include "client/scheduler.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// What the timers did, in order, with a wait for a count.
class Runs {
public:
    Scheduler::Task add(std::string name) {
        return [this, name] {
            {
                std::lock_guard lock(mutex_);
                runs_.push_back(name);
            }
            changed_.notify_all();
        };
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return runs_.size() >= count; });
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(runs_, {});
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> runs_;
};

TEST(Scheduler, RepeatingTimersAndOneShotsRunInTheOrderTheClockReachesThem) {
    ManualClock clock;
    Runs runs;
    Scheduler scheduler(clock);
    scheduler.every(200ms, runs.add("marquee"));
    const Scheduler::Id second = scheduler.every(0ms, runs.add("clock"));  // stopped at first
    scheduler.after(500ms, runs.add("once"));

    clock.advance(1000ms);
    ASSERT_TRUE(runs.waitFor(6));
    EXPECT_EQ(runs.take(), (std::vector<std::string>{"marquee", "marquee", "once", "marquee",
                                                     "marquee", "marquee"}));

    // Started now: its first run is one interval from now, not from the scheduler's start.
    scheduler.setInterval(second, 1000ms);
    clock.advance(999ms);
    ASSERT_TRUE(runs.waitFor(4));
    clock.advance(1ms);
    ASSERT_TRUE(runs.waitFor(6));
    const auto after = runs.take();
    EXPECT_EQ(std::count(after.begin(), after.end(), "clock"), 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), "once"), 0) << "a one-shot runs once";

    // Stopped again: it no longer runs.
    scheduler.setInterval(second, 0ms);
    clock.advance(2000ms);
    ASSERT_TRUE(runs.waitFor(10));
    const auto stopped = runs.take();
    EXPECT_EQ(std::count(stopped.begin(), stopped.end(), "clock"), 0);
}

TEST(Scheduler, ACancelledOneShotNeverRunsAndAFarJumpIsCaughtUpOnlySoFar) {
    ManualClock clock;
    Runs runs;
    Scheduler scheduler(clock);
    const Scheduler::Id once = scheduler.after(100ms, runs.add("once"));
    scheduler.cancel(once);
    scheduler.every(10ms, runs.add("tick"));
    // A jump of a thousand intervals: the first run, and the last kMaxCatchUp intervals made up
    // for; then the timer keeps its pace from the present.
    constexpr std::size_t kCaughtUp = Scheduler::kMaxCatchUp + 1;
    clock.advance(10000ms);
    ASSERT_TRUE(runs.waitFor(kCaughtUp));
    clock.advance(10ms);
    ASSERT_TRUE(runs.waitFor(kCaughtUp + 1));
    scheduler.stop();
    const auto ran = runs.take();
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "once"), 0);
    EXPECT_EQ(ran.size(), kCaughtUp + 1);
}

TEST(Scheduler, StopEndsAWaitForAFarTimerAtOnce) {
    SystemClock clock;
    Runs runs;
    Scheduler scheduler(clock);
    scheduler.after(1h, runs.add("never"));
    scheduler.stop();  // would take an hour if the wait outlived the stop
    scheduler.stop();
    EXPECT_TRUE(runs.take().empty());
}

}  // namespace
}  // namespace velmora
