/*
 * Checks what becomes of a bet after it has gone out: its settlement into the table's row, the
 * profit or loss line in the bet log, the casino's reply on the feed, the chip totals and the
 * report of the round's result. The tests drive free functions such as settleBet and
 * handleBetReply against a BettingFixture, then read back the shared state those touch: panel
 * cells and labels, the window's snapshot, the recorded events and the log file. A bet is first
 * held in play, then answered, then finished, and the helpers below build a bet at the stage a
 * test needs. Table-driven cases reuse one fixture, so state is reset or taken out between cases
 * wherever the next one depends on it.
 */
#include "betting/bet_outcome.h"

#include "betting/bet_log.h"
#include "platform/path_text.h"
#include "support/betting_fixture.h"
#include "text/encodings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using Label = TableStore::Label;
using testing::BettingFixture;

std::string readFile(const std::filesystem::path& path) {
    // Binary mode keeps the "\r\n" line ends as they were written, which the callers check. A file
    // that cannot be opened reads as empty text, so a missing log looks like a log without lines.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The log's lines as UTF-8, without their time stamps.
std::vector<std::string> logMessages(const std::filesystem::path& path) {
    // getline removes only the "\n", so the pattern has to consume the "\r" itself. Three spaces
    // separate the stamp from the message, and only the message is captured.
    static const std::regex stamped(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}   (.*)\r$)");
    std::vector<std::string> messages;
    std::istringstream lines(gbkToUtf8(readFile(path)));
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, stamped)) {
            messages.push_back(match[1]);
        } else {
            // A line without a proper stamp is kept under a prefix instead of being skipped, so a
            // torn or badly ended line makes the comparison fail visibly.
            messages.push_back("unstamped: " + line);
        }
    }
    return messages;
}

// A bet of table 1 the casino took, as placement records it.
PendingBet takenBet(Side side, std::int32_t amount, std::string serial = "900") {
    // The row is left at its default here. Tests that use such a bet point the slot's listRow at
    // the row where they expect the result; a test that needs a certain row sets it on the bet.
    PendingBet bet;
    bet.table = 1;
    bet.roundSerial = std::move(serial);
    bet.sent = true;
    bet.side = side;
    bet.amount = Money::fromUnits(amount);
    bet.answer = CasinoAnswer::Taken;
    return bet;
}

// The table's bet in flight, taken out of play as its settlement would.
std::optional<PendingBet> takeBet(BettingFixture& fixture, int table) {
    // Read before finishBet ends the bet, because callers still check its answer afterwards.
    std::optional<PendingBet> bet = fixture.betOf(table);
    fixture.play.finishBet(table);
    return bet;
}

class SettleBetTest : public ::testing::Test {
protected:
    SettleBetTest() {
        // Gives table 1 an open row from the start, so that a settlement without a row of its own
        // has somewhere to write.
        const int row = fixture.panel(1).openRound("6-1", "899", false);
        fixture.session.slot(1)->listRow = row;
    }
    TableStore& panel() { return fixture.panel(1); }

    BettingFixture fixture;
};

