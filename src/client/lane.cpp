#include "client/lane.h"
#include "platform/diagnostic_log.h"

#include <exception>
#include <system_error>
#include <utility>

namespace velmora {

Lane::Lane(std::string name) : name_(std::move(name)) {}

Lane::~Lane() {
    stop();
}

bool Lane::startLocked() {
    if (stopping_) {
        return false;
    }
    // Started with its first task: a lane this run never needs costs no thread.
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            diag::caught("starting command lane " + name_);
            return false;
        }
    }
    return true;
}

bool Lane::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (!startLocked()) {
            return false;
        }
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
}

bool Lane::postAfter(std::chrono::milliseconds delay, std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (!startLocked()) {
            return false;
        }
        delayed_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
    }
    wake_.notify_one();
    return true;
}

bool Lane::busy() const {
    std::lock_guard lock(mutex_);
    return running_ || !tasks_.empty();
}

void Lane::stop() {
    std::lock_guard once(stopMutex_);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
        delayed_.clear();
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void Lane::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (delayed_.empty()) {
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty() || !delayed_.empty(); });
        } else if (tasks_.empty()) {
            // A copy: a stop clears the delayed tasks, their times with them, while this waits.
            const Due due = delayed_.begin()->first;
            wake_.wait_until(lock, due);
        }
        if (stopping_) {
            return;
        }
        // Tasks that came due join the queue in the order they were posted.
        const Due now = std::chrono::steady_clock::now();
        while (!delayed_.empty() && delayed_.begin()->first <= now) {
            tasks_.push_back(std::move(delayed_.begin()->second));
            delayed_.erase(delayed_.begin());
        }
        if (tasks_.empty()) {
            continue;
        }
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        running_ = true;
        lock.unlock();
        try {
            task();
        } catch (...) {
            // One failed command must not end the lane; the diagnostic log says what it was.
            diag::caught("command lane " + name_);
        }
        lock.lock();
        running_ = false;
    }
}

}  // namespace velmora
