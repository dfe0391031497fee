#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace velmora {

// One background thread that runs posted tasks one at a time, in order: the commands of the
// front-ends run here, so that a front-end never waits for the network. The thread starts with the
// first task. A task that throws is logged and ends there; the lane goes on.
class Lane {
public:
    explicit Lane(std::string name);
    ~Lane();  // stop()
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // False once the lane is stopping, or when its thread cannot be started.
    bool post(std::function<void()> task);
    // The same once the delay is over (steady time): a timer, the lane runs other tasks meanwhile.
    // A task that comes due queues behind the tasks already waiting.
    bool postAfter(std::chrono::milliseconds delay, std::function<void()> task);
    // True while a task runs or waits (delayed tasks not counted).
    bool busy() const;
    // Drops the waiting and delayed tasks, lets the running one finish and joins the thread.
    void stop();

private:
    using Due = std::chrono::steady_clock::time_point;

    bool startLocked();  // caller holds mutex_
    void run();

    const std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::multimap<Due, std::function<void()>> delayed_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
    std::mutex stopMutex_;
};

}  // namespace velmora
