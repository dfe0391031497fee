#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace velmora {

// One background thread that runs posted tasks one at a time, in order: the commands of the
// front-ends run here, so that a front-end never waits for the network. A task that throws is
// logged and ends there; the lane goes on.
class Lane {
public:
    explicit Lane(std::string name);
    ~Lane();  // stop()
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // False once the lane is stopping.
    bool post(std::function<void()> task);
    // True while a task runs or waits.
    bool busy() const;
    // Drops the waiting tasks, lets the running one finish and joins the thread.
    void stop();

private:
    void run();

    const std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
    std::mutex stopMutex_;
};

}  // namespace velmora
