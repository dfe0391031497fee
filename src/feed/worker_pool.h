#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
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
    // 10000 ms idle time (below 100: 100). stackSize is accepted for compatibility: portable threads
    // use the platform's default stack. False when the pool is not stopped or no worker started.
    bool createPool(int minThreads = 5, int maxThreads = 20, int idleTimeoutMs = 10000,
                    bool pumpMessages = false, std::uint32_t stackSize = 0);

    // Modes 0 and 2 drop queued tasks, 1 and 3 run them first; 0 and 1 wait until the workers
    // have ended (waitLimitMs > 0: false when that passed first). Outside 0..3 counts as 0.
    bool stopPool(int mode = 0, int waitLimitMs = 0, bool pumpMessages = false);

    // False when the pool is not running or the routine is empty.
    bool postTask(Routine routine, std::int32_t arg1, std::int32_t arg2);

    State state() const { return static_cast<State>(poolState_.load()); }
    int liveThreads() const { return liveThreads_.load(); }
    int busyThreads() const { return busyThreads_.load(); }
    int queuedTasks() const { return queuedTasks_.load(); }
    int maxThreads() const { return maxThreads_.load(); }
    int idleTimeoutMs() const { return idleTimeoutMs_.load(); }
    std::uint32_t stackSize() const { return stackSize_.load(); }

private:
    struct Task {
        Routine routine;
        std::int32_t arg1 = 0;
        std::int32_t arg2 = 0;
        bool exitMarker = false;
    };

    void workerLoop(bool temporary);
    void managerLoop();

    std::atomic<int> poolState_{0};
    std::atomic<int> tasksEnabled_{0};
    std::atomic<int> liveThreads_{0};
    std::atomic<int> busyThreads_{0};
    std::atomic<int> queuedTasks_{0};
    std::atomic<int> maxThreads_{20};
    std::atomic<int> idleTimeoutMs_{10000};
    std::atomic<std::uint32_t> stackSize_{0};

    std::mutex mutex_;  // guards queue_, threads_ and the wake-up flags below
    std::condition_variable taskReady_;
    std::condition_variable needThread_;
    std::condition_variable threadStarted_;
    std::deque<Task> queue_;
    bool needThreadFlag_ = false;
    std::vector<std::thread> threads_;  // every worker ever started and not yet joined
    std::thread manager_;
};

}  // namespace velmora
