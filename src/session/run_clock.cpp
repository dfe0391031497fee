/*
 * Carries seconds into minutes and hours in the session's counters; the clock object separately
 * holds the timer interval and passes it to an observer.
 */
#include "session/run_clock.h"

#include "model/session_state.h"

namespace velmora {

void tickRunClock(SessionState& session) {
    if (session.runSeconds.load() >= 59) {
        session.runSeconds.store(0);
        // From 0:59 this tick leaves the window at 59; the next writes (0 * 60 + 1) * 60 + 1 = 61.
        if (session.runMinutes.fetch_add(1) + 1 >= 60) {
            session.runMinutes.store(0);
            session.runHours.fetch_add(1);
        }
        return;
    }
    const int seconds = session.runSeconds.fetch_add(1) + 1;
    session.main.setRunSeconds((session.runHours.load() * 60 + session.runMinutes.load()) * 60 +
                               seconds);
}

void RunClock::setObserver(std::function<void(int intervalMs)> observer) {
    std::lock_guard lock(observerMutex_);
    observer_ = std::move(observer);
}

void RunClock::setInterval(int intervalMs) {
    interval_.store(intervalMs);
    std::lock_guard lock(observerMutex_);
    // Runs under the mutex, so an observer must not start, stop or replace itself.
    if (observer_) {
        observer_(intervalMs);
    }
}

}  // namespace velmora
