#include "session/auto_play.h"

#include "betting/desk_selection.h"
#include "model/window_projection.h"
#include "session/play_machine.h"
#include "session/round_play.h"
#include "session/run_clock.h"
#include "session/title_marquee.h"
#include "support/betting_fixture.h"
#include "support/round_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::BettingFixture;

template <typename Condition>
bool waitUntil(Condition condition, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Timers that run when the test says: the stop's bounds.
class ManualTimers {
public:
    std::function<void()> after(std::chrono::milliseconds wait, std::function<void()> task) {
        std::lock_guard lock(mutex_);
        const int id = next_++;
        due_[id] = Due{wait, std::move(task)};
        return [this, id] {
            std::lock_guard lock(mutex_);
            due_.erase(id);
        };
    }
    // The waits asked for and not cancelled yet, in the order asked.
    std::vector<std::chrono::milliseconds> pending() const {
        std::lock_guard lock(mutex_);
        std::vector<std::chrono::milliseconds> waits;
        for (const auto& [id, due] : due_) {
            waits.push_back(due.wait);
        }
        return waits;
    }
    // Runs the oldest timer not cancelled; false when there is none.
    bool fireOldest() {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (due_.empty()) {
                return false;
            }
            task = std::move(due_.begin()->second.task);
            due_.erase(due_.begin());
        }
        task();
        return true;
    }

private:
    struct Due {
        std::chrono::milliseconds wait{0};
        std::function<void()> task;
    };
    mutable std::mutex mutex_;
    int next_ = 1;
    std::map<int, Due> due_;
};

class AutoPlayTest : public ::testing::Test {
protected:
    AutoPlayTest() {
        fixture.session.main.setPhone("13800138000");
        fixture.service.standing("/bet/open", R"({"code":0,"msg":""})");
        fixture.service.standing("/bet/userProfitTotal", R"({"code":0,"data":{"todayMoney":5}})");
        fixture.service.standing("/bet/userLottery", R"({"code":0,"msg":"ok"})");
        // Keep the desk loop from asking: these tests are about the commands.
        fixture.context.delays.deskTurn = 1h;
        fixture.context.delays.deskBeforeAsk = 1h;
    }
    MainView& view() { return fixture.session.view; }
    PlayPhase phase() const { return fixture.play.state().phase; }
    // The stop's steps here and now; its bounds on the test's timers.
    PlaySteps steps() {
        return PlaySteps{{},
                         [this](std::chrono::milliseconds wait, std::function<void()> task) {
                             return timers.after(wait, std::move(task));
                         },
                         [] { return std::chrono::milliseconds(60s); },
                         [this] { ++feedCloses; }};
    }
    // A bet of table 2 that the casino took, its betting ending in 5 s.
    PendingBet takenBet() const {
        PendingBet bet;
        bet.table = 2;
        bet.roundSerial = "700001";
        bet.roundNumber = "1-9";
        bet.sent = true;
        bet.side = Side::Banker;
        bet.amount = Money::fromUnits(100);
        bet.answer = CasinoAnswer::Taken;
        bet.bettingEnds = std::chrono::steady_clock::now() + 5s;
        return bet;
    }
    // Running on table 2 with that bet in flight, as a start and an ante leave it.
    void playWithBet(PendingBet bet) {
        ASSERT_EQ(play.startAutoPlay(), StartOutcome::Started);
        fixture.play.selectDesk(bet.table);
        bet.run = fixture.play.state().run;
        ASSERT_TRUE(fixture.play.holdBet(bet, {}));
    }
    // The paths of the service requests, without their queries.
    std::vector<std::string> endpoints() const {
        std::vector<std::string> paths;
        for (const std::string& request : fixture.service.requests()) {
            paths.push_back(testing::ScriptedService::endpointOf(request));
        }
        return paths;
    }

    BettingFixture fixture;
    RunClock clock;
    DeskSelection desks{fixture.context};
    std::atomic<int> feedCloses{0};
    ManualTimers timers;
    AutoPlay play{fixture.context, fixture.play, clock, desks, steps()};
    RoundPlay rounds{fixture.context, play, testing::inlineRoundRunners()};
};

