#include "client/rule_keeper.h"

#include "platform/diagnostic_log.h"

#include <memory>

namespace velmora {
namespace {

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
        rules_ = rules;
        if (actions_.limits != nullptr) {
            actions_.limits->setLimits(rules.limits);
        }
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

void RuleKeeper::playStarted() {
    if (actions_.limits != nullptr) {
        actions_.limits->restart();
    }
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
    [&] {
        std::lock_guard lock(mutex_);
        // Every settlement is followed by its round's report, answered or not.
        unreported_.emplace(event.table, event.roundSerial);
        if (event.outcome != BetSettledEvent::Outcome::Won &&
            event.outcome != BetSettledEvent::Outcome::Lost) {
            return;
        }
        ++bets_;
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

void RuleKeeper::roundReported(const RoundReportedEvent& event) {
    bool allIn = false;
    {
        std::lock_guard lock(mutex_);
        allIn = unreported_.erase({event.table, event.roundSerial}) > 0 && unreported_.empty();
    }
    if (allIn) {
        reportsSettled();
    }
}

void RuleKeeper::whenReportsIn(std::function<void()> done) {
    auto waiter = std::make_shared<Waiter>();
    waiter->done = std::move(done);
    std::chrono::seconds wait{0};
    {
        std::lock_guard lock(mutex_);
        if (!unreported_.empty()) {
            wait = rules_.reportWait;
            waiters_.push_back(waiter);
        }
    }
    if (wait.count() <= 0) {
        std::function<void()> now = std::exchange(waiter->done, {});
        if (now) {
            now();
        }
        return;
    }
    // The waiter is answered by whichever comes first: the last report or its time limit.
    const std::weak_ptr<Waiter> weak = waiter;
    const Scheduler::Id timer = scheduler_.after(wait, [this, weak] {
        const std::shared_ptr<Waiter> due = weak.lock();
        if (!due) {
            return;
        }
        std::function<void()> done;
        std::size_t missing = 0;
        {
            std::lock_guard lock(mutex_);
            std::erase(waiters_, due);
            done = std::exchange(due->done, {});
            missing = unreported_.size();
        }
        if (done) {
            diag::warn("the stop went on without the reports of {} settled bets", missing);
            done();
        }
    });
    std::lock_guard lock(mutex_);
    waiter->timer = timer;
}

void RuleKeeper::reportsSettled() {
    std::vector<std::shared_ptr<Waiter>> waiters;
    {
        std::lock_guard lock(mutex_);
        waiters.swap(waiters_);
    }
    for (const auto& waiter : waiters) {
        std::function<void()> done;
        Scheduler::Id timer = 0;
        {
            std::lock_guard lock(mutex_);
            done = std::exchange(waiter->done, {});
            timer = waiter->timer;
        }
        if (timer != 0) {
            scheduler_.cancel(timer);
        }
        if (done) {
            done();
        }
    }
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
    actions_.reached(event);
    if (event.stopping) {
        actions_.stopPlay([this, event] {
            SessionRuleEvent done = event;
            done.stopDone = true;
            actions_.reached(done);
        });
    }
}

}  // namespace velmora
