#include "client/lane.h"
#include "platform/diagnostic_log.h"

#include <exception>
#include <utility>

namespace velmora {

Lane::Lane(std::string name) : name_(std::move(name)) {
    thread_ = std::thread([this] { run(); });
}

Lane::~Lane() {
    stop();
}

bool Lane::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return false;
        }
        tasks_.push_back(std::move(task));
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
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void Lane::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (stopping_) {
            return;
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