TEST_F(SettleBetTest, WinsAndLossesFillTheirColumnsAndTheLog) {
    constexpr auto P = Side::Player;
    constexpr auto B = Side::Banker;
    constexpr auto T = Side::Tie;
    // A winning Player bet earns its stake, a winning Banker bet 95% of it (150 gives 142.5, 33
    // gives 31.35), and a lost bet costs the whole stake. The stake stays in its side's column
    // whether the bet is won or lost.
    const struct {
        Side side;
        int amount;
        std::optional<Side> result;
        const char* playerColumn;
        const char* bankerColumn;
        const char* profit;
        const char* xnAfter;
        const char* log;  // empty: no line
    } cases[] = {
        {P, 100, P, "100", "", "100", "无", "百家乐1中奖----------盈利为:100"},
        {B, 150, B, "", "150", "142.5", "无", "百家乐1中奖----------盈利为:142.5"},
        {B, 33, B, "", "33", "31.35", "无", "百家乐1中奖----------盈利为:31.35"},
        {B, 100, P, "", "100", "-100", "无", "百家乐1未中奖----------亏损为:100"},
        {T, 100, B, "", "", "-100", "无", "百家乐1未中奖----------亏损为:100"},
        {B, 100, T, "", "", "", "庄", ""},             // a tie settles nothing, the bet stays shown
        {B, 0, B, "", "0", "", "无", ""},              // nothing staked: no profit, no line
        {P, 100, std::nullopt, "", "", "", "无", ""},  // unknown result: neither won nor lost
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(sideName(c.side)) + " " + std::to_string(c.amount) + " " +
                     (c.result ? std::string(sideName(*c.result)) : "none"));
        // Removed before each case so the log holds at most this case's line; a case that logs
        // nothing then reads a missing file as no lines.
        std::filesystem::remove(fixture.betLog());
        const int row = panel().openRound("6-2", std::to_string(900 + c.amount), false);
        fixture.session.slot(1)->listRow = row;
        // The side is put on the label first, as a placed bet would leave it. Only then does "无"
        // afterwards prove that the settlement cleared it, and "庄" after a tie that it did not.
        panel().setShownSide(c.side);

        settleBet(fixture.context, 1, takenBet(c.side, c.amount), c.result);

        EXPECT_EQ(panel().cell(row, 4), c.playerColumn);
        EXPECT_EQ(panel().cell(row, 5), c.bankerColumn);
        EXPECT_EQ(panel().cell(row, 8), c.profit);
        EXPECT_EQ(panel().text(Label::Xn), c.xnAfter);
        // An empty log text means no line at all, which is an empty list and not a list holding
        // one empty string.
        const auto expected = std::string(c.log).empty() ? std::vector<std::string>{}
                                                         : std::vector<std::string>{c.log};
        EXPECT_EQ(logMessages(fixture.betLog()), expected);
    }
}

// The settlement runs after the table's updates have gone on: when the next round's row has opened
// meanwhile, the bet is still settled (or its missing answer shown) in its own round's row.
TEST_F(SettleBetTest, ABetIsSettledInItsOwnRoundsRowAfterTheNextOneOpened) {
    const int own = panel().openRound("6-2", "900", false);
    PendingBet taken = takenBet(Side::Player, 100);
    taken.row = own;
    PendingBet unanswered = takenBet(Side::Banker, 50, "901");
    // With no answer from the casino yet, this bet takes the refuseUnsettledBet path, which marks
    // column 7 of its row instead of entering a profit.
    unanswered.answer = CasinoAnswer::Awaiting;
    const int unansweredRow = panel().openRound("6-3", "901", false);
    unanswered.row = unansweredRow;
    fixture.session.slot(1)->listRow = panel().openRound("6-4", "902", false);

    settleBet(fixture.context, 1, taken, Side::Player);
    refuseUnsettledBet(fixture.context, 1, unanswered);

    EXPECT_EQ(panel().cell(own, 4), "100");
    EXPECT_EQ(panel().cell(own, 8), "100");
    EXPECT_EQ(panel().cell(unansweredRow, 7), kUnconfirmedBetCell);
    // The slot's listRow now points at the third round. Its cells must stay blank, which shows
    // that a row stored in the bet takes precedence over the slot's current one.
    const int next = fixture.session.slot(1)->listRow;
    for (const int column : {4, 5, 6, 7}) {
        EXPECT_EQ(panel().cell(next, column), "") << column;
    }
}

