#include "session/run_clock.h"

#include "model/session_state.h"

namespace velmora {

std::string runTimeText(int hours, int minutes, int seconds) {
    return " 挂机时间：" + std::to_string(hours) + "小时" + std::to_string(minutes) + "分钟" +
           std::to_string(seconds) + "秒";
}

void tickRunClock(SessionState& session) {
    if (session.runSeconds.load() >= 59) {
        session.runSeconds.store(0);
        if (session.runMinutes.fetch_add(1) + 1 >= 60) {
            session.runMinutes.store(0);
            session.runHours.fetch_add(1);
        }
        return;
    }
    const int seconds = session.runSeconds.fetch_add(1) + 1;
    session.view.setText(control::kRunTime,
                         runTimeText(session.runHours.load(), session.runMinutes.load(), seconds));
}

void RunClock::setObserver(std::function<void(int intervalMs)> observer) {
    std::lock_guard lock(observerMutex_);
    observer_ = std::move(observer);
}

void RunClock::setInterval(int intervalMs) {
    interval_.store(intervalMs);
    std::lock_guard lock(observerMutex_);
    if (observer_) {
        observer_(intervalMs);
    }
}

}  // namespace velmora
