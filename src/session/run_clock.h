#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace velmora {

class SessionState;

// One tick of the run-time clock (every 1000 ms while automatic play is on): counts a second and
// keeps the run time in the window's state (shown as runTimeText); the tick that completes a
// minute counts it silently. The counters only grow during the life of the process.
void tickRunClock(SessionState& session);

// The run-time clock's timer ("时钟_运行时间"): interval 1000 ms while automatic play is on, 0 when
// stopped. The windows drive a real timer from it and call tickRunClock.
class RunClock {
public:
    static constexpr int kIntervalMs = 1000;

    void start() { setInterval(kIntervalMs); }
    void stop() { setInterval(0); }
    int intervalMs() const { return interval_.load(); }
    bool active() const { return intervalMs() != 0; }

    // Told the new interval after every change, on the thread that made it.
    void setObserver(std::function<void(int intervalMs)> observer);

private:
    void setInterval(int intervalMs);

    std::atomic<int> interval_{0};
    std::mutex observerMutex_;
    std::function<void(int)> observer_;
};

}  // namespace velmora
