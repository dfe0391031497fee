#pragma once

#include "client/scheduler.h"
#include "model/events.h"
#include "model/session_rules.h"

#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace velmora {

// Keeps a run's session rules: the hall-login limit, the stop after so many bets or minutes, the
// play limits, and how long a stop waits for the reports of settled bets. It only watches the
// core's events and its own timers; the stop itself is the caller's (Actions).
class RuleKeeper {
public:
    struct Actions {
        std::function<bool()> playActive;  // play starts, runs or stops
        // Stops play as "停止" does, for that cause, without waiting; calls stopped once play has
        // stopped.
        std::function<void(PlayCause cause, std::string reason, std::function<void()> stopped)>
            stopPlay;
        std::function<void(const SessionRuleEvent&)> reached;
        // The session's tally against the play limits; none: the limits are not kept.
        SessionLimits* limits = nullptr;
    };

    RuleKeeper(Scheduler& scheduler, Actions actions);
    RuleKeeper(const RuleKeeper&) = delete;
    RuleKeeper& operator=(const RuleKeeper&) = delete;

    // Replaces the rules; the minutes are counted from now.
    void setRules(const SessionRules& rules);

    // "开始": these play limits are in force for the run, counted from nothing.
    void playStarted(const PlayLimits& inForce);
    // The play limits the front-end set in place of pz.ini's.
    LimitOverrides limitOverrides();
    // A limit reached outside the settlements (the maximum stake, when the ante asked for more).
    void limitReached(const LimitHit& hit);
    void feedStarted();    // arms the hall-login limit
    void hallLoginDone();  // disarms it
    void betSettled(const BetSettledEvent& event);
    // How long a stop waits for the reports of the rounds already settled.
    std::chrono::milliseconds reportWait();

private:
    void reach(RuleReached rule, std::optional<LimitHit> limit = std::nullopt);

    Scheduler& scheduler_;
    const Actions actions_;
    std::mutex mutex_;  // guards everything below
    SessionRules rules_;
    Scheduler::Id hallTimer_ = 0;
    Scheduler::Id minutesTimer_ = 0;
    int bets_ = 0;
    bool betsReached_ = false;
};

}  // namespace velmora
