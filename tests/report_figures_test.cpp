// The report's figures and the CSV export against a small fixture worked out by hand.

#include "history/report_figures.h"
#include "client/history_access.h"
#include "platform/local_time.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

constexpr std::int64_t kDay1 = 1772323200000;  // 2026-03-01 00:00 UTC
// The factors are multiplied as int before the sum widens: one day is 86,400,000, well within
// range, but 25 days written the same way would pass INT_MAX.
constexpr std::int64_t kDay2 = kDay1 + 24 * 3600 * 1000;
constexpr std::int64_t kMinute = 60 * 1000;

// Builds one record of session 1 from the few values a test cares about. The table name follows
// from the number, so table 1 is "百家乐1". Amount and profit are given in whole units, and every
// field not set here keeps its default, which the CSV tests rely on for their empty columns.
BetRecord bet(std::int64_t id, std::int64_t time, int table, BetStatus status, int amount,
              double profit) {
    BetRecord record;
    record.id = id;
    record.session = 1;
    record.placedMs = time;
    // Refused and unanswered bets count as completed here and get a settlement time too. Nine of
    // the fixture's eleven records therefore have one, while the expected curve has seven points:
    // a settlement time alone does not make a curve point.
    const bool completed =
        status != BetStatus::Open && status != BetStatus::Taken && status != BetStatus::Abandoned;
    record.settledMs = completed ? std::optional(time + kMinute) : std::nullopt;
    if (status == BetStatus::Abandoned) {
        record.abandonedFrom = BetStatus::Taken;
    }
    record.table = table;
    record.tableName = "百家乐" + std::to_string(table);
    record.amount = Money::fromUnits(amount);
    record.status = status;
    // The cast drops whatever is left after the hundredths, so the tests pass profits that are
    // exact in binary: 9.5 becomes 950 and -205 becomes -20500.
    record.profit = Money::fromHundredths(static_cast<std::int64_t>(profit * 100));
    return record;
}

// Runs each test in UTC. The time zone belongs to the whole process, so it is saved before the
// change and put back afterwards; otherwise the day a bet falls on, and the times in the CSV,
// would depend on the machine.
class ReportFigures : public ::testing::Test {
protected:
    void SetUp() override {
        zone_ = processTimeZone();
        setProcessTimeZone("UTC0");
    }
    void TearDown() override { setProcessTimeZone(zone_); }
    // The zone found before the test. It is optional because there may have been none, and
    // TearDown hands it back in the same form.
    std::optional<std::string> zone_;
};

// Two tables over two days. The losses 2, 4 and 6 are one streak of three: the tie and the
// refused bet between them neither break nor extend it. The cumulative profit runs 95, -5, -5,
// -205, -305, -5, -55: the deepest fall is 400 below the peak of 95. The refused bet 5 and the
// unanswered bet 10 staked nothing the casino said it took: they are no bets, counted apart; the
// open bet 9 and the abandoned bet 11 are bets whose outcome is not known.
std::vector<BetRecord> fixture() {
    // Table 1 has bets 1, 3, 5, 6, 9 and 11, table 2 the rest; bets 1 to 5 fall on the first day.
    // Changing a row here changes the expected totals, both table rows, a day row and perhaps the
    // curve.
    return {
        bet(1, kDay1 + 10 * kMinute, 1, BetStatus::Won, 100, 95),
        bet(2, kDay1 + 20 * kMinute, 2, BetStatus::Lost, 100, -100),
        bet(3, kDay1 + 30 * kMinute, 1, BetStatus::Tie, 50, 0),
        bet(4, kDay1 + 40 * kMinute, 2, BetStatus::Lost, 200, -200),
        bet(5, kDay1 + 50 * kMinute, 1, BetStatus::Refused, 100, 0),
        bet(6, kDay2 + 10 * kMinute, 1, BetStatus::Lost, 100, -100),
        bet(7, kDay2 + 20 * kMinute, 2, BetStatus::Won, 300, 300),
        bet(8, kDay2 + 30 * kMinute, 2, BetStatus::Lost, 50, -50),
        bet(9, kDay2 + 40 * kMinute, 1, BetStatus::Open, 100, 0),
        bet(10, kDay2 + 50 * kMinute, 2, BetStatus::Unanswered, 100, 0),
        bet(11, kDay2 + 60 * kMinute, 1, BetStatus::Abandoned, 100, 0),
    };
}

