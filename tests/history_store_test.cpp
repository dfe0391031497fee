// The bet history: the states each bet goes through, the sessions' stops, the schema's
// migrations, a killed program's bets, a file that cannot be written for a while (locked, full,
// not openable), a damaged file, the files' modes, the report's ranges and a writer killed
// mid-way.

#include "history/history_store.h"
#include "client/history_access.h"
#include "history/history_recorder.h"
#include "history/history_schema.h"
#include "platform/local_time.h"
#include "platform/path_text.h"
#include "platform/process_info.h"
#include "support/child_process.h"
#include "support/file_readers.h"
#include "support/temp_path.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace velmora {
namespace {

using history::HistoryRecorder;
using history::HistoryStore;
using Mode = sqlite::Database::Mode;
using Outcome = BetSettledEvent::Outcome;
using Kind = HistoryEvent::Kind;

constexpr std::int64_t kDay1 = 1772323200000;  // 2026-03-01 00:00 UTC
// The product, 86400000, still fits an int, and the constant itself is 64 bits wide, so 40 *
// kDayMs below (3456000000) is computed in 64 bits and does not overflow.
constexpr std::int64_t kDayMs = 24 * 3600 * 1000;

// Binary mode keeps the bytes as they are on systems that translate line ends. A file that cannot
// be opened gives an empty string, so a comparison with expected content fails instead of
// throwing.
std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Each test gets a temporary folder of its own, a fixed time zone, a clock moved by hand (now_)
// and a list of what the recorder told the person (told_). The recorders made here call back into
// the fixture through its pointer, so none may outlive the test body.
class HistoryTest : public ::testing::Test {
protected:
    // The old zone is saved before it is replaced, for TearDown to restore. Days in reports and
    // the time in a moved file's name depend on the zone, so with the machine's own zone the
    // expected values would differ from place to place. The Log folder is made first because some
    // tests put files there before any recorder opens.
    void SetUp() override {
        zone_ = processTimeZone();
        setProcessTimeZone("UTC0");
        folder_ = testing::uniqueTempPath("velmora-history-");
        std::filesystem::create_directories(folder_ / "Log");
        file_ = historyFile(folder_);
    }
    // The zone belongs to the whole process, so leaving it changed would reach the tests that run
    // later. The error code overload keeps a folder that cannot be removed from throwing out of
    // the teardown.
    void TearDown() override {
        setProcessTimeZone(zone_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The clock reads now_ at each call, so a test can move time on under a recorder that is
    // already open. The opener can be replaced, which the full database case uses to put a page
    // limit on the store before the recorder gets it.
    history::RecorderContext context(
        std::function<std::unique_ptr<HistoryStore>(const std::filesystem::path&)> openStore =
            history::openHistoryStore) {
        return {[this] { return now_; },
                [this](const HistoryEvent& event) { told_.push_back(event); },
                std::move(openStore)};
    }
    HistoryRecorder recorder() { return HistoryRecorder(context()); }

    // Comparing the whole list checks the number and the order of the messages at once, so a
    // message told twice fails a test just as a missing one does.
    std::vector<Kind> toldKinds() const {
        std::vector<Kind> kinds;
        for (const HistoryEvent& event : told_) {
            kinds.push_back(event.kind);
        }
        return kinds;
    }

    // Reads through the folder as a separate reader, not through the recorder, so a test sees what
    // has reached the file rather than what the recorder still holds. A failure is an EXPECT
    // because GoogleTest's ASSERT macros cannot be used in a function that returns a value;
    // callers check the sizes before they index.
    HistoryReport report(bool simulated = false) {
        ReportQuery query;
        query.simulated = simulated;
        const ReportResult read = readHistoryReport(folder_, query);
        EXPECT_TRUE(read.ok) << read.reason;
        return read.report;
    }

    std::optional<std::string> zone_;
    std::filesystem::path folder_;
    std::filesystem::path file_;
    // One hour after midnight of kDay1. The name expected for a damaged file moved aside ends in
    // 010000 because of this value, so the two must change together.
    std::int64_t now_ = kDay1 + 3600 * 1000;
    // Grows over all recorders of one test. A test that opens a second recorder and wants only its
    // messages clears the list first.
    std::vector<HistoryEvent> told_;
};

// Builds the end of a bet, from which placed() and answered() derive the earlier steps, so that
// table, serial, side and amount agree in all three events.
BetSettledEvent settled(Outcome outcome, std::optional<double> profit, bool simulated = false,
                        std::string serial = "S-1") {
    BetSettledEvent event;
    event.table = 4;
    event.name = "百家乐4";
    event.roundSerial = std::move(serial);
    event.side = Side::Banker;
    event.amount = Money::fromUnits(100);
    event.outcome = outcome;
    if (profit) {
        // Money is given in hundredths: 95 becomes 9500. The cast drops any remainder toward zero,
        // so a fraction that a double holds slightly too low would lose a hundredth; the tests
        // pass whole amounts.
        event.profit = Money::fromHundredths(static_cast<std::int64_t>(*profit * 100));
    }
    // Only an outcome whose round was seen to end carries a result. Unknown, Refused and
    // Unanswered leave it unset, and the cases expect it to read back as unset, not as some
    // default side.
    if (outcome == Outcome::Won || outcome == Outcome::Lost || outcome == Outcome::Tie) {
        event.result = outcome == Outcome::Tie ? Side::Tie : Side::Banker;
    }
    event.simulated = simulated;
    // A simulated bet brings its own balance: 10000 plus a profit of 95 gives the 10095 that the
    // simulated case expects. Without a profit the balance stays at 10000.
    if (simulated) {
        event.simulatedBalance = Money::fromUnits(10000) + event.profit.value_or(Money());
    }
    return event;
}

// The fields are filled by position, so a change to the order in BetPlacedEvent must be followed
// here. The last one, 1-14, is what the record later shows as its round number; settled() sets no
// such value.
BetPlacedEvent placed(const BetSettledEvent& settlement) {
    return BetPlacedEvent{settlement.table,
                          settlement.name,
                          settlement.roundSerial,
                          settlement.side,
                          settlement.amount,
                          settlement.simulated,
                          "1-14"};
}

// The reason is filled only for a refusal; a taken bet has an empty one. The round number is the
// same as in placed(), so either event can come first without changing the record.
BetAnsweredEvent answered(const BetSettledEvent& settlement, bool taken) {
    return BetAnsweredEvent{settlement.table,
                            settlement.name,
                            settlement.roundSerial,
                            settlement.side,
                            settlement.amount,
                            taken,
                            taken ? "" : "NOT_ENOUGH_BALANCE",
                            "1-14"};
}

// Each bet as it goes: sent (open; a simulated one is held, as if taken), answered (taken or
// refused), completed at its round's end; each step visible in the file as it happens.
TEST_F(HistoryTest, EachBetIsKeptThroughItsStates) {
    // Says which answer comes and when. TakenBeforeSent calls betAnswered ahead of betPlaced; None
    // skips the answer, which leaves a real bet open but a simulated one taken.
    enum class Answer { None, Taken, Refused, TakenBeforeSent };
    struct Case {
        const char* name;
        BetSettledEvent event;
        Answer answer;
        BetStatus sent;      // after the sending and the answer
        BetStatus complete;  // after the round's end
        BetState state;
        std::optional<Side> result;
        Money profit;
        std::optional<Money> balance;
    };
    // Passed to betSettled in every case, the simulated one included. That case expects 10095 and
    // not 5000, which shows that the event's own simulated balance goes before the real one.
    const Money realBalance = Money::fromUnits(5000);
    const Case cases[] = {
        {"won", settled(Outcome::Won, 95), Answer::Taken, BetStatus::Taken, BetStatus::Won,
         BetState::Settled, Side::Banker, Money::fromUnits(95), realBalance},
        {"lost", settled(Outcome::Lost, -100), Answer::Taken, BetStatus::Taken, BetStatus::Lost,
         BetState::Settled, Side::Banker, Money::fromUnits(-100), realBalance},
        {"tie", settled(Outcome::Tie, std::nullopt), Answer::Taken, BetStatus::Taken,
         BetStatus::Tie, BetState::Settled, Side::Tie, Money(), realBalance},
        {"unseen", settled(Outcome::Unknown, std::nullopt), Answer::Taken, BetStatus::Taken,
         BetStatus::Unknown, BetState::Settled, std::nullopt, Money(), realBalance},
        {"refused", settled(Outcome::Refused, std::nullopt), Answer::Refused, BetStatus::Refused,
         BetStatus::Refused, BetState::Refused, std::nullopt, Money(), realBalance},
        {"never answered", settled(Outcome::Unanswered, std::nullopt), Answer::None,
         BetStatus::Open, BetStatus::Unanswered, BetState::Unanswered, std::nullopt, Money(),
         realBalance},
        {"answered before its sending was written", settled(Outcome::Won, 95),
         Answer::TakenBeforeSent, BetStatus::Taken, BetStatus::Won, BetState::Settled, Side::Banker,
         Money::fromUnits(95), realBalance},
        {"simulated", settled(Outcome::Won, 95, true), Answer::None, BetStatus::Taken,
         BetStatus::Won, BetState::Settled, Side::Banker, Money::fromUnits(95),
         Money::fromUnits(10095)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder of the case before went out of scope with its loop pass, so the file is
        // closed by now. Starting from no file is what lets each report be expected to hold
        // exactly one bet and one session.
        std::filesystem::remove(file_);
        HistoryRecorder history = recorder();
        ASSERT_TRUE(history.open(file_));
        history.playStarted(c.event.simulated, "止损 500", "13800000000");
        // The early answer must not be lost, and the sending that follows must not set the bet
        // back to open: the status expected after both is Taken.
        if (c.answer == Answer::TakenBeforeSent) {
            history.betAnswered(answered(c.event, true));
        }
        history.betPlaced(placed(c.event));
        if (c.answer == Answer::Taken || c.answer == Answer::Refused) {
            history.betAnswered(answered(c.event, c.answer == Answer::Taken));
        }
        ASSERT_EQ(report(c.event.simulated).bets.size(), 1u);
        EXPECT_EQ(report(c.event.simulated).bets[0].status, c.sent);
        // Moves the clock between sending and settlement, so the later check of settledMs against
        // now_ fails if the time of sending were stored instead.
        now_ += 60000;
        history.betSettled(c.event, realBalance);

        const HistoryReport read = report(c.event.simulated);
        ASSERT_EQ(read.bets.size(), 1u);
        const BetRecord& bet = read.bets[0];
        EXPECT_EQ(bet.status, c.complete);
        // The state is coarser than the status: won, lost, tie and unknown all count as settled,
        // while a refused and an unanswered bet each have a state of their own.
        EXPECT_EQ(betState(bet.status), c.state);
        EXPECT_EQ(bet.result, c.result);
        EXPECT_EQ(bet.profit, c.profit);
        EXPECT_EQ(bet.balance, c.balance);
        EXPECT_EQ(bet.table, 4);
        EXPECT_EQ(bet.tableName, "百家乐4");
        EXPECT_EQ(bet.roundNumber, "1-14");
        EXPECT_EQ(bet.amount, Money::fromUnits(100));
        EXPECT_EQ(bet.settledMs, now_);
        EXPECT_EQ(bet.simulated, c.event.simulated);
        ASSERT_EQ(read.sessions.size(), 1u);
        EXPECT_EQ(bet.session, read.sessions[0].id);
        // The other mode's report does not see it.
        EXPECT_TRUE(report(!c.event.simulated).bets.empty());
    }
    EXPECT_TRUE(told_.empty());
}

// A program killed while a bet waited for the casino and another for its round's end: at the
// next start both are abandoned, each with the state it had, and the person is told once. A
// program that ends knowing it leaves bets unsettled marks them at once and tells nothing later.
TEST_F(HistoryTest, UnsettledBetsOfAProgramThatEndedAreAbandoned) {
    const std::filesystem::path helper = programDirectory() / VELMORA_HISTORY_WRITER_HELPER;
    {
        // The word after the file selects the helper's mode that sends a bet at table 4, has one
        // at table 7 taken, prints ready and then sleeps for good. Waiting for that word makes
        // sure both bets were handed to the recorder before the kill, and the kill keeps the
        // recorder's destructor from tidying up.
        test::ChildProcess writer(helper, {file_.string(), "unsettled"}, {}, {},
                                  folder_ / "writer");
        ASSERT_TRUE(writer.waitForOut(
            [](const std::string& out) { return out.find("ready") != std::string::npos; },
            std::chrono::seconds(30)))
            << writer.err();
        writer.kill();
        // The next recorder opens the same file, so the killed process must be gone first; the
        // system drops its file locks only when it ends.
        writer.waitForExit(std::chrono::seconds(10));
    }
    {
        // Opening is enough to find and mark the bets left behind; no play has to start. The block
        // closes the recorder before the results are checked.
        HistoryRecorder history = recorder();
        ASSERT_TRUE(history.open(file_));
    }
    ASSERT_EQ(toldKinds(), std::vector<Kind>{Kind::Abandoned});
    const std::vector<BetRecord>& told = told_[0].bets;
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].table, 4);
    EXPECT_EQ(told[0].roundSerial, "700001");
    EXPECT_EQ(told[0].amount, Money::fromUnits(100));
    // The message carries each bet as it stood before it was marked, Open or Taken. In the file
    // the status becomes Abandoned and the earlier one moves to abandonedFrom, as the report below
    // shows.
    EXPECT_EQ(told[0].status, BetStatus::Open);
    EXPECT_EQ(told[1].table, 7);
    EXPECT_EQ(told[1].status, BetStatus::Taken);

    HistoryReport read = report();
    ASSERT_EQ(read.bets.size(), 2u);
    EXPECT_EQ(read.bets[0].status, BetStatus::Abandoned);
    EXPECT_EQ(read.bets[0].abandonedFrom, BetStatus::Open);
    EXPECT_EQ(read.bets[1].status, BetStatus::Abandoned);
    EXPECT_EQ(read.bets[1].abandonedFrom, BetStatus::Taken);
    // Abandoned bets count as bets in the total, unlike refused ones, which the migration test
    // expects to be left out.
    EXPECT_EQ(read.total.bets, 2);
    EXPECT_EQ(read.total.abandoned, 2);

    // A stop that gives up on a taken bet (its bound passed, or the program ends).
    told_.clear();
    {
        HistoryRecorder history = recorder();
        ASSERT_TRUE(history.open(file_));
        const BetSettledEvent bet = settled(Outcome::Won, 95, false, "700009");
        history.playStarted(false, "无", "13800000000");
        history.betPlaced(placed(bet));
        history.betAnswered(answered(bet, true));
        // Describes the bet just placed and taken, with the same table and serial. Handing it to
        // playStopped marks it during the stop, so the following open finds nothing unsettled and
        // tells nothing.
        PendingBet left;
        left.table = bet.table;
        left.roundSerial = bet.roundSerial;
        left.side = bet.side;
        left.amount = bet.amount;
        left.sent = true;
        left.answer = CasinoAnswer::Taken;
        history.playStopped(PlayCause::Exit, {}, {left});
    }
    {
        HistoryRecorder history = recorder();
        ASSERT_TRUE(history.open(file_));
    }
    EXPECT_TRUE(told_.empty()) << "nothing was left for the next start";
    read = report();
    ASSERT_EQ(read.bets.size(), 3u);
    EXPECT_EQ(read.bets[2].status, BetStatus::Abandoned);
    EXPECT_EQ(read.bets[2].abandonedFrom, BetStatus::Taken);
}

// The stop's values are stored, never its words; they are worded when read.
TEST_F(HistoryTest, EachSessionKeepsItsStopAsValues) {
    // Each hit fills only the limit that was reached and the figures its wording needs: the profit
    // for the first two, the amount asked for the last. The profit of -35050 hundredths is worded
    // as -350.5, without a trailing zero.
    LimitHit stopLoss;
    stopLoss.kind = LimitKind::StopLoss;
    stopLoss.limits.stopLoss = Money::fromUnits(500);
    stopLoss.tally.profit = Money::fromUnits(-520);
    LimitHit streak;
    streak.kind = LimitKind::LosingStreak;
    streak.limits.maxLosingStreak = 5;
    streak.tally.profit = Money::fromHundredths(-35050);
    LimitHit maxStake;
    maxStake.kind = LimitKind::MaxStake;
    maxStake.limits.maxStake = Money::fromUnits(1000);
    maxStake.asked = Money::fromUnits(5000);
    struct Case {
        PlayCause cause;
        StopDetail detail;
        std::string words;
    };
    const Case cases[] = {
        {PlayCause::User, {}, ""},
        {PlayCause::Service, {std::nullopt, "停止投注"}, "停止投注"},
        {PlayCause::Exit, {}, ""},
        {PlayCause::Rule, {}, ""},
        {PlayCause::Limit, {stopLoss, ""}, "止损 500 reached (session profit -520)"},
        {PlayCause::Limit, {streak, ""}, "连输 5 reached (session profit -350.5)"},
        {PlayCause::Limit,
         {maxStake, ""},
         "最大注额: the service asked for 5000, above the maximum stake 1000"},
    };
    {
        HistoryRecorder history = recorder();
        ASSERT_TRUE(history.open(file_));
        for (const Case& c : cases) {
            history.playStarted(false, "连输 5", "13800000000");
            // One second passes between each start and its stop, which gives the stopMs expected
            // below. It also gives every session a start time of its own, so their order in the
            // report is definite.
            now_ += 1000;
            history.playStopped(c.cause, c.detail, {});
        }
        history.playStarted(false, "无", "13800000000");  // still running: no stop
    }

    const HistoryReport read = report();
    const std::size_t count = std::size(cases);
    ASSERT_EQ(read.sessions.size(), count + 1);
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const SessionSummary& session = read.sessions[i];
        EXPECT_EQ(session.cause, cases[i].cause);
        EXPECT_EQ(sessionReasonText(session), cases[i].words);
        EXPECT_EQ(session.reason, "") << "no words are stored";
        EXPECT_EQ(session.limits, "连输 5");
        EXPECT_EQ(session.phone, "13800000000");
        EXPECT_EQ(session.stopMs, session.startMs + 1000);
    }
    // Closing the recorder without playStopped writes no stop of its own, so the last session has
    // no cause and is worded as not ended.
    EXPECT_FALSE(read.sessions[count].cause);
    EXPECT_EQ(sessionCauseText(read.sessions[count].cause), "未结束");
}

// An empty file (as a failed first run may leave) and files of the earlier versions are brought
// to the current one. Their rows read as they were written: the first version's bets keep their
// days, a refusal stays a refusal, a worded reason is shown as it is; an open bet of a killed
// run becomes abandoned.
TEST_F(HistoryTest, MigratesEarlierVersionsAndReadsTheirRowsAsTheyAre) {
    // SQLite takes a file of zero length for a new, empty database, so opening it must run every
    // migration rather than treat it as damaged.
    std::ofstream(file_).close();
    {
        HistoryStore store(file_, Mode::ReadWrite);
        EXPECT_EQ(history::schemaVersion(store.database()), history::kSchemaVersion);
    }
    for (const int version : {1, 2}) {
        SCOPED_TRACE(version);
        std::filesystem::remove(file_);
        {
            sqlite::Database old(file_, Mode::ReadWrite);
            // Migrating only as far as the given version yields a file as that version had it. The
            // rows then go in as plain SQL, since the present store would write them in the
            // present form.
            history::migrate(old, version);
            // The first row of the new table gets id 1, which the bets below name as their
            // session. It starts at midnight of the day after kDay1, the same day those bets are
            // placed on.
            old.execute(
                "INSERT INTO sessions (started_ms, stopped_ms, cause, reason, simulated) VALUES "
                "(1772409600000, 1772409700000, 'limit', '止损 500 reached (session profit "
                "-520)', 0)");
            sqlite::Statement insert(old,
                                     "INSERT INTO bets (session_id, placed_ms, settled_ms, "
                                     "table_number, side, amount, status, profit, simulated) "
                                     "VALUES (1, ?1, ?2, 2, 'P', 10000, ?3, ?4, 0)");
            // One statement serves three rows, and every parameter is bound again for each.
            // Amounts are in hundredths, so 10000 is a stake of 100 units.
            insert.bind(1, kDay1 + kDayMs + 5000).bind(2, kDay1 + kDayMs + 9000);
            insert.bind(3, "lost").bind(4, -10000).run();
            insert.bind(1, kDay1 + kDayMs + 6000).bind(2, kDay1 + kDayMs + 9000);
            insert.bind(3, "refused").bind(4, 0).run();
            // An open bet has no settled time, so null is bound explicitly; SQLite itself keeps
            // bound values when a statement is reset.
            insert.bind(1, kDay1 + kDayMs + 10000).bindNull(2).bind(3, "open").bind(4, 0).run();
            // Only version 2 rows are given their day here. For version 1 it is left to the reader
            // and the migration to work it out, and the same checks must hold for both. The SQL
            // date is in UTC, which agrees with the zone set by the fixture.
            if (version >= 2) {
                old.execute("UPDATE bets SET day = date(placed_ms / 1000, 'unixepoch')");
            }
        }
        // A reader of the old file, before any writer migrated it.
        ReportQuery since;
        since.range = ReportQuery::Range::Since;
        since.since = LocalDay{2026, 3, 2};
        const ReportResult old = readHistoryReport(folder_, since);
        ASSERT_TRUE(old.ok) << old.reason;
        ASSERT_EQ(old.report.bets.size(), 3u);
        EXPECT_EQ(old.report.bets[1].status, BetStatus::Refused);
        EXPECT_EQ(old.report.total.bets, 2) << "a refusal is no bet";

        told_.clear();
        {
            HistoryRecorder history = recorder();
            ASSERT_TRUE(history.open(file_));
        }
        EXPECT_EQ(toldKinds(), std::vector<Kind>{Kind::Abandoned});
        HistoryStore store(file_, Mode::ReadWrite);
        EXPECT_EQ(history::schemaVersion(store.database()), history::kSchemaVersion);
        const HistoryReport report = store.report(since, LocalDay{2026, 3, 2});
        ASSERT_EQ(report.bets.size(), 3u);
        EXPECT_EQ(report.bets[0].side, Side::Player);
        EXPECT_EQ(report.bets[0].status, BetStatus::Lost);
        EXPECT_EQ(report.bets[1].status, BetStatus::Refused);
        EXPECT_EQ(report.bets[2].status, BetStatus::Abandoned);
        EXPECT_EQ(report.bets[2].abandonedFrom, BetStatus::Open);
        EXPECT_EQ(report.days.at(0).day.text(), "2026-03-02");
        ASSERT_EQ(report.sessions.size(), 1u);
        EXPECT_EQ(sessionReasonText(report.sessions[0]), "止损 500 reached (session profit -520)");
        // The bets lie on the day before this one, so the same query moved on by a day must find
        // none. Together with the three found above, this fixes the start of the range as
        // inclusive.
        since.since = LocalDay{2026, 3, 3};
        EXPECT_TRUE(store.report(since, LocalDay{2026, 3, 3}).bets.empty());
    }
}

// A damaged file is never written into: it goes aside with its -wal and -shm, a new history
// begins, and the person is told where the old one went.
TEST_F(HistoryTest, ADamagedFileIsMovedAsideAndANewOneBegun) {
    // A SQLite file begins with a fixed header text, so a page of x cannot be taken for a
    // database, and unlike an empty file it cannot be taken for a new one either.
    const std::string damaged(4096, 'x');
    std::ofstream(file_, std::ios::binary) << damaged;
    std::filesystem::path wal = file_;
    // The operator += appends to the file name itself, while / would make a path below it. SQLite
    // names its companion files this way.
    wal += "-wal";
    std::ofstream(wal, std::ios::binary) << "wal";
    {
        HistoryRecorder history = recorder();
        ASSERT_TRUE(history.open(file_));
        history.playStarted(false, "无", "1");
        history.betPlaced(placed(settled(Outcome::Won, 95)));
    }
    ASSERT_EQ(toldKinds(), std::vector<Kind>{Kind::MovedAside});
    const std::filesystem::path aside =
        file_.parent_path() / "history.sqlite3.corrupt-20260301-010000";
    EXPECT_EQ(told_[0].movedTo, pathText(aside));
    EXPECT_EQ(contentOf(aside), damaged);
    std::filesystem::path asideWal = aside;
    asideWal += "-wal";
    EXPECT_EQ(contentOf(asideWal), "wal");
    EXPECT_EQ(report().bets.size(), 1u);

    // Damaged again in the same second: a name of its own.
    told_.clear();
    // now_ has not moved, so the name made from the time is already taken. The second file must
    // get the ending -2 and leave the content of the first as it was.
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << damaged;
    {
        HistoryRecorder history = recorder();
        ASSERT_TRUE(history.open(file_));
    }
    ASSERT_EQ(toldKinds(), std::vector<Kind>{Kind::MovedAside});
    EXPECT_EQ(told_[0].movedTo, pathText(aside) + "-2");
    EXPECT_EQ(contentOf(aside), damaged);
}

// While the file cannot be written, play's writes are kept and tried again with each write; once
// it can, they are all written, in order. Told once when it fails and once when it works again.
TEST_F(HistoryTest, WritesAreKeptWhileTheFileCannotBeWrittenAndCatchUp) {
    struct Case {
        const char* name;
        // Three bets are enough when every write fails at once. A full database still has free
        // room inside its pages and takes some writes first, so that case sends 200 bets to be
        // sure of running out.
        int bets;
        HistoryFault fault;
    };
    const Case cases[] = {
        {"locked by another writer", 3, HistoryFault::Locked},
        {"a folder in its place at the start", 3, HistoryFault::CannotOpen},
        {"the database full", 200, HistoryFault::Full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file_);
        told_.clear();
        // Points into the store that the recorder owns, so that mend can lift the limit on the
        // very connection that has it. It is valid only until history is reset at the end of the
        // pass.
        HistoryStore* opened = nullptr;
        std::function<void()> mend;
        std::optional<sqlite::Database> other;
        std::optional<HistoryRecorder> history;
        switch (c.fault) {
            case HistoryFault::Locked:
                history.emplace(context());
                ASSERT_TRUE(history->open(file_));
                // The recorder opens first, as it could not set up the file under the lock. The
                // second connection lives outside the switch, so its transaction holds the write
                // lock until mend rolls it back.
                other.emplace(file_, Mode::ReadWrite);
                other->execute("BEGIN EXCLUSIVE");
                mend = [&] { other->execute("ROLLBACK"); };
                break;
            case HistoryFault::CannotOpen:
                std::filesystem::create_directory(file_);
                history.emplace(context());
                EXPECT_FALSE(history->open(file_));
                mend = [&] { std::filesystem::remove(file_); };
                break;
            default:
                // Room for what the new file holds and no page more (the limit is the
                // connection's own, as SQLite keeps it).
                history.emplace(context([&opened](const std::filesystem::path& file) {
                    auto store = history::openHistoryStore(file);
                    sqlite::Statement pages(store->database(), "PRAGMA page_count");
                    EXPECT_TRUE(pages.step());
                    store->database().execute("PRAGMA max_page_count = " +
                                              std::to_string(pages.integer(0)));
                    opened = store.get();
                    return store;
                }));
                ASSERT_TRUE(history->open(file_));
                mend = [&] { opened->database().execute("PRAGMA max_page_count = 1000000"); };
                break;
        }
        history->playStarted(false, "无", "13800000000");
        for (int i = 0; i < c.bets; ++i) {
            const BetSettledEvent bet = settled(Outcome::Won, 95, false, "S-" + std::to_string(i));
            history->betPlaced(placed(bet));
            history->betAnswered(answered(bet, true));
            history->betSettled(bet, Money::fromUnits(5000));
        }
        // Many writes failed, yet the person is told once. How many are kept depends on the case,
        // since the full database accepts some first, so the count is read from the recorder and
        // not fixed here.
        ASSERT_EQ(toldKinds(), std::vector<Kind>{Kind::Failing});
        EXPECT_EQ(told_[0].fault, c.fault) << told_[0].detail;
        const std::size_t kept = history->kept();
        EXPECT_GT(kept, 0u);
        EXPECT_FALSE(history->upToDate());

        mend();
        // Mending alone writes nothing; the next write is what triggers the retry. It joins the
        // end of the queue and is counted as well: with 10 kept, the message would say 11.
        history->statistics(StatisticsEvent{"1", "2", "3", "4", "5", "6", "7", false});
        EXPECT_TRUE(history->upToDate());
        ASSERT_EQ(toldKinds(), (std::vector<Kind>{Kind::Failing, Kind::Recovered}));
        EXPECT_EQ(told_[1].count, kept + 1);

        const HistoryReport read = report();
        ASSERT_EQ(read.bets.size(), static_cast<std::size_t>(c.bets));
        // Won can only be reached when the sending, the answer and the settlement of each bet were
        // all written, in that order.
        for (const BetRecord& bet : read.bets) {
            EXPECT_EQ(bet.status, BetStatus::Won);
        }
        ASSERT_EQ(read.sessions.size(), 1u);
        // When the start of play itself was kept, no session row existed yet as the bets came in,
        // so the link has to be made as the kept writes are carried out.
        EXPECT_EQ(read.bets[0].session, read.sessions[0].id);
        // Both connections must be closed before the next pass removes the file.
        history.reset();
        other.reset();
    }
}

// The writes kept are bounded: beyond them each is lost, said in the diagnostic log and told
// once; what is still kept when the program ends is told as lost too.
TEST_F(HistoryTest, KeptWritesAreBoundedAndThoseLeftAtTheEndAreTold) {
    std::filesystem::create_directory(file_);
    HistoryRecorder history = recorder();
    EXPECT_FALSE(history.open(file_));
    const std::size_t bound = HistoryRecorder::kMaxKept;
    // The first kept write is the check for an earlier run's bets.
    for (std::size_t i = 0; i < bound + 5; ++i) {
        history.statistics(StatisticsEvent{});
    }
    EXPECT_EQ(history.kept(), bound);
    ASSERT_EQ(toldKinds(), (std::vector<Kind>{Kind::Failing, Kind::Lost}));
    EXPECT_FALSE(told_[1].atEnd);

    // Closing tries no longer than this: the writes still kept are given up and told with atEnd
    // set, apart from the earlier message about those beyond the bound.
    history.close();
    ASSERT_EQ(toldKinds(), (std::vector<Kind>{Kind::Failing, Kind::Lost, Kind::Lost}));
    EXPECT_TRUE(told_[2].atEnd);
    EXPECT_EQ(told_[2].count, bound);
    history.statistics(StatisticsEvent{});
    EXPECT_EQ(history.kept(), 0u) << "nothing is kept after the end";
}

// The history holds the phone and every bet: its owner's alone, whatever the Log folder lets
// others do, and narrowed when an earlier run left it wider.
TEST_F(HistoryTest, HistoryFilesAreTheOwnersAloneUnderAnOpenFolder) {
    if (!test::permissionBits(folder_)) {
        GTEST_SKIP() << "this system keeps no permission bits: new files take their folder's "
                        "access list";
    }
    const test::OpenCreationMask openMask;
    std::filesystem::permissions(folder_ / "Log", std::filesystem::perms(0755));
    std::filesystem::path wal = file_;
    wal += "-wal";
    std::filesystem::path shm = file_;
    shm += "-shm";
    {
        HistoryRecorder history = recorder();
        ASSERT_TRUE(history.open(file_));
        // A write makes SQLite create the -wal and -shm files. They are checked while the recorder
        // is open because SQLite normally removes both when the last connection closes.
        history.betPlaced(placed(settled(Outcome::Won, 95)));
        EXPECT_EQ(test::permissionBits(file_), 0600u);
        EXPECT_EQ(test::permissionBits(wal), 0600u);
        EXPECT_EQ(test::permissionBits(shm), 0600u);
    }
    std::filesystem::permissions(file_, std::filesystem::perms(0644));
    // The clean close above removed the -wal, so an empty one is put back to play the part of one
    // left behind with wider rights. Opening must narrow it together with the main file.
    std::ofstream(wal).close();
    std::filesystem::permissions(wal, std::filesystem::perms(0644));
    {
        HistoryRecorder history = recorder();
        ASSERT_TRUE(history.open(file_));
        EXPECT_EQ(test::permissionBits(file_), 0600u);
        EXPECT_EQ(test::permissionBits(wal), 0600u);
        EXPECT_EQ(test::permissionBits(shm), 0600u);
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
        return store.addBet(bet);
    };
    const std::int64_t s1 = store.beginSession({kDay1, false, "", ""});
    // This session starts 40 days after kDay1, but its bet is placed on the fifth day. The ranges
    // must therefore go by the time of each bet and not by the start of its session.
    const std::int64_t s2 = store.beginSession({kDay1 + 40 * kDayMs, true, "", ""});
    // The last second before the month and the first instant of it stand on either side of the
    // limit, so a bound that is off by one day, or not inclusive, shows at once.
    const std::int64_t feb = add(s1, kDay1 - 1000, false);  // 2026-02-28 23:59:59
    const std::int64_t mar1 = add(s1, kDay1, false);        // 2026-03-01 00:00
    const std::int64_t mar5 = add(s1, kDay1 + 4 * kDayMs, false);
    const std::int64_t simulated = add(s2, kDay1 + 4 * kDayMs, true);

    // Given to the store by the caller, so today and this month do not depend on the clock of the
    // machine. The session case asks with simulated false and still gets a simulated bet: naming a
    // session goes before the mode.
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
        // Compares the order too: bets are expected in the order of their times.
        EXPECT_EQ(ids, c.bets);
    }
}

