// The bet history: what each kind of bet and session leaves in the file, the schema's
// migrations, a file that cannot be used, the report's ranges and a writer killed mid-way.

#include "history/history_store.h"
#include "client/history_access.h"
#include "history/history_recorder.h"
#include "history/history_schema.h"
#include "platform/local_time.h"
#include "platform/process_info.h"
#include "support/child_process.h"
#include "support/temp_path.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velmora {
namespace {

using history::HistoryRecorder;
using history::HistoryStore;
using Mode = sqlite::Database::Mode;

constexpr std::int64_t kDay1 = 1772323200000;  // 2026-03-01 00:00 UTC
constexpr std::int64_t kDayMs = 24 * 3600 * 1000;

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        zone_ = processTimeZone();
        setProcessTimeZone("UTC0");
        folder_ = testing::uniqueTempPath("velmora-history-");
        std::filesystem::create_directories(folder_ / "Log");
        file_ = historyFile(folder_);
    }
    void TearDown() override {
        setProcessTimeZone(zone_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    HistoryRecorder recorder() {
        return HistoryRecorder({[this] { return now_; },
                                [this](const UserMessage& message) { told_.push_back(message); }});
    }

    std::optional<std::string> zone_;
    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::int64_t now_ = kDay1 + 3600 * 1000;
    std::vector<UserMessage> told_;
};

BetSettledEvent settled(BetSettledEvent::Outcome outcome, std::optional<double> profit,
                        bool simulated = false) {
    BetSettledEvent event;
    event.table = 4;
    event.name = "百家乐4";
    event.roundSerial = "S-1";
    event.side = Side::Banker;
    event.amount = Money::fromUnits(100);
    event.outcome = outcome;
    if (profit) {
        event.profit = Money::fromHundredths(static_cast<std::int64_t>(*profit * 100));
    }
    if (outcome != BetSettledEvent::Outcome::Refused &&
        outcome != BetSettledEvent::Outcome::Unknown) {
        event.result = outcome == BetSettledEvent::Outcome::Tie ? Side::Tie : Side::Banker;
    }
    event.simulated = simulated;
    if (simulated) {
        event.simulatedBalance = Money::fromUnits(10000) + event.profit.value_or(Money());
    }
    return event;
}

BetPlacedEvent placed(const BetSettledEvent& settlement) {
    return BetPlacedEvent{settlement.table,
                          settlement.name,
                          settlement.roundSerial,
                          settlement.side,
                          settlement.amount,
                          settlement.simulated,
                          "1-14"};
}

TEST_F(HistoryTest, EachKindOfBetIsKeptFromItsTakingToItsSettlement) {
    struct Case {
        const char* name;
        BetSettledEvent event;
        bool placedFirst;  // a refusal may come with nothing taken before it
        BetStatus status;
        std::optional<Side> result;
        Money profit;
        std::optional<Money> balance;
    };
    const Money realBalance = Money::fromUnits(5000);
    const Case cases[] = {
        {"won", settled(BetSettledEvent::Outcome::Won, 95), true, BetStatus::Won, Side::Banker,
         Money::fromUnits(95), realBalance},
        {"lost", settled(BetSettledEvent::Outcome::Lost, -100), true, BetStatus::Lost, Side::Banker,
         Money::fromUnits(-100), realBalance},
        {"tie", settled(BetSettledEvent::Outcome::Tie, std::nullopt), true, BetStatus::Tie,
         Side::Tie, Money(), realBalance},
        {"unseen", settled(BetSettledEvent::Outcome::Unknown, std::nullopt), true,
         BetStatus::Unknown, std::nullopt, Money(), realBalance},
        {"refused", settled(BetSettledEvent::Outcome::Refused, std::nullopt), false,
         BetStatus::Refused, std::nullopt, Money(), realBalance},
        {"simulated", settled(BetSettledEvent::Outcome::Won, 95, true), true, BetStatus::Won,
         Side::Banker, Money::fromUnits(95), Money::fromUnits(10095)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file_);
        HistoryRecorder history = recorder();
        ASSERT_TRUE(history.open(file_));
        history.playStarted(c.event.simulated, "止损 500", "13800000000");
        if (c.placedFirst) {
            history.betPlaced(placed(c.event));
        }
        now_ += 60000;
        history.betSettled(c.event, realBalance);

        ReportQuery query;
        query.simulated = c.event.simulated;
        const ReportResult read = readHistoryReport(folder_, query);
        ASSERT_TRUE(read.ok) << read.reason;
        ASSERT_EQ(read.report.bets.size(), 1u);
        const BetRecord& bet = read.report.bets[0];
        EXPECT_EQ(bet.status, c.status);
        EXPECT_EQ(bet.result, c.result);
        EXPECT_EQ(bet.profit, c.profit);
        EXPECT_EQ(bet.balance, c.balance);
        EXPECT_EQ(bet.table, 4);
        EXPECT_EQ(bet.tableName, "百家乐4");
        EXPECT_EQ(bet.roundNumber, c.placedFirst ? "1-14" : "");
        EXPECT_EQ(bet.amount, Money::fromUnits(100));
        EXPECT_EQ(bet.settledMs, now_);
        EXPECT_EQ(bet.simulated, c.event.simulated);
        ASSERT_EQ(read.report.sessions.size(), 1u);
        EXPECT_EQ(bet.session, read.report.sessions[0].id);
        // The other mode's report does not see it.
        query.simulated = !query.simulated;
        EXPECT_TRUE(readHistoryReport(folder_, query).report.bets.empty());
    }
    EXPECT_TRUE(told_.empty());
}

TEST_F(HistoryTest, ABetTakenButNeverSettledStaysOpen) {
    {
        HistoryRecorder history = recorder();
        ASSERT_TRUE(history.open(file_));
        history.betPlaced(placed(settled(BetSettledEvent::Outcome::Won, 95)));
    }  // the program ends here as a crash would leave it
    const ReportResult read = readHistoryReport(folder_, {});
    ASSERT_EQ(read.report.bets.size(), 1u);
    EXPECT_EQ(read.report.bets[0].status, BetStatus::Open);
    EXPECT_FALSE(read.report.bets[0].settledMs);
}

TEST_F(HistoryTest, EachSessionKeepsItsCauseLimitsAndPhone) {
    HistoryRecorder history = recorder();
    ASSERT_TRUE(history.open(file_));
    const PlayCause causes[] = {PlayCause::User, PlayCause::Service, PlayCause::Error,
                                PlayCause::Exit, PlayCause::Limit};
    for (PlayCause cause : causes) {
        history.playStarted(false, "连输 5", "13800000000");
        now_ += 1000;
        history.playStopped(cause, "why " + std::string(history::causeWord(cause)));
    }
    history.playStarted(false, "无", "13800000000");  // still running: no stop

    const ReportResult read = readHistoryReport(folder_, {});
    ASSERT_TRUE(read.ok) << read.reason;
    ASSERT_EQ(read.report.sessions.size(), 6u);
    for (std::size_t i = 0; i < 5; ++i) {
        const SessionSummary& session = read.report.sessions[i];
        EXPECT_EQ(session.cause, causes[i]);
        EXPECT_EQ(session.reason, "why " + std::string(history::causeWord(causes[i])));
        EXPECT_EQ(session.limits, "连输 5");
        EXPECT_EQ(session.phone, "13800000000");
        EXPECT_EQ(session.stopMs, session.startMs + 1000);
    }
    EXPECT_FALSE(read.report.sessions[5].cause);
    EXPECT_EQ(sessionCauseText(read.report.sessions[5].cause), "未结束");
}

// An empty file (as a failed first run may leave) and a file of the first version are brought to
// the current one; the first version's bets keep their days.
TEST_F(HistoryTest, MigratesAnEmptyFileAndTheFirstVersion) {
    std::ofstream(file_).close();
    {
        HistoryStore store(file_, Mode::ReadWrite);
        EXPECT_EQ(history::schemaVersion(store.database()), history::kSchemaVersion);
    }
    std::filesystem::remove(file_);
    {
        sqlite::Database old(file_, Mode::ReadWrite);
        history::createVersion1(old);
        sqlite::Statement insert(old,
                                 "INSERT INTO bets (placed_ms, settled_ms, table_number, side, "
                                 "amount, status, profit, simulated) "
                                 "VALUES (?1, ?2, 2, 'P', 10000, 'lost', -10000, 0)");
        insert.bind(1, kDay1 + kDayMs + 5000).bind(2, kDay1 + kDayMs + 9000).run();
    }
    // A reader of the old file, before any writer migrated it.
    ReportQuery since;
    since.range = ReportQuery::Range::Since;
    since.since = LocalDay{2026, 3, 2};
    ReportResult old = readHistoryReport(folder_, since);
    ASSERT_TRUE(old.ok) << old.reason;
    EXPECT_EQ(old.report.bets.size(), 1u);

    HistoryStore store(file_, Mode::ReadWrite);
    EXPECT_EQ(history::schemaVersion(store.database()), history::kSchemaVersion);
    const HistoryReport report = store.report(since, LocalDay{2026, 3, 2});
    ASSERT_EQ(report.bets.size(), 1u);
    EXPECT_EQ(report.bets[0].side, Side::Player);
    EXPECT_EQ(report.days.at(0).day.text(), "2026-03-02");
    since.since = LocalDay{2026, 3, 3};
    EXPECT_TRUE(store.report(since, LocalDay{2026, 3, 3}).bets.empty());
}

// Play goes on whatever the file does: one message, one diagnostic line, and no more writes.
TEST_F(HistoryTest, AFileThatCannotBeUsedTurnsTheHistoryOffWithOneMessage) {
    struct Case {
        const char* name;
        std::function<void()> spoil;  // before the open
        bool lockAfterOpen;
    };
    const Case cases[] = {
        {"corrupt", [this] { std::ofstream(file_) << std::string(4096, 'x'); }, false},
        {"a folder in its place", [this] { std::filesystem::create_directory(file_); }, false},
        {"locked by another writer", [] {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file_);
        told_.clear();
        c.spoil();
        HistoryRecorder history = recorder();
        std::optional<sqlite::Database> other;
        if (c.lockAfterOpen) {
            ASSERT_TRUE(history.open(file_));
            other.emplace(file_, Mode::ReadWrite);
            other->execute("BEGIN EXCLUSIVE");
        } else {
            EXPECT_FALSE(history.open(file_));
        }
        history.playStarted(false, "无", "1");
        history.betPlaced(placed(settled(BetSettledEvent::Outcome::Won, 95)));
        history.betSettled(settled(BetSettledEvent::Outcome::Won, 95), std::nullopt);
        EXPECT_FALSE(history.on());
        ASSERT_EQ(told_.size(), 1u);
        EXPECT_EQ(told_[0].caption, "历史记录");
        EXPECT_NE(told_[0].text.find("本次运行不再记录历史"), std::string::npos);
        if (other) {
            other->execute("ROLLBACK");
        }
    }
}

TEST_F(HistoryTest, RangesPickTheirDaysAndTheirSession) {
    HistoryStore store(file_, Mode::ReadWrite);
    const auto add = [&](std::int64_t session, std::int64_t time, bool simulated) {
        BetRecord bet;
        bet.session = session;
        bet.placedMs = time;
        bet.table = 1;
        bet.amount = Money::fromUnits(10);
        bet.simulated = simulated;
        return store.openBet(bet);
    };
    const std::int64_t s1 = store.beginSession({kDay1, false, "", ""});
    const std::int64_t s2 = store.beginSession({kDay1 + 40 * kDayMs, true, "", ""});
    const std::int64_t feb = add(s1, kDay1 - 1000, false);  // 2026-02-28 23:59:59
    const std::int64_t mar1 = add(s1, kDay1, false);        // 2026-03-01 00:00
    const std::int64_t mar5 = add(s1, kDay1 + 4 * kDayMs, false);
    const std::int64_t simulated = add(s2, kDay1 + 4 * kDayMs, true);

    const LocalDay today{2026, 3, 5};
    struct Case {
        const char* name;
        ReportQuery query;
        std::vector<std::int64_t> bets;
    };
    const Case cases[] = {
        {"all", {ReportQuery::Range::All, {}, 0, false}, {feb, mar1, mar5}},
        {"today", {ReportQuery::Range::Today, {}, 0, false}, {mar5}},
        {"this month", {ReportQuery::Range::ThisMonth, {}, 0, false}, {mar1, mar5}},
        {"since", {ReportQuery::Range::Since, {2026, 3, 1}, 0, false}, {mar1, mar5}},
        {"session", {ReportQuery::Range::Session, {}, s2, false}, {simulated}},
        {"simulated", {ReportQuery::Range::Today, {}, 0, true}, {simulated}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int64_t> ids;
        for (const BetRecord& bet : store.report(c.query, today).bets) {
            ids.push_back(bet.id);
        }
        EXPECT_EQ(ids, c.bets);
    }
}

// A writer killed between its commits: every bet it reported committed is there and the file
// opens again for writing.
TEST_F(HistoryTest, EveryCommittedBetSurvivesAKilledWriter) {
    const std::filesystem::path helper = programDirectory() / VELMORA_HISTORY_WRITER_HELPER;
    test::ChildProcess writer(helper, {file_.string()}, {}, {}, folder_ / "writer");
    ASSERT_TRUE(writer.waitForOut(
        [](const std::string& out) {
            // A line end of either system ends the 200th line.
            return out.find("committed 200\n") != std::string::npos ||
                   out.find("committed 200\r") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << writer.err();
    writer.kill();
    writer.waitForExit(std::chrono::seconds(10));
    const std::string out = writer.out();
    const auto last = out.rfind("committed ", out.size() - 2);
    const int committed = std::stoi(out.substr(last + 10));

    HistoryStore store(file_, Mode::ReadWrite);
    sqlite::Statement check(store.database(), "PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), "ok");
    const HistoryReport report = store.report({}, LocalDay{2026, 3, 1});
    EXPECT_GE(static_cast<int>(report.bets.size()), committed);
    for (int i = 0; i < committed; ++i) {
        EXPECT_EQ(report.bets[static_cast<std::size_t>(i)].status, BetStatus::Won);
    }
    BetRecord another;
    another.placedMs = kDay1;
    EXPECT_GT(store.openBet(another), 0);
}

}  // namespace
}  // namespace velmora