// Compares the counted part of a row. Turnover and profit are passed in whole units and compared
// as Money, so a difference of one hundredth fails too.
void expectCounts(const ResultCounts& row, int bets, int won, int lost, int ties, int turnover,
                  int profit) {
    EXPECT_EQ(row.bets, bets);
    EXPECT_EQ(row.won, won);
    EXPECT_EQ(row.lost, lost);
    EXPECT_EQ(row.ties, ties);
    EXPECT_EQ(row.turnover, Money::fromUnits(turnover));
    EXPECT_EQ(row.profit, Money::fromUnits(profit));
}

// Compares the counts kept beside the results. Refused and unanswered bets are not in bets, but an
// abandoned one is: the eleven records make 9 bets, 1 refused and 1 unanswered, with the abandoned
// bet among the 9.
void expectApart(const ResultCounts& row, int refused, int unanswered, int abandoned) {
    EXPECT_EQ(row.refused, refused);
    EXPECT_EQ(row.unanswered, unanswered);
    EXPECT_EQ(row.abandoned, abandoned);
}

TEST_F(ReportFigures, StreakDrawdownTablesAndDaysOfTheFixture) {
    SessionSummary session;
    session.id = 1;
    session.cause = PlayCause::Limit;
    // The session brings only its id and cause. Its result row has to be worked out from the bets
    // whose session is 1, which is all of them, so it must equal the total further down.
    const HistoryReport report = history::makeReport({}, fixture(), {session});

    EXPECT_EQ(report.longestLosingStreak, 3);
    EXPECT_EQ(report.largestDrawdown, Money::fromUnits(400));
    // Turnover takes the stakes of won and lost bets only: 100 + 100 + 200 + 100 + 300 + 50 = 850.
    // The tie's 50 and the open and abandoned 100s are left out, although those three are among
    // the 9 bets.
    expectCounts(report.total, 9, 2, 4, 1, 850, -55);
    expectApart(report.total, 1, 1, 1);

    // Asserted, not just expected: the lines below index the vector, and a short one would be read
    // past its end.
    ASSERT_EQ(report.tables.size(), 2u);
    EXPECT_EQ(report.tables[0].table, 1);
    EXPECT_EQ(report.tables[0].name, "百家乐1");
    // Bets 1, 3, 6, 9 and 11. Only 1 and 6 were won or lost, so turnover is 200 and profit 95 -
    // 100 = -5.
    expectCounts(report.tables[0], 5, 1, 1, 1, 200, -5);
    expectApart(report.tables[0], 1, 0, 1);
    EXPECT_EQ(report.tables[1].table, 2);
    // Bets 2, 4, 7 and 8: turnover 100 + 200 + 300 + 50 = 650, profit -100 - 200 + 300 - 50 = -50.
    expectCounts(report.tables[1], 4, 1, 3, 0, 650, -50);
    expectApart(report.tables[1], 0, 1, 0);

    ASSERT_EQ(report.days.size(), 2u);
    EXPECT_EQ(report.days[0].day.text(), "2026-03-01");
    expectCounts(report.days[0], 4, 1, 2, 1, 400, -205);
    expectApart(report.days[0], 1, 0, 0);
    EXPECT_EQ(report.days[1].day.text(), "2026-03-02");
    // Bets 6, 7, 8, 9 and 11: turnover 100 + 300 + 50 = 450, profit -100 + 300 - 50 = 150.
    expectCounts(report.days[1], 5, 1, 2, 0, 450, 150);
    expectApart(report.days[1], 0, 1, 1);

    ASSERT_EQ(report.sessions.size(), 1u);
    expectCounts(report.sessions[0].result, 9, 2, 4, 1, 850, -55);
    expectApart(report.sessions[0].result, 1, 1, 1);

    // One point per won, lost or tied bet, at its settlement.
    std::vector<std::int64_t> profits;
    for (const CurvePoint& point : report.curve) {
        profits.push_back(point.profit.hundredths() / 100);
    }
    EXPECT_EQ(profits, (std::vector<std::int64_t>{95, -5, -5, -205, -305, -5, -55}));
    // Bet 1 is placed ten minutes into the day and settled a minute later, so the curve starts at
    // minute 11, not at 10.
    EXPECT_EQ(report.curve.front().timeMs, kDay1 + 11 * kMinute);
}

