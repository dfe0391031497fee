/*
 * Checks when RuleKeeper reports a session rule as reached and when it asks for play to stop. The
 * Rules helper gives it a manual clock, a scheduler and three callbacks that record what it does.
 * Settled bets and play limits take effect before the call returns, so their results are read at
 * once; rules based on time fire on the scheduler's thread, and the tests wait for their events.
 * When play is running, a reached rule gives two events: one when it is reached and one when the
 * stop it asked for is done.
 */
#include "client/rule_keeper.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// A rule keeper on a manual clock, with what it asked for recorded.
class Rules {
public:
    // Whether play counts as running is fixed for the helper's whole life; the keeper asks for it
    // through the first callback.
    explicit Rules(bool playActive = true) : playActive_(playActive) {}
    // The timers' thread ends before what its tasks use goes.
    ~Rules() { scheduler_.stop(); }

    RuleKeeper& keeper() { return keeper_; }
    ManualClock& clock() { return clock_; }

    // Returns a copy made under the lock, because the scheduler's thread may be adding an event at
    // the same time.
    std::vector<SessionRuleEvent> reached() {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    int stops() const { return stops_.load(); }
    PlayCause lastCause() const { return lastCause_.load(); }
    // The scheduler runs due timers on its own thread: waits until n rules were reached.
    bool waitForReached(std::size_t n) {
        std::unique_lock lock(mutex_);
        // The ten seconds are real time, whatever the manual clock says. They only bound a failing
        // test: the wait ends as soon as enough events are there, and returns false if they never
        // come.
        return changed_.wait_for(lock, 10s, [&] { return reached_.size() >= n; });
    }
    bool waitForDone(std::atomic<int>& done, int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return done.load() >= n; });
    }
    std::function<void()> counter(std::atomic<int>& done) {
        return [this, &done] {
            {
                std::lock_guard lock(mutex_);
                ++done;
            }
            changed_.notify_all();
        };
    }

private:
    // The order of the members matters. The scheduler takes the clock, and the keeper takes the
    // scheduler and callbacks that use the fields above it, so the keeper is built last and
    // destroyed first.
    ManualClock clock_;
    Scheduler scheduler_{clock_};
    bool playActive_;
    std::atomic<int> stops_{0};
    // Starts as a cause that none of the tests expects, so a stop that never came cannot pass for
    // one with the right cause.
    std::atomic<PlayCause> lastCause_{PlayCause::Error};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SessionRuleEvent> reached_;
    RuleKeeper keeper_{scheduler_,
                       {[this] { return playActive_; },
                        [this](PlayCause cause, std::string, std::function<void()> stopped) {
                            // Count and cause are stored before stopped() is called. That call
                            // leads to the second event, which may wake a waiting test that then
                            // reads both. Calling it right here makes the stop complete at once.
                            ++stops_;
                            lastCause_ = cause;
                            stopped();
                        },
                        [this](const SessionRuleEvent& event) {
                            {
                                std::lock_guard lock(mutex_);
                                reached_.push_back(event);
                            }
                            changed_.notify_all();
                        }}};
};

BetSettledEvent settled(int table, const char* serial, BetSettledEvent::Outcome outcome) {
    BetSettledEvent event;
    event.table = table;
    event.roundSerial = serial;
    event.outcome = outcome;
    return event;
}