TEST_F(AutoPlayTest, PhoneMustBeElevenGbkBytes) {
    const struct {
        const char* phone;
        bool accepted;
    } cases[] = {{"1380013800", false},
                 {"138001380001", false},
                 {"", false},
                 {"13800138000", true},
                 {"号码1380013", true}};  // 13 bytes of UTF-8, 11 of GBK
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phone);
        BettingFixture fresh;
        fresh.context.delays.deskTurn = fresh.context.delays.deskBeforeAsk = 1h;
        DeskSelection loop(fresh.context);
        AutoPlay command(fresh.context, fresh.play, clock, loop, {});
        fresh.session.main.setPhone(c.phone);
        fresh.service.standing("/bet/open", R"({"code":0})");
        const StartOutcome outcome = command.startAutoPlay();
        if (c.accepted) {
            EXPECT_EQ(outcome, StartOutcome::Started);
        } else {
            EXPECT_EQ(outcome, StartOutcome::BadPhone);
            EXPECT_TRUE(fresh.service.requests().empty());
            const auto messages = fresh.shownMessages();
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].kind, UserMessage::Kind::TimedMessage);
            EXPECT_EQ(messages[0].caption, "友情提醒");
            EXPECT_EQ(messages[0].text, "请填写正确的手机号");
            EXPECT_EQ(fresh.play.state().phase, PlayPhase::Idle);
        }
    }
}

TEST_F(AutoPlayTest, RefusedOpenChangesNothing) {
    // A refusal, and no verdict at all (no answer, or none that follows the convention).
    for (const char* answer : {R"({"code":3,"msg":"no"})", "", R"({"msg":"ok"})"}) {
        SCOPED_TRACE(answer);
        fixture.service.queue("/bet/open", {answer});
        EXPECT_EQ(play.startAutoPlay(), StartOutcome::Refused);
        EXPECT_EQ(phase(), PlayPhase::Idle);
        EXPECT_TRUE(view().snapshot().startEnabled);
        EXPECT_FALSE(clock.active());
        EXPECT_FALSE(desks.running());
        EXPECT_TRUE(fixture.service.requests("/bet/userProfitTotal").empty());
    }
    // Every change was told once: into Starting and back out of it.
    for (const PlayEvent& event : fixture.events.play()) {
        EXPECT_TRUE(event.phase == PlayPhase::Starting || event.from == PlayPhase::Starting);
        EXPECT_FALSE(event.started() || event.stopped());
    }
}

TEST_F(AutoPlayTest, StartThenStop) {
    ASSERT_EQ(play.startAutoPlay(), StartOutcome::Started);
    EXPECT_EQ(phase(), PlayPhase::Running);
    EXPECT_FALSE(view().snapshot().startEnabled);
    EXPECT_TRUE(view().snapshot().stopEnabled);
    EXPECT_TRUE(clock.active());
    EXPECT_EQ(clock.intervalMs(), 1000);
    EXPECT_TRUE(desks.running());
    EXPECT_EQ(view().snapshot().todayProfit, "5");

    // Nothing in flight: the stop runs through at once.
    std::atomic<int> done{0};
    play.stop(PlayCause::User, {}, [&] { ++done; });
    EXPECT_EQ(done.load(), 1);
    EXPECT_EQ(phase(), PlayPhase::Stopped);
    EXPECT_TRUE(view().snapshot().startEnabled);
    EXPECT_TRUE(view().snapshot().feedButtonEnabled);
    EXPECT_FALSE(clock.active());
    EXPECT_EQ(feedCloses.load(), 1);
    EXPECT_EQ(fixture.service.requests("/bet/close").size(), 1u);
    EXPECT_TRUE(timers.pending().empty());
    std::vector<PlayPhase> phases;
    for (const PlayEvent& event : fixture.events.play()) {
        phases.push_back(event.phase);
    }
    EXPECT_EQ(phases, (std::vector<PlayPhase>{PlayPhase::Starting, PlayPhase::Running,
                                              PlayPhase::Stopping, PlayPhase::Stopped}));

    // A second start reuses the loop.
    ASSERT_EQ(play.startAutoPlay(), StartOutcome::Started);
    EXPECT_TRUE(desks.running());
}

