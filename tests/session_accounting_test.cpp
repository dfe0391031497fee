/*
 * Runs the calls that open a betting session, refresh the profit and turnover figures and close
 * the session against a scripted service. A test prepares answers or failures for a path, makes
 * the call on the fixture's context, and reads back the requests sent, the messages shown, the
 * window snapshot or the published figures. The account data stored in the fixture's session ends
 * up in the request strings, so it has to be set before a call. Waits between retries are counted
 * through the context's stop object and not timed.
 */
#include "session/session_accounting.h"

#include "support/betting_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using testing::BettingFixture;

class SessionAccountingTest : public ::testing::Test {
protected:
    // These three values reappear in the expected request strings below, so a change here has to
    // be made there too.
    SessionAccountingTest() {
        fixture.session.main.setUserId("88001");
        fixture.session.main.setPhone("13800138000");
        fixture.session.main.setToken("tok");
    }
    MainView& view() { return fixture.session.view; }

    BettingFixture fixture;
};

TEST_F(SessionAccountingTest, OpenCarriesTokenAndBalance) {
    // standing() answers every request to the path, which both calls below need; queue() hands out
    // its answers one by one.
    fixture.service.standing("/bet/open", R"({"code":0,"msg":""})");
    // No balance is set yet, so accountMoney is sent empty and not left out; the second call sends
    // 300.5.
    EXPECT_EQ(openBetSession(fixture.context), 0);
    fixture.session.main.setBalance("300.5");
    EXPECT_EQ(openBetSession(fixture.context), 0);
    EXPECT_EQ(fixture.service.requests("/bet/open"),
              (std::vector<std::string>{
                  "/bet/open?userId=88001&phoneCode=13800138000&version=2.3.6&isSimulate=0&"
                  "sid=tok&accountMoney=",
                  "/bet/open?userId=88001&phoneCode=13800138000&version=2.3.6&isSimulate=0&"
                  "sid=tok&accountMoney=300.5"}));
    EXPECT_TRUE(fixture.shownMessages().empty());
}

TEST_F(SessionAccountingTest, OpenAnswersDecideTheStart) {
    // An empty answer or a code that is not a number gives no verdict. For 406 the user sees a
    // fixed text while the message is taken as the address to open, and the file: address is not
    // opened.
    const struct {
        const char* answer;
        std::optional<int> code;  // nothing: no verdict, no start
        const char* caption;      // empty: no message
        const char* text;
        const char* opened;
    } cases[] = {
        {R"({"code":0,"msg":""})", 0, "", "", ""},
        {"", std::nullopt, "提示", "服务器返回无效数据", ""},
        {R"({"code":"abc","msg":"ok"})", std::nullopt, "提示", "服务器返回无效数据", ""},
        {R"({"code":3,"msg":"账户已过期"})", 3, "提示", "账户已过期", ""},
        {R"({"code":406,"msg":"http://127.0.0.1/new"})", 406, "更新提示", "请下载最新版本软件",
         "http://127.0.0.1/new"},
        {R"({"code":406,"msg":"file:///etc/passwd"})", 406, "更新提示", "请下载最新版本软件", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // A new fixture for each case, so messages and opened addresses from earlier cases are not
        // counted again.
        BettingFixture fresh;
        fresh.service.queue("/bet/open", {c.answer});
        EXPECT_EQ(openBetSession(fresh.context), c.code);
        const auto messages = fresh.shownMessages();
        if (*c.caption == '\0') {
            EXPECT_TRUE(messages.empty());
        } else {
            // Stops the test before messages[0] is read from an empty list.
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].kind, UserMessage::Kind::Dialog);
            EXPECT_EQ(messages[0].caption, c.caption);
            EXPECT_EQ(messages[0].text, c.text);
            EXPECT_EQ(messages[0].buttons, std::vector<std::string>{"确定"});
        }
        const auto opened = fresh.opener.opened();
        EXPECT_EQ(opened.empty() ? std::string() : opened[0], c.opened);
    }
}

TEST_F(SessionAccountingTest, AStartWithoutAnAnswerSaysWhyAndDoesNotStart) {
    // A transport failure, unlike an empty answer, has a cause: its detail appears in brackets in
    // the message. The start is not retried, so one request is expected.
    fixture.service.fail("/bet/open", HttpFailure::Timeout, "no answer within 20 s");
    EXPECT_EQ(openBetSession(fixture.context), std::nullopt);
    const auto messages = fixture.shownMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "提示");
    EXPECT_EQ(messages[0].text, "服务器响应超时（no answer within 20 s）");
    EXPECT_EQ(fixture.service.requests("/bet/open").size(), 1u);
}

