/*
 * Exercises the worker pool from outside, through its return values, counters and state. Timing is
 * controlled with gates: tasks block on a gate, the test waits until the pool reports the expected
 * number of busy workers, checks the counters while nothing can move, then opens the gate. Tasks
 * report back through atomics or containers under a mutex, and the tests often stop the pool in a
 * waiting mode before reading the results. Tasks hold references to locals of the test, so those
 * locals have to live until the workers are done.
 */
#include "feed/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using State = WorkerPool::State;

constexpr auto kDeadline = 10s;

// Polls a condition until it holds or the deadline has passed.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = kDeadline) {
    // The steady clock is used because a change of the system time must not shorten or stretch the
    // limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds returns without
    // sleeping, even with a limit of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Holds tasks until opened. A task never waits longer than the deadline, so a failing test
// cannot hang the suite.
class Gate {
public:
    void open() {
        {
            // The flag changes under the mutex; otherwise a waiter that has just found it false,
            // but is not yet asleep, could miss the notification.
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wake-ups and a gate opened before the task arrived. The
        // result is dropped, so a task that timed out carries on like one let through.
        cv_.wait_for(lock, kDeadline, [this] { return open_; });
    }
    ~Gate() { open(); }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// The counter rises only after the gate, so it counts finished tasks; to see that tasks have
// started, the tests look at busyThreads(). Both arguments are captured by reference and must
// outlive the task.
WorkerPool::Routine blockingTask(Gate& gate, std::atomic<int>& ran) {
    return [&gate, &ran](std::int32_t, std::int32_t) {
        gate.pass();
        ran.fetch_add(1);
    };
}

WorkerPool::Routine countingTask(std::atomic<int>& ran) {
    return [&ran](std::int32_t, std::int32_t) { ran.fetch_add(1); };
}

// Values out of range are adjusted, not refused. An idle time of 99 becomes 100, and a maximum of
// 2 below a minimum of 3 becomes 3. A stack of 12345 becomes 12288, which is 3 * 4096, while 1 and
// 8191 both end at 8192; 0 stays 0.
TEST(WorkerPoolTest, CreateAppliesDefaultsAndClamps) {
    struct Case {
        const char* name;
        std::function<bool(WorkerPool&)> create;
        int live, maxThreads, idleMs;
        std::uint32_t stack;
    };
    const Case cases[] = {
        {"defaults", [](WorkerPool& p) { return p.createPool(); }, 5, 20, 10000, 0},
        {"below the minimums", [](WorkerPool& p) { return p.createPool(0, 0, 99, false, 1); }, 1, 1,
         100, 8192},
        {"max below min", [](WorkerPool& p) { return p.createPool(3, 2, 100, false, 12345); }, 3, 3,
         100, 12288},
        {"main window's pool", [](WorkerPool& p) { return p.createPool(10, 50); }, 10, 50, 10000,
         0},
        {"stack just below a page multiple",
         [](WorkerPool& p) { return p.createPool(2, 4, 5000, false, 8191); }, 2, 4, 5000, 8192},
        {"stack on a page multiple",
         [](WorkerPool& p) { return p.createPool(2, 4, 5000, false, 16384); }, 2, 4, 5000, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerPool pool;
        ASSERT_TRUE(c.create(pool));
        EXPECT_EQ(pool.state(), State::Running);
        EXPECT_EQ(pool.liveThreads(), c.live) << "every permanent worker runs when create returns";
        EXPECT_EQ(pool.maxThreads(), c.maxThreads);
        EXPECT_EQ(pool.idleTimeoutMs(), c.idleMs);
        EXPECT_EQ(pool.stackSize(), c.stack);
        // Mode 0 waits for the workers, so the state and the thread count can be read right after
        // it without polling.
        EXPECT_TRUE(pool.stopPool(0));
        EXPECT_EQ(pool.state(), State::Stopped);
        EXPECT_EQ(pool.liveThreads(), 0);
    }
}

TEST(WorkerPoolTest, CreateOnARunningPoolChangesNothing) {
    WorkerPool pool;
    ASSERT_TRUE(pool.createPool(10, 50));
    // The defaults would give 5 workers and a maximum of 20, so the unchanged 10 and 50 below show
    // that the refused call touched nothing.
    EXPECT_FALSE(pool.createPool());
    EXPECT_EQ(pool.liveThreads(), 10);
    EXPECT_EQ(pool.maxThreads(), 50);
    EXPECT_EQ(pool.idleTimeoutMs(), 10000);
    EXPECT_EQ(pool.state(), State::Running);
}

TEST(WorkerPoolTest, PostRefusedUnlessRunningAndPoolRestarts) {
    WorkerPool pool;
    std::atomic<int> ran{0};
    EXPECT_FALSE(pool.postTask(countingTask(ran), 1, 2)) << "never created";
    EXPECT_TRUE(pool.stopPool()) << "stopping a stopped pool succeeds";

    ASSERT_TRUE(pool.createPool(1, 2));
    EXPECT_FALSE(pool.postTask(nullptr, 1, 2));
    EXPECT_EQ(pool.queuedTasks(), 0);
    ASSERT_TRUE(pool.stopPool(0));
    EXPECT_FALSE(pool.postTask(countingTask(ran), 1, 2)) << "after stop";
    EXPECT_EQ(pool.queuedTasks(), 0);

    ASSERT_TRUE(pool.createPool(1, 2)) << "a stopped pool can be created again";
    std::atomic<int> sum{0};
    // Swapped arguments would give 24 instead of 42.
    ASSERT_TRUE(pool.postTask([&](std::int32_t a, std::int32_t b) { sum = a * 10 + b; }, 4, 2));
    // Mode 1 runs what is queued and waits for it, so the sum is final when it is read.
    ASSERT_TRUE(pool.stopPool(1));
    EXPECT_EQ(sum.load(), 42) << "routine(arg1, arg2)";
    // The refused tasks did not run later either, although the pool was started again in between.
    EXPECT_EQ(ran.load(), 0);
}

TEST(WorkerPoolTest, TasksStartInPostedOrder) {
    WorkerPool pool;
    // A single worker is needed here: with more, tasks started in order could still record their
    // numbers out of order.
    ASSERT_TRUE(pool.createPool(1, 1));
    std::mutex mutex;
    std::vector<int> order;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(pool.postTask(
            [&](std::int32_t n, std::int32_t) {
                std::lock_guard lock(mutex);
                order.push_back(n);
            },
            i, 0));
    }
    // Runs all 200 tasks and waits for the worker to end, after which the vector can be read
    // without the lock.
    ASSERT_TRUE(pool.stopPool(1));
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

TEST(WorkerPoolTest, BatchRunsEachTaskWithItsArgumentsInOrderOrIsRefusedWhole) {
    WorkerPool pool;
    std::mutex mutex;
    std::vector<std::pair<int, int>> seen;
    const WorkerPool::Routine record = [&](std::int32_t a, std::int32_t b) {
        std::lock_guard lock(mutex);
        seen.emplace_back(a, b);
    };
    const std::vector<WorkerPool::TaskArgs> batch = {{3, -1}, {1, 7}, {2, 0}};
    EXPECT_FALSE(pool.postTasks(record, batch)) << "never created";

    ASSERT_TRUE(pool.createPool(1, 1));
    EXPECT_FALSE(pool.postTasks(nullptr, batch));
    EXPECT_EQ(pool.queuedTasks(), 0);
    ASSERT_TRUE(pool.postTasks(record, batch));
    ASSERT_TRUE(pool.postTasks(record, std::vector<WorkerPool::TaskArgs>{{9, 9}}));
    ASSERT_TRUE(pool.stopPool(1));
    // Exactly four pairs: the refused batches left nothing behind, and the second accepted batch
    // comes after the whole first one.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{3, -1}, {1, 7}, {2, 0}, {9, 9}}));
    EXPECT_FALSE(pool.postTasks(record, batch)) << "after stop";
    EXPECT_EQ(pool.queuedTasks(), 0);
}

// A batch wakes one sleeping worker; the workers pass the wake-up on, so the tasks still run side
// by side: here each task waits until all three run at once.
TEST(WorkerPoolTest, BatchPostedToSleepingWorkersRunsInParallel) {
    WorkerPool pool;
    ASSERT_TRUE(pool.createPool(3, 3));
    ASSERT_TRUE(waitUntil([&] { return pool.liveThreads() == 3; }));
    std::this_thread::sleep_for(20ms);  // past the idle workers' polling: all of them sleep

    std::mutex mutex;
    std::condition_variable allIn;
    int running = 0;
    std::atomic<int> metTheOthers{0};
    const WorkerPool::Routine meet = [&](std::int32_t, std::int32_t) {
        std::unique_lock lock(mutex);
        ++running;
        allIn.notify_all();
        // The count is never lowered, so tasks run one after another would give 1, 2, 3 and only
        // the last would see 3. All three succeed only if the first two are still waiting when the
        // third arrives.
        if (allIn.wait_for(lock, 5s, [&] { return running == 3; })) {
            metTheOthers.fetch_add(1);
        }
    };
    ASSERT_TRUE(pool.postTasks(meet, std::vector<WorkerPool::TaskArgs>(3)));
    // Checked before the stop, which wakes every worker.
    EXPECT_TRUE(waitUntil([&] { return metTheOthers.load() == 3; }, 3s));
    ASSERT_TRUE(pool.stopPool(1));
}

TEST(WorkerPoolTest, GrowsOneAtATimeToBusyPlusQueuedUpToTheMaximum) {
    Gate gate;
    std::atomic<int> ran{0};
    WorkerPool pool;
    // The long idle time keeps temporary workers from leaving while the counts are checked.
    ASSERT_TRUE(pool.createPool(10, 15, 60000));
    // 10 permanent workers busy and 3 tasks queued: three temporary workers join.
    for (int i = 0; i < 13; ++i) {
        ASSERT_TRUE(pool.postTask(blockingTask(gate, ran), i, 0));
    }
    ASSERT_TRUE(waitUntil([&] { return pool.busyThreads() == 13; }))
        << "live " << pool.liveThreads() << " busy " << pool.busyThreads();
    EXPECT_EQ(pool.liveThreads(), 13) << "no thread beyond busy + queued";
    EXPECT_EQ(pool.queuedTasks(), 0);

    // Four more tasks: two more threads reach the maximum, two tasks stay queued.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(pool.postTask(blockingTask(gate, ran), i, 0));
    }
    // Of the 17 tasks posted, 15 hold a worker and 2 wait. With the gate closed these numbers
    // cannot change.
    ASSERT_TRUE(waitUntil([&] { return pool.busyThreads() == 15; }));
    EXPECT_EQ(pool.liveThreads(), 15);
    EXPECT_EQ(pool.queuedTasks(), 2);

    gate.open();
    ASSERT_TRUE(waitUntil([&] { return ran.load() == 17; }));
    EXPECT_TRUE(pool.stopPool(0));
}

TEST(WorkerPoolTest, TemporaryWorkersEndAfterTheirIdleTime) {
    Gate gate;
    std::atomic<int> ran{0};
    WorkerPool pool;
    // One permanent worker and room for three temporary ones, with the shortest idle time the pool
    // accepts.
    ASSERT_TRUE(pool.createPool(1, 4, 100));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(pool.postTask(blockingTask(gate, ran), i, 0));
    }
    ASSERT_TRUE(waitUntil([&] { return pool.busyThreads() == 4; }));
    ASSERT_EQ(pool.liveThreads(), 4);
    gate.open();
    // Polled, because temporary workers leave only after they have been idle for their time, not
    // when their task ends.
    ASSERT_TRUE(waitUntil([&] { return pool.liveThreads() == 1; }))
        << "live " << pool.liveThreads();
    EXPECT_EQ(ran.load(), 4);

    // The permanent worker stays and the pool grows again on demand.
    Gate second;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(pool.postTask(blockingTask(second, ran), i, 0));
    }
    ASSERT_TRUE(waitUntil([&] { return pool.busyThreads() == 2; }));
    EXPECT_EQ(pool.liveThreads(), 2);
    second.open();
    ASSERT_TRUE(pool.stopPool(1));
    // Four tasks from the first round and two from the second.
    EXPECT_EQ(ran.load(), 6);
}