// The stop waits for the casino's taken bet with the feed open: its round's result settles it,
// the report goes out, and only then the betting session is closed and the feed with it. A second
// stop meanwhile joins the first; no start is taken until it is done.
TEST_F(AutoPlayTest, StopSettlesAndReportsTheBetInFlightBeforeClosing) {
    ASSERT_NO_FATAL_FAILURE(playWithBet(takenBet()));
    std::atomic<int> done{0};
    play.stop(PlayCause::User, {}, [&] { ++done; });
    EXPECT_EQ(phase(), PlayPhase::Stopping);
    EXPECT_TRUE(fixture.service.requests("/bet/close").empty());
    EXPECT_EQ(feedCloses.load(), 0);
    // Its bound: the round's remaining betting time and the grace.
    ASSERT_EQ(timers.pending().size(), 1u);
    EXPECT_GT(timers.pending()[0], 30s);
    EXPECT_LE(timers.pending()[0], 35s);
    EXPECT_TRUE(view().snapshot().pendingBet.table == 2);

    play.stop(PlayCause::Limit, "止损 1", [&] { ++done; });
    EXPECT_EQ(play.startAutoPlay(), StartOutcome::Busy);
    EXPECT_EQ(phase(), PlayPhase::Stopping);
    EXPECT_EQ(fixture.play.state().cause, PlayCause::User);

    // The round ends with the banker: won.
    ASSERT_TRUE(fixture.play.closeBetRound(2));
    rounds.roundClosed(RoundClosed{2, "700001", "1-9", "700001", Side::Banker});

    EXPECT_EQ(done.load(), 2);
    EXPECT_EQ(phase(), PlayPhase::Stopped);
    EXPECT_EQ(feedCloses.load(), 1);
    const std::vector<std::string> order = endpoints();
    const auto report = std::find(order.begin(), order.end(), "/bet/userLottery");
    const auto close = std::find(order.begin(), order.end(), "/bet/close");
    ASSERT_NE(report, order.end());
    ASSERT_NE(close, order.end());
    EXPECT_LT(report, close);
    const auto settled = fixture.events.settled();
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0].outcome, BetSettledEvent::Outcome::Won);
    EXPECT_EQ(settled[0].profit, Money::fromUnits(95));
    EXPECT_TRUE(fixture.events.play().back().leftOpen.empty());
    EXPECT_TRUE(timers.pending().empty());
    EXPECT_TRUE(view().snapshot().pendingBet.table == 0);
}

// A round that never ends: at the bound the bet leaves play unsettled (it stays taken in the
// history), the person is told which, nothing is reported, and the stop goes on.
TEST_F(AutoPlayTest, BetWhoseRoundNeverEndsIsLeftOpenAtTheBound) {
    ASSERT_NO_FATAL_FAILURE(playWithBet(takenBet()));
    play.stop(PlayCause::User);
    EXPECT_EQ(phase(), PlayPhase::Stopping);
    ASSERT_TRUE(timers.fireOldest());

    EXPECT_EQ(phase(), PlayPhase::Stopped);
    EXPECT_TRUE(fixture.service.requests("/bet/userLottery").empty());
    EXPECT_EQ(fixture.service.requests("/bet/close").size(), 1u);
    EXPECT_TRUE(fixture.events.settled().empty());
    const PlayEvent stopped = fixture.events.play().back();
    ASSERT_EQ(stopped.leftOpen.size(), 1u);
    EXPECT_EQ(stopped.leftOpen[0].roundSerial, "700001");
    const auto messages = fixture.shownMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().text.find("第2桌"), std::string::npos) << messages.back().text;
    EXPECT_NE(messages.back().text.find("700001"), std::string::npos) << messages.back().text;

    // A round end that comes after all that settles nothing twice.
    EXPECT_FALSE(fixture.play.closeBetRound(2));
}

// A report the service never answers holds the stop up to the report wait, then it goes on.
TEST_F(AutoPlayTest, AnUnansweredReportHoldsTheCloseUpToTheReportWait) {
    ASSERT_EQ(play.startAutoPlay(), StartOutcome::Started);
    fixture.play.reportDue(3, "500");
    play.stop(PlayCause::User);
    EXPECT_EQ(phase(), PlayPhase::Stopping);
    EXPECT_EQ(timers.pending(), std::vector<std::chrono::milliseconds>{60s});
    EXPECT_TRUE(fixture.service.requests("/bet/close").empty());
    ASSERT_TRUE(timers.fireOldest());
    EXPECT_EQ(phase(), PlayPhase::Stopped);
    EXPECT_EQ(fixture.service.requests("/bet/close").size(), 1u);
}

// A refused bet, and a decision not staked on, are not waited for.
TEST_F(AutoPlayTest, StopDoesNotWaitForBetsNothingIsStakedOn) {
    PendingBet refused = takenBet();
    refused.answer = CasinoAnswer::Refused;
    ASSERT_NO_FATAL_FAILURE(playWithBet(refused));
    play.stop(PlayCause::User);
    EXPECT_EQ(phase(), PlayPhase::Stopped);
    EXPECT_TRUE(fixture.events.play().back().leftOpen.empty());
}