TEST_F(SessionAccountingTest, StatisticsRetryEmptyAnswersAndFillTheLabels) {
    // Two empty answers come first, so the figures arrive with the third request. The maximum is
    // not part of the answer: it is taken from today's profit, 120.
    fixture.service.queue(
        "/bet/userProfitTotal",
        {"", "",
         R"({"code":0,"data":{"todayMoney":120,"monthMoney":-40,"totalMoney":300,)"
         R"("todayWater":800,"monthWater":2400,"totalWater":9000}})"});
    refreshStatistics(fixture.context);
    EXPECT_EQ(
        fixture.service.requests("/bet/userProfitTotal"),
        std::vector<std::string>(3, "/bet/userProfitTotal?phoneCode=13800138000&isSimulate=0"));
    EXPECT_EQ(fixture.context.stop.waitsBegun(), 2u);  // one wait after each empty answer
    const WindowState window = view().snapshot();
    const struct {
        const char* label;
        std::string shown;
        const char* text;
    } expected[] = {{"Label_今日盈亏", window.todayProfit, "120"},
                    {"Label_本月盈亏", window.monthProfit, "-40"},
                    {"Label_累计盈亏", window.totalProfit, "300"},
                    {"Label_今日流水", window.todayTurnover, "800"},
                    {"Label_本月流水", window.monthTurnover, "2400"},
                    {"Label_累计流水", window.totalTurnover, "9000"},
                    {"Label_最大盈利", window.maxProfit, "120"}};
    for (const auto& e : expected) {
        EXPECT_EQ(e.shown, e.text) << e.label;
    }
    const auto figures = fixture.events.statistics();
    ASSERT_EQ(figures.size(), 1u);
    EXPECT_EQ(figures[0].todayProfit, "120");
    EXPECT_EQ(figures[0].totalTurnover, "9000");
    EXPECT_EQ(figures[0].maxProfit, "120");
}

TEST_F(SessionAccountingTest, MaximumProfitOnlyGrows) {
    // The steps share one fixture, so the maximum carries over. 120.9 does not raise 120 but 121
    // does, and a value that is not a number leaves the maximum alone.
    const struct {
        const char* today;
        const char* maximum;
    } steps[] = {
        {"120", "120"}, {"-50", "120"}, {"120.9", "120"}, {"121", "121"}, {"\"x\"", "121"}};
    for (const auto& step : steps) {
        fixture.service.queue(
            "/bet/userProfitTotal",
            {std::string(R"({"code":0,"data":{"todayMoney":)") + step.today + "}}"});
        refreshStatistics(fixture.context);
        EXPECT_EQ(view().snapshot().maxProfit, step.maximum) << step.today;
    }
}

TEST_F(SessionAccountingTest, TenEmptyAnswersChangeNothing) {
    // Gives the label a known value, so that "unchanged" can be told from "cleared". With nothing
    // queued, the service answers each request with an empty body.
    fixture.session.main.setStatistics("7", "", "", "", "", "");
    refreshStatistics(fixture.context);
    // Ten requests and ten waits: the last empty answer is waited after too.
    EXPECT_EQ(fixture.service.requests("/bet/userProfitTotal").size(),
              static_cast<std::size_t>(kStatisticsAttempts));
    EXPECT_EQ(fixture.context.stop.waitsBegun(), static_cast<std::uint64_t>(kStatisticsAttempts));
    EXPECT_EQ(view().snapshot().todayProfit, "7");
    EXPECT_TRUE(fixture.events.statistics().empty());

    // Not JSON: the labels go empty.
    fixture.service.queue("/bet/userProfitTotal", {"<html>"});
    refreshStatistics(fixture.context);
    EXPECT_EQ(view().snapshot().todayProfit, "");
    EXPECT_EQ(view().snapshot().maxProfit, "");
}

TEST_F(SessionAccountingTest, ConcurrentRefreshesNeverLowerTheMaximum) {
    // Every refresh answers a different today's profit; whatever the interleaving, the maximum
    // ends at the largest of them.
    constexpr int kRefreshes = 64;
    std::vector<std::string> answers;
    for (int i = 0; i < kRefreshes; ++i) {
        // 37 and 64 share no factor, so each value from 0 to 63 occurs exactly once, out of order:
        // 0, 37, 10 and so on. The largest, 63, comes at i = 19, with smaller values still to
        // follow.
        const int today = (i * 37) % kRefreshes;
        answers.push_back(R"({"code":0,"data":{"todayMoney":)" + std::to_string(today) + "}}");
    }
    fixture.service.queue("/bet/userProfitTotal", answers);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            // Four threads with 16 refreshes each use up exactly the 64 queued answers, so no
            // refresh meets an empty one and starts retrying.
            for (int i = 0; i < kRefreshes / 4; ++i) {
                refreshStatistics(fixture.context);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(view().snapshot().maxProfit, std::to_string(kRefreshes - 1));
}

TEST_F(SessionAccountingTest, CloseSendsUserAndPhone) {
    // requests() without a path lists everything sent, so this also shows that closing makes a
    // single request, without token or balance.
    closeBetSession(fixture.context);
    EXPECT_EQ(
        fixture.service.requests(),
        (std::vector<std::string>{"/bet/close?userId=88001&phoneCode=13800138000&version=2.3.6"}));
}

}  // namespace
}  // namespace velmora