// The record of money cannot be written: the person is told at once with the cause, the window
// keeps showing it while it lasts, play goes on (the bet is still settled), and the lines that
// waited go in, in order, once a line can be written.
TEST_F(SettleBetTest, ABetLogThatCannotBeWrittenIsToldAtOnceAndCatchesUp) {
    auto settleWin = [&] {
        panel().setShownSide(Side::Player);
        settleBet(fixture.context, 1, takenBet(Side::Player, 100), Side::Player);
    };
    // A folder with the log's own name makes the write fail in a way that has a definite cause,
    // IsFolder, which both the event and the window must carry.
    std::filesystem::create_directories(fixture.betLog());  // a folder where the file should be
    settleWin();
    settleWin();

    auto told = fixture.events.betLog();
    ASSERT_EQ(told.size(), 1u) << "told once, not at every line";
    EXPECT_EQ(told[0].change, BetLogEvent::Change::Failing);
    EXPECT_EQ(told[0].trouble.cause, FileProblem::IsFolder);
    EXPECT_EQ(told[0].trouble.file, pathText(fixture.betLog()));
    // The single event was sent at the first failure, while the snapshot keeps count: two
    // settlements failed to write, so two lines are waiting.
    const std::optional<BetLogTrouble> shown = fixture.session.view.snapshot().betLogTrouble;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->waiting, 2u);
    EXPECT_EQ(shown->cause, FileProblem::IsFolder);
    EXPECT_TRUE(fixture.shownMessages().empty()) << "the front-ends word it, from the event";
    const auto settled = fixture.events.settled();
    ASSERT_EQ(settled.size(), 2u);
    EXPECT_EQ(settled[1].outcome, BetSettledEvent::Outcome::Won);

    // Removing the empty folder clears the cause, but nothing is written until the next settlement
    // brings a line of its own.
    std::filesystem::remove(fixture.betLog());
    settleWin();
    told = fixture.events.betLog();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].change, BetLogEvent::Change::Recovered);
    // Counts only the lines that had waited. With the third settlement's own line the file holds
    // three.
    EXPECT_EQ(told[1].written, 2u);
    EXPECT_FALSE(fixture.session.view.snapshot().betLogTrouble);
    EXPECT_EQ(logMessages(fixture.betLog()),
              std::vector<std::string>(3, "百家乐1中奖----------盈利为:100"));
}

TEST(BankerWin, PaysNinetyFivePercentAsExactDecimalText) {
    // The results are compared as text so that a rounding error would show: 33 at 95% must read
    // "31.35". Trailing zeros are dropped (20 gives "19"), and negative amounts keep their sign.
    const struct {
        std::int64_t amount;
        const char* text;
    } cases[] = {{150, "142.5"}, {100, "95"}, {33, "31.35"}, {1, "0.95"},
                 {20, "19"},     {0, "0"},    {-10, "-9.5"}, {2, "1.9"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Money::fromUnits(c.amount).percent(95).text(), c.text) << c.amount;
    }
}

TEST(BetLog, LinesGoAtTheEndInGbk) {
    testing::TempDir folder;
    const auto path = folder.path() / utf8Path("中挂.txt");
    // The temporary stream closes at the end of this statement, so the earlier line is on disk
    // before appendLogLine opens the file.
    std::ofstream(path, std::ios::binary) << "earlier line\r\n";
    ASSERT_TRUE(appendLogLine("桌A中奖----------盈利为:95", path));
    ASSERT_TRUE(appendLogLine("second", path));

    const std::string bytes = readFile(path);
    EXPECT_TRUE(bytes.starts_with("earlier line\r\n"));
    // Searched in the raw bytes, because logMessages converts from GBK and would hide which
    // encoding was written.
    EXPECT_NE(bytes.find(utf8ToGbk("桌A中奖----------盈利为:95") + "\r\n"), std::string::npos);
    EXPECT_TRUE(bytes.ends_with("   second\r\n"));
    // Only the last message is compared, since the hand-written first line has no stamp and would
    // come back as "unstamped: ".
    EXPECT_EQ(logMessages(path).back(), "second");
}

TEST(BetLog, ConcurrentLinesStayWhole) {
    testing::TempDir folder;
    const auto path = folder.path() / utf8Path("中挂.txt");
    constexpr int kThreads = 6;
    constexpr int kLines = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&path, t] {
            for (int i = 0; i < kLines; ++i) {
                // Thread and line number make each text unique, and the 200 trailing characters
                // make lines long enough for mixed writes to be noticed.
                appendLogLine(
                    "桌" + std::to_string(t) + "行" + std::to_string(i) + std::string(200, 'x'),
                    path);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto messages = logMessages(path);
    // 6 threads with 50 lines each must give 300 messages. A lost line lowers the count, a
    // repeated one shrinks the set below, and a torn one fails the start or end check.
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(kThreads * kLines));
    std::set<std::string> distinct(messages.begin(), messages.end());
    EXPECT_EQ(distinct.size(), messages.size());
    for (const auto& message : messages) {
        EXPECT_TRUE(message.starts_with("桌")) << message;
        EXPECT_TRUE(message.ends_with(std::string(200, 'x'))) << message;
    }
}

