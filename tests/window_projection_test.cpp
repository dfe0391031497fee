/*
 * Checks how typed values become the texts and flags a window shows, with expected results written
 * out as literals. The first two tests walk tables: each case starts from fresh values, changes a
 * few of them, projects them and reads the resulting window state, so no case depends on another.
 * The last test keeps one state object through all its steps, so there the order of the steps is
 * part of what is checked.
 */
#include "model/window_projection.h"

#include "model/main_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {
namespace {

// The window's texts and flags for one typed state.
WindowState project(const MainValues& values) {
    WindowState state;
    projectWindow(values, state);
    return state;
}

TEST(WindowProjection, TextsAreMadeFromTheTypedState) {
    struct Case {
        const char* what;
        std::function<void(MainValues&)> set;
        std::function<void(const WindowState&)> check;
    };
    // The run time shows hours that are not folded into days: 90061 seconds is 25 * 3600 + 1 * 60
    // + 1, so the text says 25 hours, 1 minute, 1 second. Minutes and seconds are not padded with
    // zeros, and untouched values give an empty text, not a zero time.
    const std::vector<Case> cases = {
        {"nothing written yet", [](MainValues&) {},
         [](const WindowState& w) {
             EXPECT_EQ(w.title, "  Velmora    ");
             EXPECT_EQ(w.balance, "");
             EXPECT_EQ(w.runTime, "");
             EXPECT_EQ(w.desk, "");
             EXPECT_EQ(w.channel, 2);
         }},
        {"balance kept as the feed sent it",
         [](MainValues& v) {
             v.account.userId = "98765";
             v.account.phone = "13800138000";
             v.account.setBalance("4900.50");
         },
         [](const WindowState& w) {
             EXPECT_EQ(w.balance, "4900.50");
             EXPECT_EQ(w.user, "98765");
             EXPECT_EQ(w.phone, "13800138000");
             // The amount is optional, so it is asserted before it is dereferenced. It counts
             // hundredths: 4900.50 is 490050, while the shown text keeps its trailing zero.
             ASSERT_TRUE(w.account.balance);
             EXPECT_EQ(w.account.balance->hundredths(), 490050);
         }},
        {"a balance that is no amount is not taken: the last amount stays",
         [](MainValues& v) {
             v.account.setBalance("12");
             // The second call must leave both the text and the parsed amount of the first one
             // standing.
             v.account.setBalance("--");
         },
         [](const WindowState& w) {
             EXPECT_EQ(w.balance, "12");
             ASSERT_TRUE(w.account.balance);
             EXPECT_EQ(w.account.balance->hundredths(), 1200);
         }},
        {"statistics as the service sent them",
         [](MainValues& v) {
             v.statistics.todayProfit = Figure::of("120.50");
             v.statistics.monthTurnover = Figure::of("-40");
             v.statistics.maxProfit = Figure::of("\"x\"");
         },
         [](const WindowState& w) {
             EXPECT_EQ(w.todayProfit, "120.50");
             EXPECT_EQ(w.monthTurnover, "-40");
             // The quotes belong to the value: a figure that is no number is shown character for
             // character.
             EXPECT_EQ(w.maxProfit, "\"x\"");
         }},
        {"token and channel 1",
         [](MainValues& v) {
             v.feedChoice.token = "3f9a";
             v.feedChoice.choose(1);
         },
         [](const WindowState& w) {
             EXPECT_EQ(w.token, "3f9a");
             EXPECT_EQ(w.channel, 1);
         }},
        {"no such channel leaves neither chosen", [](MainValues& v) { v.feedChoice.choose(7); },
         [](const WindowState& w) { EXPECT_EQ(w.channel, 0); }},
        {"the played table", [](MainValues& v) { v.play.lastDesk = 12; },
         [](const WindowState& w) { EXPECT_EQ(w.desk, "12"); }},
        {"a negative table the service chose", [](MainValues& v) { v.play.lastDesk = -3; },
         [](const WindowState& w) { EXPECT_EQ(w.desk, "-3"); }},
        {"the marquee after the prefix", [](MainValues& v) { v.titleTail = "   notice"; },
         [](const WindowState& w) { EXPECT_EQ(w.title, "  Velmora       notice"); }},
        {"first second", [](MainValues& v) { v.runSeconds = 1; },
         [](const WindowState& w) { EXPECT_EQ(w.runTime, " 挂机时间：0小时0分钟1秒"); }},
        {"last second of the first hour", [](MainValues& v) { v.runSeconds = 3599; },
         [](const WindowState& w) { EXPECT_EQ(w.runTime, " 挂机时间：0小时59分钟59秒"); }},
        {"past a day", [](MainValues& v) { v.runSeconds = 90061; },
         [](const WindowState& w) { EXPECT_EQ(w.runTime, " 挂机时间：25小时1分钟1秒"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so a value set by one case cannot leak into the next.
        MainValues values;
        c.set(values);
        c.check(project(values));
    }
}

TEST(WindowProjection, ToolbarFollowsThePlayState) {
    // Start is offered only once a stop has closed the session; the others stay as designed.
    const struct {
        PlayPhase phase;
        bool startEnabled;
    } cases[] = {{PlayPhase::Idle, true},
                 {PlayPhase::Starting, false},
                 {PlayPhase::Running, false},
                 {PlayPhase::Stopping, false},
                 {PlayPhase::Stopped, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        MainValues values;
        values.play.phase = c.phase;
        const WindowState w = project(values);
        EXPECT_EQ(w.startEnabled, c.startEnabled);
        // Idle and Stopped both count as idle, and the start and bet mode flags follow that same
        // answer.
        EXPECT_EQ(w.play.idle(), c.startEnabled);
        EXPECT_EQ(w.betModeEnabled, c.startEnabled);
        // These four flags must come out the same in all five phases.
        EXPECT_TRUE(w.feedButtonEnabled);
        EXPECT_TRUE(w.closeEnabled);
        EXPECT_FALSE(w.closeVisible);
        EXPECT_TRUE(w.stopEnabled);
    }
}

// Only the leading integer decides, but the whole text is kept. "3" does not replace "3.9" because
// both count as 3, "4abc" wins as 4, and "12" beats it as a number although it would sort lower as
// text. "-5" does not displace the empty start.
TEST(MainStateTest, MaximumProfitComparesLeadingIntegers) {
    MainState main(std::make_shared<ChangeTracker>());
    const struct {
        const char* today;
        const char* maximum;
    } steps[] = {{"", ""},     {"-5", ""},       {"3.9", "3.9"},
                 {"3", "3.9"}, {"4abc", "4abc"}, {"12", "12"}};
    // Each step is compared with the maximum left by the steps before it, so reordering the rows
    // changes the expected texts.
    for (const auto& step : steps) {
        EXPECT_EQ(main.raiseMaxProfit(step.today), step.maximum) << step.today;
    }
    EXPECT_EQ(main.values().statistics.maxProfit.text, "12");
}

}  // namespace
}  // namespace velmora
