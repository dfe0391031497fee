#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace velmora {

// A pool with a core of permanent workers and temporary ones added by a manager thread while more
// tasks are running or queued than there are threads; a temporary worker ends after idleTimeout
// without work. Tasks run first in, first out.
class WorkerPool {
public:
    using Routine = std::function<void(std::int32_t, std::int32_t)>;

    enum class State : int { Stopped = 0, Running = 1, Starting = 2, Stopping = 3 };

    WorkerPool();
    ~WorkerPool();  // stopPool(2): queued tasks dropped, no wait; then joins every thread
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Defaults: 5 permanent workers (below 1: 1), at most 20 threads (at least minThreads),
    // 10000 ms idle time (below 100: 100). stackSize is accepted for compatibility: portable
    // threads use the platform's default stack. False when the pool is not stopped or no worker
    // started.
    bool createPool(int minThreads = 5, int maxThreads = 20, int idleTimeoutMs = 10000,
                    bool pumpMessages = false, std::uint32_t stackSize = 0);

    // Modes 0 and 2 drop queued tasks, 1 and 3 run them first; 0 and 1 wait until the workers
    // have ended and join them (waitLimitMs > 0: false when that passed first). Outside 0..3
    // counts as 0. True when the pool was already stopped; false while it starts or stops.
    // Called from inside a task, modes 0 and 1 cannot wait for their own worker: false.
    bool stopPool(int mode = 0, int waitLimitMs = 0, bool pumpMessages = false);

    // False when the pool is not running or the routine is empty. A routine that throws is
    // ended there; the pool goes on.
    bool postTask(Routine routine, std::int32_t arg1, std::int32_t arg2);

    struct TaskArgs {
        std::int32_t arg1 = 0;
        std::int32_t arg2 = 0;
    };
    // One task of the routine per element, queued in order under one lock, so that a poster of a
    // burst (a feed frame's table updates) does not contend for the queue once per task. All or
    // nothing: false, with nothing queued, when the pool is not running or the routine is empty.
    bool postTasks(const Routine& routine, std::span<const TaskArgs> args);

    State state() const { return static_cast<State>(poolState_.load()); }
    int liveThreads() const { return liveThreads_.load(); }
    int busyThreads() const { return busyThreads_.load(); }
    int queuedTasks() const { return queuedTasks_.load(); }
    int maxThreads() const { return maxThreads_.load(); }
    int idleTimeoutMs() const { return idleTimeoutMs_.load(); }
    std::uint32_t stackSize() const { return stackSize_.load(); }

    // After a stop has begun (from any thread): waits until the last worker has ended and joins
    // them. False when the pool is running or starting, or when waitLimitMs > 0 passed first.
    bool waitStopped(int waitLimitMs = 0);

private:
    struct Task {
        Routine routine;
        std::int32_t arg1 = 0;
        std::int32_t arg2 = 0;
    };

    void workerLoop(bool temporary);
    void managerLoop();
    bool startWorker(bool temporary);                       // caller holds mutex_
    void joinFinished(std::unique_lock<std::mutex>& lock);  // joins workers that have ended
    bool waitUntilStopped(std::unique_lock<std::mutex>& lock, int waitLimitMs);

    std::atomic<int> poolState_{0};
    std::atomic<int> tasksEnabled_{0};
    std::atomic<int> liveThreads_{0};
    std::atomic<int> busyThreads_{0};
    std::atomic<int> queuedTasks_{0};
    std::atomic<int> maxThreads_{20};
    std::atomic<int> idleTimeoutMs_{10000};
    std::atomic<std::uint32_t> stackSize_{0};

    // Guards everything below; every change of poolState_ is made under it too, so that no
    // wake-up is lost.
    std::mutex mutex_;
    std::condition_variable taskReady_;      // workers: a task is queued or the pool stops
    std::condition_variable needThread_;     // manager: more work than threads, or stop
    std::condition_variable threadStarted_;  // creators: a new worker is counted
    std::condition_variable stopped_;        // stopPool: the last worker has ended
    std::deque<Task> queue_;
    bool needThreadFlag_ = false;
    bool managerExit_ = false;
    int pendingStarts_ = 0;             // threads created that have not counted themselves yet
    int spinning_ = 0;                  // idle workers polling the queue instead of sleeping
    std::vector<std::thread> threads_;  // every worker started and not yet joined
    std::vector<std::thread::id> finishedIds_;  // workers that have ended, to be joined
    std::thread manager_;
};

}  // namespace velmora