TEST(BetLog, AMissingFolderLosesTheLine) {
    testing::TempDir folder;
    // The parent folder is not created on the way; the false return is how the caller learns that
    // nothing was written.
    EXPECT_FALSE(appendLogLine("lost", folder.path() / "missing" / utf8Path("中挂.txt")));
}

class FeedAnswerTest : public ::testing::Test {
protected:
    FeedAnswerTest() {
        fixture.playOn(2);
        // Three tables get a row, though most tests answer only table 2, so that a reply written
        // to the wrong table shows up in row 0 of its neighbours.
        for (int table = 1; table <= 3; ++table) {
            fixture.session.slot(table)->listRow =
                fixture.panel(table).openRound("6-1", "99", false);
        }
    }
    BettingFixture fixture;
};

// The table's bet goes out: the casino's answer to it is expected.
void betInFlight(BettingFixture& fixture, int table) {
    PendingBet bet;
    bet.table = table;
    bet.roundSerial = "100";
    bet.sent = true;
    bet.side = Side::Banker;
    bet.amount = Money::fromUnits(50);
    // The bet carries the current run of play, as a bet placed now would.
    bet.run = fixture.play.state().run;
    // ASSERT_TRUE can only leave this function, not the test that called it, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(fixture.play.holdBet(bet, {}));
}

std::string betReply(std::string_view runEor, std::string_view credit) {
    // The credit argument is a raw piece of JSON with its leading comma, not a value. That lets a
    // case send a string, a bare number or, with empty text, no credit member at all.
    return R"({"action":"onBet","gameType":2,"gameCode":"2","runEor":")" + std::string(runEor) +
           R"(")" + std::string(credit) + R"(,"b1":"","b14":"50"})";
}

TEST_F(FeedAnswerTest, BetRepliesShowTheirTextAndTheBalance) {
    const struct {
        const char* runEor;
        const char* shown;
        CasinoAnswer answer;
    } cases[] = {{"", "投注成功", CasinoAnswer::Taken},
                 {"NOT_ENOUGH_BALANCE", "余额不足", CasinoAnswer::Refused},
                 {"BET_FAILED", "重新下注", CasinoAnswer::Refused},
                 {"MEM_UNDER_BET", "少于限额", CasinoAnswer::Refused},
                 {"SERVER_BUSY", "重新下注", CasinoAnswer::Refused},
                 {"ANYTHING_ELSE", "下注失败", CasinoAnswer::Refused}};
    int credit = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runEor);
        ASSERT_NO_FATAL_FAILURE(betInFlight(fixture, 2));
        handleBetReply(fixture.context,
                       betReply(c.runEor, R"(,"credit":")" + std::to_string(++credit) + "\""));
        EXPECT_EQ(fixture.panel(2).cell(0, 7), c.shown);
        EXPECT_EQ(fixture.session.view.snapshot().balance, std::to_string(credit));
        // An empty runEor means the bet was taken. The slot then stores the success text in its
        // place, while the bet itself keeps the empty code.
        const std::string expectedReply = *c.runEor == '\0' ? "投注成功" : c.runEor;
        EXPECT_EQ(fixture.session.slot(2)->betReply.get(), expectedReply);
        // Takes the bet out of play, so the next case starts with a fresh one on the same table.
        const auto round = takeBet(fixture, 2);
        ASSERT_TRUE(round);
        EXPECT_EQ(round->answer, c.answer);
        EXPECT_EQ(round->runEor, c.runEor);
        // Told as it comes: the history records the casino's taking (or refusal) then.
        const auto answered = fixture.events.answered();
        ASSERT_FALSE(answered.empty());
        EXPECT_EQ(answered.back().table, 2);
        EXPECT_EQ(answered.back().taken, c.answer == CasinoAnswer::Taken);
        EXPECT_EQ(answered.back().refusal, c.runEor);
    }
    EXPECT_EQ(fixture.events.answered().size(), std::size(cases));
    EXPECT_EQ(fixture.panel(1).cell(0, 7), "");
    EXPECT_EQ(fixture.panel(3).cell(0, 7), "");
}

