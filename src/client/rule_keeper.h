#pragma once

#include "client/scheduler.h"
#include "model/events.h"
#include "model/session_rules.h"

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

// Keeps a run's session rules: the hall-login limit, the stop after so many bets or minutes, and
// the wait for the reports of settled bets that completes a stop. It only watches the core's
// events and its own timers; the stop itself is the caller's (Actions).
class RuleKeeper {
public:
    struct Actions {
        std::function<bool()> playActive;  // play runs, or a start was asked for
        // Stops play as "停止" does, off the caller's thread; calls stopped once that is complete.
        std::function<void(std::function<void()> stopped)> stopPlay;
        std::function<void(const SessionRuleEvent&)> reached;
        // The session's tally against the play limits; none: the limits are not kept.
        SessionLimits* limits = nullptr;
    };

    RuleKeeper(Scheduler& scheduler, Actions actions);
    RuleKeeper(const RuleKeeper&) = delete;
    RuleKeeper& operator=(const RuleKeeper&) = delete;

    // Replaces the rules; the minutes are counted from now.
    void setRules(const SessionRules& rules);

    // "开始": the play limits count again from nothing.
    void playStarted();
    // A limit reached outside the settlements (the maximum stake, when the ante asked for more).
    void limitReached(const LimitHit& hit);
    void feedStarted();    // arms the hall-login limit
    void hallLoginDone();  // disarms it
    void betSettled(const BetSettledEvent& event);
    void roundReported(const RoundReportedEvent& event);
    // Calls done once the reports of the bets settled so far have been answered, or after the
    // rules' reportWait, whichever comes first; at once when none is outstanding. Any thread.
    void whenReportsIn(std::function<void()> done);

private:
    void reach(RuleReached rule, std::optional<LimitHit> limit = std::nullopt);
    void reportsSettled();  // caller holds no lock

    Scheduler& scheduler_;
    const Actions actions_;
    std::mutex mutex_;  // guards everything below
    SessionRules rules_;
    Scheduler::Id hallTimer_ = 0;
    Scheduler::Id minutesTimer_ = 0;
    int bets_ = 0;
    bool betsReached_ = false;
    std::set<std::pair<int, std::string>> unreported_;  // table and round serial
    struct Waiter {
        std::function<void()> done;
        Scheduler::Id timer = 0;
    };
    std::vector<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace velmora
