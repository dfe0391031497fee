/*
 * Runs timer tasks one after another on a single thread, in order of due time. Callers change
 * timers_ under mutex_ and then interrupt the clock, which makes run() look at the timers again
 * instead of sleeping towards an outdated time. Tasks run with the mutex released, so they may
 * add, change or cancel timers themselves.
 */
#include "client/scheduler.h"

#include "platform/clock.h"

#include <optional>
#include <utility>

namespace velmora {

Scheduler::Scheduler(Clock& clock) : clock_(clock) {
    thread_ = std::thread([this] { run(); });
}

Scheduler::~Scheduler() {
    stop();
}

Scheduler::Id Scheduler::every(std::chrono::milliseconds interval, Task task) {
    Id id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        Timer& timer = timers_[id];
        timer.task = std::move(task);
        timer.repeating = true;
        timer.interval = interval;
        // An interval of 0 still yields a valid id, which setInterval() can arm later.
        timer.armed = interval.count() > 0;
        timer.due = clock_.now() + interval;
    }
    changed();
    return id;
}

void Scheduler::setInterval(Id id, std::chrono::milliseconds interval) {
    {
        std::lock_guard lock(mutex_);
        const auto found = timers_.find(id);
        if (found == timers_.end() || !found->second.repeating) {
            return;
        }
        Timer& timer = found->second;
        timer.interval = interval;
        timer.armed = interval.count() > 0;
        timer.due = clock_.now() + interval;
    }
    changed();
}

Scheduler::Id Scheduler::after(std::chrono::milliseconds delay, Task task) {
    Id id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        Timer& timer = timers_[id];
        timer.task = std::move(task);
        timer.armed = true;
        timer.due = clock_.now() + delay;
    }
    changed();
    return id;
}

void Scheduler::cancel(Id id) {
    {
        std::lock_guard lock(mutex_);
        // An unknown id is ignored. A task that run() has already copied out still runs, even
        // after this returns.
        timers_.erase(id);
    }
    changed();
}

// Joins the scheduler's thread, so it must be called from another one.
void Scheduler::stop() {
    std::lock_guard once(stopMutex_);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed();
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    timers_.clear();
}

void Scheduler::changed() {
    clock_.interrupt();
}

void Scheduler::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Read before looking at the timers: a change after this point ends the wait below.
        const std::uint64_t epoch = clock_.epoch();
        const auto now = clock_.now();
        std::optional<Id> dueId;
        std::optional<Clock::time_point> next;
        for (const auto& [id, timer] : timers_) {
            if (!timer.armed) {
                continue;
            }
            // The longest overdue timer goes first: at time 10, one due at 5 runs before one due
            // at 7. Equal times go to the lower id, since the map is walked in id order.
            if (timer.due <= now && (!dueId || timer.due < timers_.at(*dueId).due)) {
                dueId = id;
            }
            if (!next || timer.due < *next) {
                next = timer.due;
            }
        }
        if (!dueId) {
            lock.unlock();
            clock_.waitUntil(next.value_or(Clock::time_point::max()), epoch);
            lock.lock();
            continue;
        }
        Timer& timer = timers_.at(*dueId);
        // A copy, because the timer may be erased below or cancelled by another thread before the
        // task is called.
        Task task = timer.task;
        if (timer.repeating) {
            timer.due += timer.interval;
            // With an interval of 100 ms and a timer 20 s late, the step above leaves it 19.9 s
            // behind, more than the 10 s allowed, so its next due time becomes 9.9 s ago.
            if (now - timer.due > timer.interval * kMaxCatchUp) {
                // Too far behind: only the last kMaxCatchUp intervals are made up for.
                timer.due = now - timer.interval * (kMaxCatchUp - 1);
            }
        } else {
            timers_.erase(*dueId);
        }
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace velmora
