/*
 * Turns settled bets, two timers and play-limit hits into reports of reached rules and, where play
 * is active, into a stop of play. Everything ends in reach(), which reports through
 * actions_.reached, asks for the stop, and reports the same event a second time once play has
 * stopped. Calls arrive from the scheduler's thread as well as from callers, so mutex_ guards the
 * rules, timer ids and bet count; it is released before the scheduler or an action is called,
 * which lets those call back in.
 */
#include "client/rule_keeper.h"

#include "platform/diagnostic_log.h"

namespace velmora {
namespace {

// A tie stays a tie, while an unknown, refused or unanswered bet becomes NoBet, so that the limit
// tally hears of the settlement without taking it for a win or a loss.
SettledAs settledAs(const BetSettledEvent& event) {
    switch (event.outcome) {
        case BetSettledEvent::Outcome::Won:
            return SettledAs::Won;
        case BetSettledEvent::Outcome::Lost:
            return SettledAs::Lost;
        case BetSettledEvent::Outcome::Tie:
            return SettledAs::Tie;
        case BetSettledEvent::Outcome::Unknown:
        case BetSettledEvent::Outcome::Refused:
        case BetSettledEvent::Outcome::Unanswered:
            break;
    }
    return SettledAs::NoBet;
}

}  // namespace

RuleKeeper::RuleKeeper(Scheduler& scheduler, Actions actions)
    : scheduler_(scheduler), actions_(std::move(actions)) {}

void RuleKeeper::setRules(const SessionRules& rules) {
    Scheduler::Id oldTimer = 0;
    {
        std::lock_guard lock(mutex_);
        // The play limits take effect at the next start, not in the middle of a run.
        rules_ = rules;
        // Taking the id out under the lock means that just one caller cancels it. 0 stands for no
        // timer, as Scheduler hands out ids from 1.
        oldTimer = std::exchange(minutesTimer_, 0);
    }
    if (oldTimer != 0) {
        scheduler_.cancel(oldTimer);
    }
    if (rules.stopAfter.count() > 0) {
        const Scheduler::Id timer =
            scheduler_.after(rules.stopAfter, [this] { reach(RuleReached::Minutes); });
        std::lock_guard lock(mutex_);
        minutesTimer_ = timer;
    }
}

void RuleKeeper::playStarted(const PlayLimits& inForce) {
    if (actions_.limits != nullptr) {
        actions_.limits->setLimits(inForce);
        actions_.limits->restart();
    }
}

LimitOverrides RuleKeeper::limitOverrides() {
    std::lock_guard lock(mutex_);
    return rules_.limits;
}

void RuleKeeper::limitReached(const LimitHit& hit) {
    reach(RuleReached::Limit, hit);
}

void RuleKeeper::feedStarted() {
    Scheduler::Id oldTimer = 0;
    std::chrono::seconds limit{0};
    {
        std::lock_guard lock(mutex_);
        limit = rules_.hallLoginLimit;
        // A feed that starts again gets the full login time anew: the earlier timer is cancelled
        // below before another is armed.
        oldTimer = std::exchange(hallTimer_, 0);
    }
    if (oldTimer != 0) {
        scheduler_.cancel(oldTimer);
    }
    if (limit.count() > 0) {
        const Scheduler::Id timer =
            scheduler_.after(limit, [this] { reach(RuleReached::HallLogin); });
        std::lock_guard lock(mutex_);
        hallTimer_ = timer;
    }
}

void RuleKeeper::hallLoginDone() {
    Scheduler::Id timer = 0;
    {
        std::lock_guard lock(mutex_);
        timer = std::exchange(hallTimer_, 0);
    }
    if (timer != 0) {
        scheduler_.cancel(timer);
    }
}

void RuleKeeper::betSettled(const BetSettledEvent& event) {
    bool reached = false;
    // The lambda limits the early return to the bet count; a tie must still reach the limit tally
    // further down.
    [&] {
        std::lock_guard lock(mutex_);
        if (event.outcome != BetSettledEvent::Outcome::Won &&
            event.outcome != BetSettledEvent::Outcome::Lost) {
            return;
        }
        ++bets_;
        // With stopAfterBets at 3, the outcomes Won, Tie, Lost, Won take bets_ through 1, 1, 2, 3,
        // and the rule is reached on the fourth event. A further win makes 4, but betsReached_
        // keeps it from being reported again.
        if (rules_.stopAfterBets > 0 && bets_ >= rules_.stopAfterBets && !betsReached_) {
            betsReached_ = true;
            reached = true;
        }
    }();
    if (reached) {
        reach(RuleReached::Bets);
    }
    if (actions_.limits != nullptr) {
        if (auto hit = actions_.limits->settle(settledAs(event), event.profit.value_or(Money()))) {
            reach(RuleReached::Limit, std::move(hit));
        }
    }
}

std::chrono::milliseconds RuleKeeper::reportWait() {
    std::lock_guard lock(mutex_);
    return rules_.reportWait;
}

void RuleKeeper::reach(RuleReached rule, std::optional<LimitHit> limit) {
    SessionRuleEvent event;
    event.rule = rule;
    event.limit = std::move(limit);
    if (event.limit) {
        diag::warn("play limit reached: {}", limitCause(*event.limit));
    }
    {
        std::lock_guard lock(mutex_);
        event.bets = bets_;
        if (rule == RuleReached::HallLogin) {
            hallTimer_ = 0;
        } else if (rule == RuleReached::Minutes) {
            minutesTimer_ = 0;
        }
    }
    // The hall login is a matter of the feed: play has not begun without it.
    event.stopping = rule != RuleReached::HallLogin && actions_.playActive();
    // Reported before the stop is requested, so that the front-end hears of the rule ahead of the
    // stopDone event.
    actions_.reached(event);
    if (event.stopping) {
        // A stop of the front-end's own rules (bets, minutes) is no stop by its user: the person
        // reading why play ended must see which.
        const PlayCause cause = event.limit ? PlayCause::Limit : PlayCause::Rule;
        actions_.stopPlay(cause, event.limit ? limitCause(*event.limit) : std::string(),
                          [this, event] {
                              // The callback may run after reach() has returned, so it works on
                              // its own copy of the event.
                              SessionRuleEvent done = event;
                              done.stopDone = true;
                              actions_.reached(done);
                          });
    }
}

}  // namespace velmora
