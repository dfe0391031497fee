#include "session/auto_play.h"

#include "betting/desk_selection.h"
#include "model/window_projection.h"
#include "session/run_clock.h"
#include "session/title_marquee.h"
#include "support/betting_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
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

class AutoPlayTest : public ::testing::Test {
protected:
    AutoPlayTest() {
        fixture.session.main.setPhone("13800138000");
        fixture.service.standing("/bet/open", R"({"code":0,"msg":""})");
        fixture.service.standing("/bet/userProfitTotal", R"({"code":0,"data":{"todayMoney":5}})");
        // Keep the desk loop from asking: these tests are about the commands.
        fixture.context.delays.deskTurn = 1h;
        fixture.context.delays.deskBeforeAsk = 1h;
    }
    MainView& view() { return fixture.session.view; }

    BettingFixture fixture;
    RunClock clock;
    DeskSelection desks{fixture.context};
    std::atomic<int> feedCloses{0};
    AutoPlay play{fixture.context, clock, desks, [this] { ++feedCloses; }};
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
        AutoPlay command(fresh.context, clock, loop, [] {});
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
            EXPECT_EQ(fresh.session.running.load(), 0);
        }
    }
}

TEST_F(AutoPlayTest, RefusedOpenChangesNothing) {
    // A refusal, and no verdict at all (no answer, or none that follows the convention).
    for (const char* answer : {R"({"code":3,"msg":"no"})", "", R"({"msg":"ok"})"}) {
        SCOPED_TRACE(answer);
        fixture.service.queue("/bet/open", {answer});
        EXPECT_EQ(play.startAutoPlay(), StartOutcome::Refused);
        EXPECT_EQ(fixture.session.running.load(), 0);
        EXPECT_TRUE(view().snapshot().startEnabled);
        EXPECT_FALSE(clock.active());
        EXPECT_FALSE(desks.running());
        EXPECT_TRUE(fixture.service.requests("/bet/userProfitTotal").empty());
    }
}

TEST_F(AutoPlayTest, StartThenStop) {
    ASSERT_EQ(play.startAutoPlay(), StartOutcome::Started);
    EXPECT_EQ(fixture.session.running.load(), 1);
    EXPECT_FALSE(view().snapshot().startEnabled);
    EXPECT_TRUE(view().snapshot().stopEnabled);
    EXPECT_TRUE(clock.active());
    EXPECT_EQ(clock.intervalMs(), 1000);
    EXPECT_TRUE(desks.running());
    EXPECT_EQ(view().snapshot().todayProfit, "5");

    play.stopAutoPlay();
    EXPECT_EQ(fixture.session.running.load(), 0);
    EXPECT_TRUE(view().snapshot().startEnabled);
    EXPECT_TRUE(view().snapshot().feedButtonEnabled);
    EXPECT_FALSE(clock.active());
    EXPECT_EQ(feedCloses.load(), 1);
    EXPECT_EQ(fixture.service.requests("/bet/close").size(), 1u);

    // A second start reuses the loop.
    ASSERT_EQ(play.startAutoPlay(), StartOutcome::Started);
    EXPECT_TRUE(desks.running());
}

TEST_F(AutoPlayTest, StopDuringTheStartWaitRunsAtOnce) {
    fixture.context.delays.startWait = 1500ms;
    auto start = std::async(std::launch::async, [this] { return play.startAutoPlay(); });
    ASSERT_TRUE(waitUntil([this] { return fixture.session.running.load() == 1; }));
    play.stopAutoPlay();
    EXPECT_EQ(fixture.session.running.load(), 0);
    EXPECT_TRUE(fixture.service.requests("/bet/userProfitTotal").empty());

    // The start still ends its course: statistics and the loop, with play already off.
    EXPECT_EQ(start.get(), StartOutcome::Started);
    EXPECT_EQ(fixture.session.running.load(), 0);
    const auto requests = fixture.service.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[1].starts_with("/bet/close?"));
    EXPECT_TRUE(requests[2].starts_with("/bet/userProfitTotal?"));
    EXPECT_TRUE(desks.running());
}

TEST_F(AutoPlayTest, ProgramExitEndsTheStartWaitAtOnce) {
    fixture.context.delays.startWait = 1h;
    auto start = std::async(std::launch::async, [this] { return play.startAutoPlay(); });
    ASSERT_TRUE(waitUntil([this] { return fixture.session.running.load() == 1; }));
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
