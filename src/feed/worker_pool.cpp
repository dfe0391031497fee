#include "feed/worker_pool.h"
#include "platform/diagnostic_log.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

namespace velmora {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kStopped = static_cast<int>(WorkerPool::State::Stopped);
constexpr int kRunning = static_cast<int>(WorkerPool::State::Running);
constexpr int kStarting = static_cast<int>(WorkerPool::State::Starting);
constexpr int kStopping = static_cast<int>(WorkerPool::State::Stopping);

// More than this many thread creations failing in a row end the attempt.
constexpr int kMaxStartFailures = 4;

// At most this many idle workers poll the queue, each for kSpinTime before it sleeps.
constexpr int kMaxSpinners = 2;
constexpr auto kSpinTime = std::chrono::microseconds(50);

// The pool whose worker runs on this thread, so that a task cannot wait for its own worker.
thread_local const WorkerPool* currentPool = nullptr;

std::uint32_t clampStackSize(std::uint32_t stackSize) {
    if (stackSize == 0) {
        return 0;
    }
    if (stackSize < 8192) {
        return 8192;
    }
    return stackSize / 4096 * 4096;
}

void joinAll(std::vector<std::thread>& threads) {
    for (std::thread& thread : threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    threads.clear();
}

}  // namespace

WorkerPool::WorkerPool() = default;

WorkerPool::~WorkerPool() {
    stopPool(2);
    // Workers finish the task in hand and end; none may outlive the members they use.
    std::vector<std::thread> threads;
    std::thread manager;
    {
        std::lock_guard lock(mutex_);
        threads = std::move(threads_);
        manager = std::move(manager_);
        finishedIds_.clear();
    }
    if (manager.joinable()) {
        manager.join();
    }
    joinAll(threads);
}

bool WorkerPool::createPool(int minThreads, int maxThreads, int idleTimeoutMs, bool pumpMessages,
                            std::uint32_t stackSize) {
    (void)pumpMessages;  // the core has no message loop to pump
    std::unique_lock lock(mutex_);
    int expected = kStopped;
    if (!poolState_.compare_exchange_strong(expected, kStarting)) {
        return false;
    }
    // Workers of an earlier run have all ended; join what is left of them.
    std::vector<std::thread> leftovers = std::move(threads_);
    threads_.clear();
    finishedIds_.clear();
    lock.unlock();
    joinAll(leftovers);
    lock.lock();

    minThreads = std::max(minThreads, 1);
    maxThreads_.store(std::max(maxThreads, minThreads));
    idleTimeoutMs_.store(std::max(idleTimeoutMs, 100));
    stackSize_.store(clampStackSize(stackSize));
    queue_.clear();
    needThreadFlag_ = false;
    managerExit_ = false;
    pendingStarts_ = 0;
    tasksEnabled_.store(1);
    liveThreads_.store(0);
    busyThreads_.store(0);
    queuedTasks_.store(0);

    try {
        manager_ = std::thread(&WorkerPool::managerLoop, this);
    } catch (const std::system_error&) {
        tasksEnabled_.store(0);
        poolState_.store(kStopped);
        return false;
    }

    int created = 0;
    int failures = 0;
    for (int i = 0; i < minThreads && failures <= kMaxStartFailures; ++i) {
        if (startWorker(false)) {
            ++created;
            failures = 0;
        } else {
            ++failures;
        }
    }
    // A thread that was created runs: wait until every one has counted itself.
    threadStarted_.wait(lock, [this] { return pendingStarts_ == 0; });

    if (created == 0) {
        managerExit_ = true;
        needThreadFlag_ = true;
        needThread_.notify_all();
        std::thread manager = std::move(manager_);
        lock.unlock();
        manager.join();
        lock.lock();
        tasksEnabled_.store(0);
        poolState_.store(kStopped);
        return false;
    }
    poolState_.store(kRunning);
    return true;
}

bool WorkerPool::stopPool(int mode, int waitLimitMs, bool pumpMessages) {
    (void)pumpMessages;
    std::unique_lock lock(mutex_);
    int expected = kRunning;
    if (!poolState_.compare_exchange_strong(expected, kStopping)) {
        return expected == kStopped;
    }
    if (mode < 0 || mode > 3) {
        mode = 0;
    }
    if (mode == 0 || mode == 2) {
        tasksEnabled_.store(0);  // queued tasks are dropped by the last worker
    }
    // In place of one exit marker per worker: workers see the stopping state and end once the
    // queue is empty (modes 1 and 3) or at once (modes 0 and 2).
    managerExit_ = true;
    needThreadFlag_ = true;
    taskReady_.notify_all();
    needThread_.notify_all();
    threadStarted_.notify_all();
    std::thread manager = std::move(manager_);
    lock.unlock();
    if (manager.joinable()) {
        manager.join();
    }

    if (mode == 2 || mode == 3) {
        return true;
    }
    if (currentPool == this) {
        return false;  // the calling task's own worker cannot end before the call returns
    }
    lock.lock();
    return waitUntilStopped(lock, waitLimitMs);
}

bool WorkerPool::waitStopped(int waitLimitMs) {
    if (currentPool == this) {
        return false;
    }
    std::unique_lock lock(mutex_);
    const int state = poolState_.load();
    if (state == kRunning || state == kStarting) {
        return false;
    }
    return waitUntilStopped(lock, waitLimitMs);
}

bool WorkerPool::waitUntilStopped(std::unique_lock<std::mutex>& lock, int waitLimitMs) {
    const auto stoppedOrRestarted = [this] { return poolState_.load() != kStopping; };
    if (waitLimitMs > 0) {
        if (!stopped_.wait_for(lock, milliseconds(waitLimitMs), stoppedOrRestarted)) {
            return false;
        }
    } else {
        stopped_.wait(lock, stoppedOrRestarted);
    }
    // A createPool that came in between has taken the old threads itself.
    if (poolState_.load() == kStopped) {
        std::vector<std::thread> threads = std::move(threads_);
        threads_.clear();
        finishedIds_.clear();
        lock.unlock();
        joinAll(threads);
    }
    return true;
}

bool WorkerPool::postTask(Routine routine, std::int32_t arg1, std::int32_t arg2) {
    if (!routine) {
        return false;
    }
    std::lock_guard lock(mutex_);
    if (poolState_.load() != kRunning) {
        return false;
    }
    try {
        queue_.push_back(Task{std::move(routine), arg1, arg2});
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int queued = queuedTasks_.fetch_add(1) + 1;
    if (spinning_ == 0) {
        taskReady_.notify_one();  // a polling worker takes it without being woken
    }
    const int threads = liveThreads_.load() + pendingStarts_;
    if (threads < maxThreads_.load() && threads < busyThreads_.load() + queued) {
        needThreadFlag_ = true;
        needThread_.notify_one();
    }
    return true;
}

bool WorkerPool::postTasks(const Routine& routine, std::span<const TaskArgs> args) {
    if (!routine) {
        return false;
    }
    std::vector<Task> batch;
    try {
        batch.reserve(args.size());
        for (const TaskArgs& task : args) {
            batch.push_back(Task{routine, task.arg1, task.arg2});  // copied outside the lock
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    bool wakeWorker = false;
    bool wakeManager = false;
    {
        std::lock_guard lock(mutex_);
        if (poolState_.load() != kRunning) {
            return false;
        }
        const std::size_t before = queue_.size();
        try {
            for (Task& task : batch) {
                queue_.push_back(std::move(task));
            }
        } catch (const std::bad_alloc&) {
            queue_.resize(before);
            return false;
        }
        const int queued =
            queuedTasks_.fetch_add(static_cast<int>(batch.size())) + static_cast<int>(batch.size());
        // One wake-up: the worker that takes a task wakes the next while more are queued.
        wakeWorker = !batch.empty() && spinning_ == 0;
        const int threads = liveThreads_.load() + pendingStarts_;
        if (threads < maxThreads_.load() && threads < busyThreads_.load() + queued) {
            needThreadFlag_ = true;
            wakeManager = true;
        }
    }
    // After the unlock, so that the woken thread does not block at once on the held mutex.
    if (wakeWorker) {
        taskReady_.notify_one();
    }
    if (wakeManager) {
        needThread_.notify_one();
    }
    return true;
}

bool WorkerPool::startWorker(bool temporary) {
    ++pendingStarts_;
    try {
        threads_.emplace_back(&WorkerPool::workerLoop, this, temporary);
    } catch (const std::exception&) {
        diag::caught("starting a worker thread");
        --pendingStarts_;
        return false;
    }
    return true;
}

void WorkerPool::joinFinished(std::unique_lock<std::mutex>& lock) {
    if (finishedIds_.empty()) {
        return;
    }
    std::vector<std::thread> finished;
    for (const std::thread::id id : finishedIds_) {
        const auto it = std::find_if(threads_.begin(), threads_.end(),
                                     [id](const std::thread& t) { return t.get_id() == id; });
        if (it != threads_.end()) {
            finished.push_back(std::move(*it));
            threads_.erase(it);
        }
    }
    finishedIds_.clear();
    lock.unlock();
    joinAll(finished);  // they have left their loop; join only waits for them to return
    lock.lock();
}

void WorkerPool::workerLoop(bool temporary) {
    currentPool = this;
    std::unique_lock lock(mutex_);
    --pendingStarts_;
    liveThreads_.fetch_add(1);
    threadStarted_.notify_all();

    const auto ready = [this] {
        return !queue_.empty() || poolState_.load() == kStopping || tasksEnabled_.load() == 0;
    };
    for (;;) {
        if (!ready() && spinning_ < kMaxSpinners) {
            // Feed updates come in bursts of short tasks: a worker or two poll for a moment
            // before sleeping, so that a burst costs no futex wake-up per task (a wake-up on a
            // virtual machine can cost more than the task).
            ++spinning_;
            lock.unlock();
            const auto until = Clock::now() + kSpinTime;
            while (queuedTasks_.load(std::memory_order_relaxed) == 0 &&
                   poolState_.load(std::memory_order_relaxed) == kRunning && Clock::now() < until) {
                std::this_thread::yield();
            }
            lock.lock();
            --spinning_;
        }
        if (temporary) {
            if (!taskReady_.wait_for(lock, milliseconds(idleTimeoutMs_.load()), ready)) {
                break;  // no task within the idle time
            }
        } else {
            taskReady_.wait(lock, ready);
        }
        if (tasksEnabled_.load() == 0 || queue_.empty()) {
            break;
        }
        Task task = std::move(queue_.front());
        queue_.pop_front();
        busyThreads_.fetch_add(1);
        queuedTasks_.fetch_sub(1);
        // A post that found a spinner, or a batch, woke one worker at most: pass the work on.
        // Woken after the unlock, so that the woken worker does not preempt this one while it
        // still holds the lock that the poster needs.
        const bool wakeNext = !queue_.empty() && spinning_ == 0;
        lock.unlock();
        if (wakeNext) {
            taskReady_.notify_one();
        }
        try {
            task.routine(task.arg1, task.arg2);
        } catch (...) {
            // A task's failure is its own; the worker and the counters carry on.
            diag::caught("a worker pool task");
        }
        task = Task{};  // its captures are released outside the lock
        lock.lock();
        busyThreads_.fetch_sub(1);
    }

    liveThreads_.fetch_sub(1);
    finishedIds_.push_back(std::this_thread::get_id());
    std::deque<Task> dropped;
    if (liveThreads_.load() == 0 && pendingStarts_ == 0 && poolState_.load() == kStopping) {
        // The last worker of a stop: what is still queued is dropped and the pool is stopped.
        dropped.swap(queue_);
        tasksEnabled_.store(0);
        busyThreads_.store(0);
        queuedTasks_.store(0);
        poolState_.store(kStopped);
        stopped_.notify_all();
    } else if (temporary) {
        needThreadFlag_ = true;  // the manager joins this thread
        needThread_.notify_one();
    }
    lock.unlock();
    dropped.clear();
    currentPool = nullptr;
}

void WorkerPool::managerLoop() {
    std::unique_lock lock(mutex_);
    int failures = 0;
    for (;;) {
        joinFinished(lock);
        if (managerExit_) {
            break;
        }
        const int threads = liveThreads_.load() + pendingStarts_;
        if (poolState_.load() == kRunning && threads < maxThreads_.load() &&
            threads < busyThreads_.load() + queuedTasks_.load()) {
            if (startWorker(true)) {
                failures = 0;
                // One at a time: the next decision sees this worker counted.
                const auto limit = milliseconds(liveThreads_.load() * 10 + 1000);
                threadStarted_.wait_for(lock, limit,
                                        [this] { return pendingStarts_ == 0 || managerExit_; });
            } else if (++failures > kMaxStartFailures) {
                maxThreads_.store(liveThreads_.load());
                failures = 0;
            }
            continue;
        }
        needThread_.wait(lock, [this] { return needThreadFlag_; });
        needThreadFlag_ = false;
    }
}

}  // namespace velmora
