// The play limits as the core keeps them: the session's settled bets counted against stop-loss,
// take-profit and the losing streak, and the stop each one causes.
#include "model/play_limits.h"
#include "client/rule_keeper.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

using Outcome = BetSettledEvent::Outcome;

// A rule keeper on a manual clock keeping the limits, with the stops it asked for recorded.
class LimitRules {
public:
    // Starts with default limits, which are all off; a test that needs limits calls playStarted
    // again with its own. The call stands in the constructor's body, where mutex_ and reached_,
    // declared after the keeper, already exist for its callbacks.
    LimitRules() { keeper.playStarted(PlayLimits()); }

    // Settles one bet on table 1. The counter gives each bet a new round serial, "1", "2" and so
    // on, so no two bets of a test look like the same round. An absent profit leaves the event's
    // profit unset.
    void settle(Outcome outcome, std::optional<int> profit) {
        BetSettledEvent event;
        event.table = 1;
        event.roundSerial = std::to_string(++round_);
        event.outcome = outcome;
        if (profit) {
            event.profit = Money::fromUnits(*profit);
        }
        keeper.betSettled(event);
    }
    std::vector<SessionRuleEvent> reached() {
        std::lock_guard lock(mutex_);
        return reached_;
    }

    int stops = 0;
    // The limits, clock and scheduler must stay declared above the keeper: members are built in
    // declaration order and destroyed in reverse, and the keeper is handed the scheduler and a
    // pointer to the limits.
    SessionLimits limits;
    ManualClock clock;
    Scheduler scheduler{clock};
    RuleKeeper keeper{scheduler,
                      {[] { return true; },
                       [this](PlayCause, std::string, std::function<void()> stopped) {
                           ++stops;
                           // Completes the stop within the request itself, so a test finds both
                           // the limit event and its completion recorded without moving the clock.
                           stopped();
                       },
                       [this](const SessionRuleEvent& event) {
                           std::lock_guard lock(mutex_);
                           reached_.push_back(event);
                       },
                       &limits}};

private:
    int round_ = 0;
    std::mutex mutex_;
    std::vector<SessionRuleEvent> reached_;
};

struct Bet {
    Outcome outcome;
    // Empty for ties and refused bets, which have no profit to report, as distinct from a profit
    // of zero.
    std::optional<int> profit;
};
const Bet kWin100{Outcome::Won, 100};
const Bet kWin95{Outcome::Won, 95};
const Bet kLoss100{Outcome::Lost, -100};
const Bet kLoss200{Outcome::Lost, -200};
const Bet kTie{Outcome::Tie, std::nullopt};
const Bet kRefused{Outcome::Refused, std::nullopt};

// A zero switches that limit off. The largest stake isn't a parameter and keeps its default.
PlayLimits limitsOf(int stopLoss, int takeProfit, int streak) {
    PlayLimits limits;
    limits.stopLoss = Money::fromUnits(stopLoss);
    limits.takeProfit = Money::fromUnits(takeProfit);
    limits.maxLosingStreak = streak;
    return limits;
}