TEST_F(ReportFigures, ADrawdownFromTheStartCountsTheStartAsPeak) {
    const HistoryReport report = history::makeReport(
        {},
        {bet(1, kDay1, 1, BetStatus::Lost, 30, -30), bet(2, kDay1 + 1, 1, BetStatus::Won, 10, 9.5)},
        {});
    // The profit runs -30, then -20.5. Measured from the first point it only rises and the fall
    // would be 0; measured from the 0 before any bet it is 30.
    EXPECT_EQ(report.largestDrawdown, Money::fromUnits(30));
    EXPECT_EQ(report.longestLosingStreak, 1);
}

TEST_F(ReportFigures, CsvHasBomHeaderAndQuotedFields) {
    HistoryReport report;
    // 90 minutes and 5 seconds after midnight gives 01:30:05, and the helper's extra minute gives
    // 01:31:05 as the settlement.
    BetRecord record = bet(7, kDay1 + 90 * 60 * 1000 + 5000, 3, BetStatus::Won, 100, 95);
    record.tableName = "百家乐 \"A\", 3";
    record.roundSerial = "R-1";
    record.side = Side::Player;
    record.result = Side::Player;
    // The balance is 10095.50, and the row below expects 10095.5: a trailing zero is not written.
    record.balance = Money::fromHundredths(1009550);
    report.bets = {record};

    const std::string csv = betsCsv(report);
    ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    const std::string header =
        "id,session,placed,settled,table,table_name,round_number,round_serial,side,amount,result,"
        "status,profit,balance,mode\r\n";
    ASSERT_EQ(csv.substr(3, header.size()), header);
    // The name holds a comma and quotes, so the whole field is quoted and each inner quote
    // doubled. The round number was never set and leaves an empty field between two commas.
    EXPECT_EQ(
        csv.substr(3 + header.size()),
        "7,1,2026-03-01 01:30:05,2026-03-01 01:31:05,3,\"百家乐 \"\"A\"\", 3\",,R-1,闲,100,闲,"
        "won,95,10095.5,real\r\n");
}

// Texts from outside that a spreadsheet would run as a formula are written as text; the
// program's own figures (a negative profit) stay numbers.
TEST_F(ReportFigures, CsvWritesOutsideTextsThatLookLikeFormulasAsText) {
    struct Case {
        const char* text;
        const char* cell;
    };
    // Only the first character decides: =, +, -, @ and a tab get an apostrophe in front, while the
    // = inside "百家乐=1" does not. The apostrophe comes before CSV quoting, so in the first case it
    // stands inside the quotes.
    const Case cases[] = {
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},
        {"-5", "'-5"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"百家乐=1", "百家乐=1"},
        {"700001", "700001"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BetRecord record = bet(1, kDay1, 3, BetStatus::Lost, 100, -100);
        record.tableName = c.text;
        record.roundNumber = c.text;
        record.roundSerial = c.text;
        HistoryReport report;
        report.bets = {record};
        const std::string csv = betsCsv(report);
        // The first line break ends the header, so this drops the byte order mark and header
        // together and leaves the one data row.
        const std::string row = csv.substr(csv.find("\r\n") + 2);
        const std::string cell = c.cell;
        // The same text sits in table_name, round_number and round_serial, so each of the three
        // columns is checked. The profit of -100 begins with a minus as well and must stay bare.
        EXPECT_EQ(row, "1,1,2026-03-01 00:00:00,2026-03-01 00:01:00,3," + cell + "," + cell + "," +
                           cell + ",庄,100,,lost,-100,,real\r\n");
    }
}

}  // namespace
}  // namespace velmora
