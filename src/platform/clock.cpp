/*
 * Implements two clocks whose waits end at a deadline or once the epoch counter differs from the
 * value passed in; the counter and the manual time change under the mutex, and then all waiters
 * are woken to check again.
 */
#include "platform/clock.h"

namespace velmora {

std::uint64_t SystemClock::epoch() const {
    std::lock_guard lock(mutex_);
    return epoch_;
}

void SystemClock::waitUntil(time_point deadline, std::uint64_t epoch) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return epoch_ != epoch; });
}

void SystemClock::interrupt() {
    {
        std::lock_guard lock(mutex_);
        ++epoch_;
    }
    changed_.notify_all();
}

Clock::time_point ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::uint64_t ManualClock::epoch() const {
    std::lock_guard lock(mutex_);
    return epoch_;
}

void ManualClock::waitUntil(time_point deadline, std::uint64_t epoch) {
    std::unique_lock lock(mutex_);
    // There is no timeout here: real time passing does not end this wait, so another thread has to
    // call advance() or interrupt().
    changed_.wait(lock, [&] { return now_ >= deadline || epoch_ != epoch; });
}

void ManualClock::interrupt() {
    {
        std::lock_guard lock(mutex_);
        ++epoch_;
    }
    changed_.notify_all();
}

void ManualClock::advance(std::chrono::milliseconds by) {
    {
        std::lock_guard lock(mutex_);
        now_ += by;
    }
    changed_.notify_all();
}

}  // namespace velmora