TEST(WorkerPoolTest, StopModesDropOrRunQueuedTasksAndWaitOrNot) {
    struct Case {
        int mode;
        bool runsQueued;
        bool waits;
    };
    // Modes 0 and 2 drop the queue, 1 and 3 run it; 0 and 1 wait for the workers, 2 and 3 return
    // at once. Any other number tried here, 7 or -1, acts like 0.
    for (const Case c : {Case{0, false, true}, Case{1, true, true}, Case{2, false, false},
                         Case{3, true, false}, Case{7, false, true}, Case{-1, false, true}}) {
        SCOPED_TRACE(c.mode);
        Gate gate;
        std::atomic<int> blockerRan{0};
        std::atomic<int> queuedRan{0};
        WorkerPool pool;
        ASSERT_TRUE(pool.createPool(1, 1));
        ASSERT_TRUE(pool.postTask(blockingTask(gate, blockerRan), 0, 0));
        // The only worker has to be held by the blocker before more is posted; then all five tasks
        // stay queued until the stop decides about them.
        ASSERT_TRUE(waitUntil([&] { return pool.busyThreads() == 1; }));
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(pool.postTask(countingTask(queuedRan), i, 0));
        }
        ASSERT_EQ(pool.queuedTasks(), 5);

        std::atomic<bool> returned{false};
        std::atomic<bool> result{false};
        // Stopping runs on its own thread because the waiting modes do not return until the gate
        // opens, and this thread is the one that opens it.
        std::thread stopper([&] {
            result = pool.stopPool(c.mode);
            // Set after the result, so whoever sees it true also sees the final result.
            returned = true;
        });
        ASSERT_TRUE(waitUntil([&] { return pool.state() != State::Running; }));
        EXPECT_FALSE(pool.postTask(countingTask(queuedRan), 9, 0)) << "no task once stopping";
        EXPECT_FALSE(pool.stopPool(c.mode)) << "a pool already stopping";
        if (!c.waits) {
            EXPECT_TRUE(waitUntil([&] { return returned.load(); }))
                << "returns while a task still runs";
            // The blocker is still behind the gate, so the pool cannot have reached Stopped yet.
            EXPECT_EQ(pool.state(), State::Stopping);
        }
        gate.open();
        stopper.join();
        EXPECT_TRUE(result.load());
        if (c.waits) {
            EXPECT_EQ(pool.state(), State::Stopped) << "returned only after the workers ended";
        }
        // The modes that do not wait need this before the counters are final; for a pool already
        // stopped it simply succeeds.
        ASSERT_TRUE(pool.waitStopped());
        EXPECT_EQ(blockerRan.load(), 1);
        EXPECT_EQ(queuedRan.load(), c.runsQueued ? 5 : 0);
        EXPECT_EQ(pool.liveThreads(), 0);
        EXPECT_EQ(pool.busyThreads(), 0);
        EXPECT_EQ(pool.queuedTasks(), 0);
    }
}