// A writer killed between its commits: every bet it reported committed is there and the file
// opens again for writing.
TEST_F(HistoryTest, EveryCommittedBetSurvivesAKilledWriter) {
    const std::filesystem::path helper = programDirectory() / VELMORA_HISTORY_WRITER_HELPER;
    // With the file as its only argument the helper commits bets without end and prints each
    // number after its commit, so every number read here belongs to a finished transaction.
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
    // The text before the number is 10 characters long, and stoi stops at the line end, so a last
    // line of "committed 205" gives 205.
    const int committed = std::stoi(out.substr(last + 10));

    HistoryStore store(file_, Mode::ReadWrite);
    sqlite::Statement check(store.database(), "PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), "ok");
    // The helper places its bets at kDay1 plus a few milliseconds, so they all belong to the day
    // passed here as today.
    const HistoryReport report = store.report({}, LocalDay{2026, 3, 1});
    // The kill can fall between a commit and its line, so the file may hold more than was told,
    // such as 206 bets for 205 lines, but never fewer.
    EXPECT_GE(static_cast<int>(report.bets.size()), committed);
    for (int i = 0; i < committed; ++i) {
        // Adding and settling share one transaction, so no reported bet may be found still open.
        EXPECT_EQ(report.bets[static_cast<std::size_t>(i)].status, BetStatus::Won);
    }
    BetRecord another;
    another.placedMs = kDay1;
    EXPECT_GT(store.addBet(another), 0);
}

}  // namespace
}  // namespace velmora