TEST(PlayLimits, EachLimitStopsPlayOnceAtTheBetThatReachesIt) {
    const struct {
        const char* name;
        PlayLimits limits;
        std::vector<Bet> bets;
        int reachedAt;      // the bet (1-based) that reaches the limit; 0: none is reached
        const char* cause;  // of the reached limit
    } cases[] = {
        {"stop-loss reached exactly",
         limitsOf(300, 0, 0),
         {kLoss100, kLoss200, kLoss100},
         2,
         "止损 300 reached (session profit -300)"},
        {"stop-loss crossed by a loss",
         limitsOf(250, 0, 0),
         {kLoss200, kLoss100},
         2,
         "止损 250 reached (session profit -300)"},
        {"stop-loss: wins count against the loss",
         limitsOf(350, 0, 0),
         {kLoss200, kWin100, kLoss200},
         0,
         ""},
        {"stop-loss: ties and refused bets count nothing",
         limitsOf(100, 0, 0),
         {kTie, kRefused, kLoss100},
         3,
         "止损 100 reached (session profit -100)"},
        {"take-profit reached exactly",
         limitsOf(0, 200, 0),
         {kWin100, kWin100},
         2,
         "止盈 200 reached (session profit 200)"},
        {"take-profit crossed by a win",
         limitsOf(0, 150, 0),
         {kWin95, kLoss100, kWin100, kWin95},
         4,
         "止盈 150 reached (session profit 190)"},
        {"take-profit never reached by a loss", limitsOf(0, 100, 0), {kLoss100, kLoss200}, 0, ""},
        {"streak of losses",
         limitsOf(0, 0, 3),
         {kLoss100, kLoss100, kLoss100},
         3,
         "连输 3 reached (session profit -300)"},
        {"a win breaks the streak", limitsOf(0, 0, 2), {kLoss100, kWin100, kLoss100}, 0, ""},
        {"a tie neither breaks nor extends the streak",
         limitsOf(0, 0, 2),
         {kLoss100, kTie, kTie, kLoss100},
         4,
         "连输 2 reached (session profit -200)"},
        {"zero is off", limitsOf(0, 0, 0), {kLoss200, kLoss200, kLoss200, kWin100}, 0, ""},
        {"the first limit reached is the cause",
         limitsOf(200, 0, 2),
         {kLoss100, kLoss100},
         2,
         "止损 200 reached (session profit -200)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LimitRules rules;
        // Replaces the default limits the fixture started with, before any bet is counted.
        rules.keeper.playStarted(c.limits);
        for (std::size_t i = 0; i < c.bets.size(); ++i) {
            rules.settle(c.bets[i].outcome, c.bets[i].profit);
            // The index is 0-based and reachedAt 1-based. With reachedAt 2, the first bet gives 1
            // >= 2, so no stop is expected; from the second on exactly one is, and a third losing
            // bet must not ask for another.
            const bool due = c.reachedAt != 0 && static_cast<int>(i) + 1 >= c.reachedAt;
            // Nothing before the bet that reaches it, and only one stop after it.
            EXPECT_EQ(rules.stops, due ? 1 : 0) << "after bet " << i + 1;
        }
        const auto reached = rules.reached();
        if (c.reachedAt == 0) {
            EXPECT_TRUE(reached.empty());
            continue;
        }
        // The event, then its stop's completion.
        ASSERT_EQ(reached.size(), 2u);
        EXPECT_EQ(reached[0].rule, RuleReached::Limit);
        EXPECT_TRUE(reached[0].stopping);
        EXPECT_FALSE(reached[0].stopDone);
        EXPECT_TRUE(reached[1].stopDone);
        // The limit is optional, so it has to be present before the next line dereferences it.
        ASSERT_TRUE(reached[0].limit);
        // The text carries the session profit at the moment of the stop. For wins and losses of
        // 95, -100, 100 and 95 against a take-profit of 150, the sum is 95 after three bets and
        // 190 after the fourth. When one bet reaches both stop-loss and streak, the stop-loss is
        // named.
        EXPECT_EQ(limitCause(*reached[0].limit), c.cause);
        EXPECT_TRUE(rules.limits.reached());
    }
}

TEST(PlayLimits, EachStartCountsAfresh) {
    LimitRules rules;
    rules.keeper.playStarted(limitsOf(300, 0, 2));
    rules.settle(Outcome::Lost, -200);
    EXPECT_EQ(rules.limits.tally(), (SessionTally{Money::fromUnits(-200), 1}));
    // New rules in the middle of a run leave its limits as they were fixed at its start.
    SessionRules sessionRules;
    // The session already stands at -200, so this limit of 100 would be reached if it took effect
    // during the run.
    sessionRules.limits.stopLoss = Money::fromUnits(100);
    rules.keeper.setRules(sessionRules);
    EXPECT_EQ(rules.limits.limits(), limitsOf(300, 0, 2));

    rules.keeper.playStarted(limitsOf(300, 0, 2));
    EXPECT_EQ(rules.limits.tally(), SessionTally{});
    // Without the reset at the start, this loss would bring the total to -400 and the streak to 2,
    // reaching both limits. Counted afresh it is -200 and 1, so nothing is recorded.
    rules.settle(Outcome::Lost, -200);
    EXPECT_TRUE(rules.reached().empty());
    // Brings the total to -300 and the streak to 2, so both limits are met by one bet. There is
    // still a single stop, with its two events: the limit and the completion.
    rules.settle(Outcome::Lost, -100);
    EXPECT_EQ(rules.reached().size(), 2u);
    EXPECT_EQ(rules.stops, 1);

    // A stop by a limit leaves the next start free to play.
    rules.keeper.playStarted(limitsOf(300, 0, 2));
    EXPECT_FALSE(rules.limits.reached());
    // limitsOf sets no largest stake, so even a huge stake hits nothing once the new start has
    // cleared the reached limit.
    EXPECT_FALSE(rules.limits.checkStake(Money::fromUnits(1000000)).hit);
}

TEST(PlayLimits, AmountsAreExactInHundredths) {
    // Ten wins of 0.95 on the banker: 9.5 exactly, where binary fractions would fall short.
    LimitTally tally;
    PlayLimits limits;
    limits.takeProfit = Money::fromHundredths(950);
    tally.setLimits(limits);
    // Nine wins make 855 hundredths, still below 950, so each of these calls must return no hit.
    // The tenth, after the loop, makes exactly 950.
    for (int i = 1; i < 10; ++i) {
        EXPECT_FALSE(tally.settle(SettledAs::Won, Money::fromHundredths(95))) << i;
    }
    const auto hit = tally.settle(SettledAs::Won, Money::fromHundredths(95));
    ASSERT_TRUE(hit);
    EXPECT_EQ(limitCause(*hit), "止盈 9.5 reached (session profit 9.5)");
}

TEST(PlayLimits, LimitValuesAsWritten) {
    EXPECT_EQ(limitAmount("500"), Money::fromUnits(500));
    EXPECT_EQ(limitAmount("99.5"), Money::fromHundredths(9950));
    EXPECT_EQ(limitAmount("0"), Money());
    // A limit is stricter than Money::parse, which accepts negative amounts such as "-86.5"; here
    // "-5" is refused.
    for (const char* bad : {"-5", "", "5e2", "abc", "1.234", " 5"}) {
        EXPECT_FALSE(limitAmount(bad)) << bad;
    }
    EXPECT_EQ(limitCount("5"), 5);
    // A count must be a whole number, so "2.5" is refused although limitAmount accepts a fraction
    // like "99.5".
    for (const char* bad : {"-1", "2.5", "", "x"}) {
        EXPECT_FALSE(limitCount(bad)) << bad;
    }
    EXPECT_EQ(limitsText(PlayLimits{}), "无");
    PlayLimits all = limitsOf(500, 800, 5);
    all.maxStake = Money::fromUnits(1000);
    // Limits appear in a fixed order, separated by two spaces. With none set, the text is "无", as
    // checked above.
    EXPECT_EQ(limitsText(all), "止损 500  止盈 800  连输 5  最大注额 1000");
}

}  // namespace
}  // namespace velmora