TEST(WorkerPoolTest, WaitLimitGivesUpWhileATaskStillRuns) {
    Gate gate;
    std::atomic<int> ran{0};
    WorkerPool pool;
    ASSERT_TRUE(pool.createPool(1, 1));
    ASSERT_TRUE(pool.postTask(blockingTask(gate, ran), 0, 0));
    ASSERT_TRUE(waitUntil([&] { return pool.busyThreads() == 1; }));
    // Giving up ends only the wait. The stop stays in force, so the pool remains Stopping and can
    // be waited for again.
    EXPECT_FALSE(pool.stopPool(0, 30));
    EXPECT_EQ(pool.state(), State::Stopping);
    EXPECT_FALSE(pool.waitStopped(30));
    gate.open();
    EXPECT_TRUE(pool.waitStopped());
    EXPECT_EQ(pool.state(), State::Stopped);
}

TEST(WorkerPoolTest, ATaskMayStopItsOwnPoolWithoutWaitingForItself) {
    WorkerPool pool;
    ASSERT_TRUE(pool.createPool(2, 2));
    // Starts at -1 to tell "not called yet" from the call's own answer, which is stored as 0 or 1.
    std::atomic<int> result{-1};
    ASSERT_TRUE(
        pool.postTask([&](std::int32_t, std::int32_t) { result = pool.stopPool(0); }, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return result.load() != -1; }));
    EXPECT_EQ(result.load(), 0) << "it cannot wait for its own worker";
    // The refusal concerned only the wait: the stop did take effect, and a thread outside the pool
    // can wait for its end.
    EXPECT_TRUE(pool.waitStopped());
    EXPECT_EQ(pool.state(), State::Stopped);
}