TEST(RuleKeeper, OnlyBetsWonOrLostCountTowardsTheStop) {
    using Outcome = BetSettledEvent::Outcome;
    Rules rules;
    SessionRules limits;
    limits.stopAfterBets = 2;
    rules.keeper().setRules(limits);
    rules.keeper().betSettled(settled(3, "a", Outcome::Won));
    // None of these three may raise the count. It stays at one of two, so the lost bet below is
    // the one that reaches the limit.
    for (Outcome none : {Outcome::Tie, Outcome::Refused, Outcome::Unknown}) {
        rules.keeper().betSettled(settled(3, "b", none));
    }
    EXPECT_TRUE(rules.reached().empty());
    rules.keeper().betSettled(settled(3, "c", Outcome::Lost));
    // Reached, then the stop it made complete.
    ASSERT_EQ(rules.reached().size(), 2u);
    for (const SessionRuleEvent& event : rules.reached()) {
        EXPECT_EQ(event.rule, RuleReached::Bets);
        EXPECT_EQ(event.bets, 2);
        EXPECT_TRUE(event.stopping);
    }
    EXPECT_FALSE(rules.reached()[0].stopDone);
    EXPECT_TRUE(rules.reached()[1].stopDone);
    EXPECT_EQ(rules.stops(), 1);
    EXPECT_EQ(rules.lastCause(), PlayCause::Rule) << "a rule of the front-end's, not its user";
    // Reached once: later bets (settled while the stop runs) stop nothing more.
    rules.keeper().betSettled(settled(3, "d", Outcome::Won));
    EXPECT_EQ(rules.reached().size(), 2u);
    EXPECT_EQ(rules.stops(), 1);
}

TEST(RuleKeeper, TheHallLoginLimitCountsFromEachStartOfTheFeed) {
    Rules rules;
    SessionRules limits;
    limits.hallLoginLimit = 60s;
    rules.keeper().setRules(limits);

    rules.keeper().feedStarted();
    rules.clock().advance(59s);
    rules.keeper().hallLoginDone();
    // This passes the first start's limit of 60 s, at 69 s, without an event because the login was
    // done at 59 s.
    rules.clock().advance(10s);
    // A second start (the button again) gives the login a new minute.
    rules.keeper().feedStarted();
    rules.clock().advance(30s);
    rules.keeper().feedStarted();
    rules.clock().advance(59s);
    // The clock stands at 158 s. The second start, at 69 s, would have run out at 129 s, but the
    // third, at 99 s, replaced it and ends at 159 s, one second from here.
    EXPECT_TRUE(rules.reached().empty());
    rules.clock().advance(1s);
    ASSERT_TRUE(rules.waitForReached(1));
    EXPECT_EQ(rules.reached()[0].rule, RuleReached::HallLogin);
    // Play has not begun without the hall: nothing to stop.
    EXPECT_FALSE(rules.reached()[0].stopping);
    EXPECT_EQ(rules.stops(), 0);
}

TEST(RuleKeeper, TheMinutesStopPlayOnlyWhenItRuns) {
    // Each round has its own helper, and so a fresh clock and keeper; only the answer to whether
    // play is running differs.
    for (const bool playing : {true, false}) {
        Rules rules(playing);
        SessionRules limits;
        limits.stopAfter = 2min;
        rules.keeper().setRules(limits);
        rules.clock().advance(119s);
        EXPECT_TRUE(rules.reached().empty());
        rules.clock().advance(1s);
        // With play running there are two events to wait for, reached and stop done; without it
        // only the first comes, as no stop is asked for.
        ASSERT_TRUE(rules.waitForReached(playing ? 2 : 1)) << playing;
        EXPECT_EQ(rules.reached()[0].rule, RuleReached::Minutes);
        EXPECT_EQ(rules.reached()[0].stopping, playing);
        EXPECT_EQ(rules.reached().size(), playing ? 2u : 1u);
        EXPECT_EQ(rules.stops(), playing ? 1 : 0);
    }
}

TEST(RuleKeeper, APlayLimitStopsPlayAsALimit) {
    Rules rules;
    // No rules were set: a play limit stops play by itself and carries its own cause, distinct
    // from the Rule cause of a reached session rule.
    rules.keeper().limitReached(LimitHit{});
    ASSERT_EQ(rules.stops(), 1);
    EXPECT_EQ(rules.lastCause(), PlayCause::Limit);
}

}  // namespace
}  // namespace velmora