TEST_F(FeedAnswerTest, OnlyANumberBecomesTheBalance) {
    const struct {
        const char* credit;  // the member as it stands in the answer
        const char* balance;
    } cases[] = {
        {R"(,"credit":"4900.50")", "4900.50"},
        {R"(,"credit":4900.5)", "4900.5"},
        {R"(,"credit":"-20")", "-20"},
        {R"(,"credit":"Infinity")", "500"},
        {R"(,"credit":"abc")", "500"},
        {R"(,"credit":"???")", "500"},
        {R"(,"credit":"1e9")", "500"},
        {R"(,"credit":"1e308")", "500"},
        {R"(,"credit":"4900.505")", "500"},
        {R"(,"credit":"99999999999999999999")", "500"},
        {R"(,"credit":"")", "500"},
        {"", "500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.credit);
        // Set again for each case, because an accepted credit replaces it. A rejected one must
        // leave exactly "500": exponents, a third decimal, too many digits and an empty or absent
        // member all count as rejected. Accepted text is shown as sent, so "4900.50" keeps its
        // last zero.
        fixture.session.main.setBalance("500");
        ASSERT_NO_FATAL_FAILURE(betInFlight(fixture, 2));
        handleBetReply(fixture.context, betReply("", c.credit));
        EXPECT_EQ(fixture.session.view.snapshot().balance, c.balance);
        // The bet is taken whatever the balance says.
        const auto round = takeBet(fixture, 2);
        ASSERT_TRUE(round);
        EXPECT_EQ(round->answer, CasinoAnswer::Taken);
    }
}

TEST_F(FeedAnswerTest, BetRepliesWithoutABetInFlightChangeNothing) {
    fixture.session.main.setBalance("500");
    // Unknown table, not JSON, no bet at all, a second answer to an answered bet, and an answer
    // for a round whose ante staked nothing.
    handleBetReply(fixture.context, R"({"gameType":2,"gameCode":9,"runEor":"","credit":"1"})");
    handleBetReply(fixture.context, "not json");
    handleBetReply(fixture.context, betReply("", R"(,"credit":"2")"));
    ASSERT_NO_FATAL_FAILURE(betInFlight(fixture, 2));
    handleBetReply(fixture.context, betReply("NOT_ENOUGH_BALANCE", R"(,"credit":"3")"));
    EXPECT_EQ(fixture.session.view.snapshot().balance, "3");
    handleBetReply(fixture.context, betReply("", R"(,"credit":"4")"));
    PendingBet unsent;
    unsent.table = 3;
    unsent.roundSerial = "101";
    unsent.run = fixture.play.state().run;
    // Held but with sent left unset, as for an ante that staked nothing. A reply for its table
    // must neither answer it nor touch the balance.
    ASSERT_TRUE(fixture.play.holdBet(unsent, {}));
    handleBetReply(fixture.context,
                   R"({"action":"onBet","gameType":2,"gameCode":3,"runEor":"","credit":"5"})");

    EXPECT_EQ(fixture.session.view.snapshot().balance, "3");
    EXPECT_EQ(fixture.events.answered().size(), 1u) << "only the answer to the bet in flight";
    EXPECT_EQ(fixture.panel(2).cell(0, 7), "余额不足");
    EXPECT_EQ(takeBet(fixture, 2)->answer, CasinoAnswer::Refused);
    EXPECT_EQ(takeBet(fixture, 3)->answer, CasinoAnswer::Awaiting);
    for (int table : {1, 3}) {
        EXPECT_EQ(fixture.panel(table).cell(0, 7), "");
    }
}

TEST_F(FeedAnswerTest, PoolInfoShowsChipTotalsPerTable) {
    // Table 3 starts with totals of its own, otherwise a null member that keeps them could not be
    // told from one that empties them.
    fixture.panel(3).setChips(ChipTotal::of("7"), ChipTotal::of("8"));
    handlePoolInfo(fixture.session,
                   R"({"action":"onPoolInfo","data":{"2-1":{"b1":"12000/35","b2":"8600/20"},)"
                   R"("2-3":null}})");
    // The key "2-1" names table 1, b1 feeds the banker total and b2 the player total. Only the
    // part before the slash is used, so "12000/35" becomes 12000.
    EXPECT_EQ(fixture.panel(1).text(Label::BankerChips), "本桌庄筹码：12000");
    EXPECT_EQ(fixture.panel(1).text(Label::PlayerChips), "本桌闲筹码：8600");
    const PanelState shown = fixture.panel(1).snapshot();
    EXPECT_EQ(shown.bankerChipsAmount, Money::fromUnits(12000));
    EXPECT_EQ(shown.playerChipsAmount, Money::fromUnits(8600));
    // Not mentioned: both totals empty.
    EXPECT_EQ(fixture.panel(2).text(Label::BankerChips), "本桌庄筹码：");
    EXPECT_EQ(fixture.panel(2).text(Label::PlayerChips), "本桌闲筹码：");
    // A null member keeps the labels.
    EXPECT_EQ(fixture.panel(3).text(Label::BankerChips), "本桌庄筹码：7");
    EXPECT_EQ(fixture.panel(3).text(Label::PlayerChips), "本桌闲筹码：8");

    // Text that is not JSON mentions no table: every total goes empty, as for a table left out.
    for (const char* text : {"{broken", "[1,2]", ""}) {
        SCOPED_TRACE(text);
        // One total on each of two tables is filled again before each text, so an empty label
        // afterwards can only come from this call. An array such as "[1,2]" parses as JSON but
        // names no table, and has the same effect.
        fixture.panel(1).setChips(ChipTotal::of("12000"), ChipTotal::of(""));
        fixture.panel(3).setChips(ChipTotal::of(""), ChipTotal::of("8"));
        handlePoolInfo(fixture.session, text);
        EXPECT_EQ(fixture.panel(1).text(Label::BankerChips), "本桌庄筹码：");
        EXPECT_EQ(fixture.panel(3).text(Label::PlayerChips), "本桌闲筹码：");
    }
}

TEST_F(FeedAnswerTest, RoundReportCarriesTheResultAndShowsTheAnswer) {
    auto& view = fixture.session.view;
    view.state().setUserId("88001");
    view.state().setPhone("13800138000");
    view.state().setBalance("1234.5");
    TableSlot& slot = *fixture.session.slot(2);
    // One answer for each case: the first brings a message, the second is empty and stands for a
    // service that did not reply. The status then shows the bare prefix.
    fixture.service.queue("/bet/userLottery", {R"({"code":0,"msg":"开奖成功"})", ""});

    const struct {
        std::optional<Side> result;
        const char* tail;
        const char* status;
    } cases[] = {{Side::Banker, "&lotteryResults=1", "用户开奖接口开奖成功"},
                 {std::nullopt, "&", "用户开奖接口"}};
    for (const auto& c : cases) {
        reportRoundResult(fixture.context, 2, "777", c.result);
        EXPECT_EQ(fixture.panel(2).text(Label::Status), c.status);
    }
    const auto requests = fixture.service.requests("/bet/userLottery");
    // Two reports make exactly two requests, so the empty answer is not asked for again.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0],
              "/bet/userLottery?userId=88001&accountMoney=1234.5&phoneCode=13800138000&deskId=2&"
              "roundNo=777&lotteryResults=1");
    // With an unknown result the query still ends in "&" but names no lotteryResults, so the
    // service is not told a side.
    EXPECT_TRUE(requests[1].ends_with("roundNo=777&"));
    // The report's message goes to the status label only. The slot's ticket message, which the
    // ante's status text draws on, must stay untouched.
    EXPECT_EQ(slot.ticket.replyMsg.get(), "");
}

}  // namespace
}  // namespace velmora