TEST(WorkerPoolTest, AThrowingTaskLeavesThePoolWorking) {
    WorkerPool pool;
    // With at most one worker, the counting task can run only if the throw did not cost the pool
    // its ability to run tasks. An exception leaving a thread's function would end the whole
    // process.
    ASSERT_TRUE(pool.createPool(1, 1));
    std::atomic<int> ran{0};
    ASSERT_TRUE(
        pool.postTask([](std::int32_t, std::int32_t) { throw std::runtime_error("x"); }, 0, 0));
    ASSERT_TRUE(pool.postTask(countingTask(ran), 0, 0));
    ASSERT_TRUE(pool.stopPool(1));
    EXPECT_EQ(ran.load(), 1);
}

TEST(WorkerPoolTest, DestructionDropsQueuedTasksAndJoinsEveryThread) {
    Gate gate;
    std::atomic<int> blockerRan{0};
    std::atomic<int> queuedRan{0};
    // Held by pointer so that the test chooses the moment of destruction and can look at the
    // results afterwards.
    auto pool = std::make_unique<WorkerPool>();
    ASSERT_TRUE(pool->createPool(1, 3, 100));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(pool->postTask(blockingTask(gate, blockerRan), i, 0));
    }
    ASSERT_TRUE(waitUntil([&] { return pool->busyThreads() == 3; }));
    // A queued task owns a resource; dropping it must release it.
    auto owned = std::make_shared<int>(5);
    // A weak pointer watches the resource without keeping it alive. The shared pointer is moved
    // into the task, so no owner is left in the test.
    std::weak_ptr<int> watch = owned;
    // All three workers, the maximum, are held by the gate, so this task can only wait in the
    // queue.
    ASSERT_TRUE(pool->postTask(
        [owned = std::move(owned), &queuedRan](std::int32_t, std::int32_t) { queuedRan++; }, 0, 0));

    // The destructor stops with mode 2 and must then wait for the running tasks, which end only
    // once the opener has seen the stop.
    WorkerPool* raw = pool.get();
    std::thread opener([&] {
        waitUntil([&] { return raw->state() == State::Stopping; });
        gate.open();
    });
    // Blocks until the workers have ended, which is why the gate must be opened from another
    // thread.
    pool.reset();
    opener.join();
    EXPECT_EQ(blockerRan.load(), 3) << "running tasks finished before the pool went";
    EXPECT_EQ(queuedRan.load(), 0);
    EXPECT_TRUE(watch.expired()) << "the dropped task was released";
}

}  // namespace
}  // namespace velmora