TEST_F(AutoPlayTest, StopDuringTheStartWaitRunsAtOnce) {
    fixture.context.delays.startWait = 1500ms;
    auto start = std::async(std::launch::async, [this] { return play.startAutoPlay(); });
    ASSERT_TRUE(waitUntil([this] { return phase() == PlayPhase::Running; }));
    play.stop(PlayCause::User);
    EXPECT_EQ(phase(), PlayPhase::Stopped);
    EXPECT_TRUE(fixture.service.requests("/bet/userProfitTotal").empty());

    // The start still ends its course: statistics and the loop, with play already off.
    EXPECT_EQ(start.get(), StartOutcome::Started);
    EXPECT_EQ(phase(), PlayPhase::Stopped);
    const auto requests = fixture.service.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[1].starts_with("/bet/close?"));
    EXPECT_TRUE(requests[2].starts_with("/bet/userProfitTotal?"));
    EXPECT_TRUE(desks.running());
}

TEST_F(AutoPlayTest, ProgramExitEndsTheStartWaitAtOnce) {
    fixture.context.delays.startWait = 1h;
    auto start = std::async(std::launch::async, [this] { return play.startAutoPlay(); });
    ASSERT_TRUE(waitUntil([this] { return phase() == PlayPhase::Running; }));
    fixture.context.stop.requestStop();
    ASSERT_EQ(start.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(start.get(), StartOutcome::Stopping);
    EXPECT_FALSE(desks.running());
}

TEST(RunClock, CountsSecondsAndCompletesMinutesSilently) {
    SessionState session;
    auto label = [&] { return session.view.snapshot().runTime; };
    tickRunClock(session);
    EXPECT_EQ(label(), " 挂机时间：0小时0分钟1秒");
    for (int i = 0; i < 58; ++i) {
        tickRunClock(session);
    }
    EXPECT_EQ(label(), " 挂机时间：0小时0分钟59秒");
    tickRunClock(session);  // the minute: silent
    EXPECT_EQ(label(), " 挂机时间：0小时0分钟59秒");
    tickRunClock(session);
    EXPECT_EQ(label(), " 挂机时间：0小时1分钟1秒");

    session.runMinutes.store(59);
    session.runSeconds.store(59);
    tickRunClock(session);
    tickRunClock(session);
    EXPECT_EQ(label(), " 挂机时间：1小时0分钟1秒");
    EXPECT_EQ(runTimeText(1, 5, 9), " 挂机时间：1小时5分钟9秒");
}

TEST(RunClock, IntervalFollowsStartAndStop) {
    RunClock clock;
    std::vector<int> seen;
    clock.setObserver([&](int interval) { seen.push_back(interval); });
    clock.start();
    clock.stop();
    EXPECT_EQ(seen, (std::vector<int>{1000, 0}));
    EXPECT_FALSE(clock.active());
}

TEST(TitleMarquee, NoticeScrollsTowardsThePrefixAndStartsAgain) {
    SessionState session;
    const std::string prefix = kWindowTitlePrefix;
    session.noticeText.set("abc");
    session.main.setTitleTail("abc");
    auto title = [&] { return session.view.snapshot().title; };

    tickTitleMarquee(session);
    EXPECT_EQ(title(), prefix + std::string(41, ' ') + "abc");
    for (int blanks = 40; blanks >= 0; --blanks) {
        tickTitleMarquee(session);
        ASSERT_EQ(title(), prefix + std::string(blanks, ' ') + "abc") << blanks;
    }
    tickTitleMarquee(session);  // 42 ticks per cycle
    EXPECT_EQ(title(), prefix + std::string(41, ' ') + "abc");
}

TEST(TitleMarquee, EmptyNoticeCyclesTheBlanks) {
    SessionState session;
    const std::string prefix = kWindowTitlePrefix;
    tickTitleMarquee(session);
    EXPECT_EQ(session.view.snapshot().title, prefix + std::string(41, ' '));
    for (int i = 0; i < 41; ++i) {
        tickTitleMarquee(session);
    }
    EXPECT_EQ(session.view.snapshot().title, prefix);
    // A padding already used up stays empty instead of failing.
    session.noticeText.set("new");
    tickTitleMarquee(session);
    EXPECT_EQ(session.view.snapshot().title, prefix + "new");
}

}  // namespace
}  // namespace velmora
