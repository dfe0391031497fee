#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace velmora {

class Clock;

// The session's timers on one thread: repeating timers and one-shots, on the given clock. A
// timer's task runs on the scheduler's thread and must be short; work that blocks goes elsewhere.
// A repeating timer that fell behind (a suspended machine, a manual clock moved far) runs once per
// missed interval, at most kMaxCatchUp times, then skips to the present.
class Scheduler {
public:
    using Task = std::function<void()>;
    using Id = int;
    static constexpr int kMaxCatchUp = 100;

    explicit Scheduler(Clock& clock);
    ~Scheduler();  // stop()
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // A repeating timer, first due one interval from now; an interval of 0 leaves it stopped.
    Id every(std::chrono::milliseconds interval, Task task);
    // Restarts the timer with a new interval counted from now; 0 stops it.
    void setInterval(Id id, std::chrono::milliseconds interval);
    // Runs the task once, after the delay.
    Id after(std::chrono::milliseconds delay, Task task);
    void cancel(Id id);

    // Ends the thread; a task that runs is finished first. Later calls do nothing.
    void stop();

private:
    struct Timer {
        Task task;
        std::chrono::milliseconds interval{0};  // 0: a one-shot, or a stopped repeating timer
        bool repeating = false;
        std::chrono::steady_clock::time_point due;
        bool armed = false;
    };
    void run();
    void changed();  // caller released mutex_

    Clock& clock_;
    std::mutex mutex_;  // guards everything below
    std::map<Id, Timer> timers_;
    Id nextId_ = 1;
    bool stopping_ = false;
    std::thread thread_;
    std::mutex stopMutex_;
};

}  // namespace velmora
