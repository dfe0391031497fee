// The bet history's costs: inserting a settled bet (its opening and its settlement, one
// transaction each, as play writes them), the report of 100,000 bets, and the file's size per bet.
//
//   history_store [folder]   (default: a new folder in the temporary directory, removed after)
//
// Prints: history_store insert_p99_ms=X report_ms=Y db_bytes_per_bet=Z

#include "history/history_store.h"
#include "model/history_report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

// Only the first 2000 of the 100,000 inserts are timed for the percentiles; the rest fill the
// database that the report reads.
constexpr int kInsertSamples = 2000;
constexpr int kReportBets = 100000;
constexpr int kReportRuns = 5;
constexpr std::int64_t kStartMs = 1772323200000;  // 2026-03-01

double milliseconds(Clock::duration elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

// One bet as play makes it: opened when taken, settled about a minute later.
double insertSettledBet(history::HistoryStore& store, std::mt19937& random, std::int64_t& time,
                        std::int64_t session) {
    BetRecord bet;
    bet.session = session;
    bet.placedMs = time;
    bet.table = 1 + static_cast<int>(random() % 12);
    bet.tableName = "百家乐" + std::to_string(bet.table);
    bet.roundSerial = std::to_string(100000000 + random() % 900000000);
    bet.roundNumber = std::to_string(1 + random() % 70);
    bet.side = random() % 2 ? Side::Banker : Side::Player;
    bet.amount = Money::fromUnits(10 * (1 + random() % 50));
    // One roll of 0 to 99 decides the outcome: 0 to 45 wins, 46 to 90 loses, 91 to 99 ties.
    const unsigned roll = random() % 100;
    history::Settlement settlement;
    settlement.settledMs = time + 55000;
    settlement.result = roll < 46 ? bet.side : roll < 91 ? Side::Player : Side::Tie;
    settlement.status = roll < 46 ? BetStatus::Won : roll < 91 ? BetStatus::Lost : BetStatus::Tie;
    // A win pays 95 percent whichever side was bet, so a stake of 200 brings 190; a loss costs the
    // stake and a tie gives zero.
    settlement.profit = settlement.status == BetStatus::Won    ? bet.amount.percent(95)
                        : settlement.status == BetStatus::Lost ? -bet.amount
                                                               : Money();
    settlement.balance = Money::fromUnits(10000) + settlement.profit;
    // The caller's clock moves on by 60 s while the bet settles after 55 s, so no two bets overlap
    // and placing times keep rising.
    time += 60000;

    // The clock starts once the records are built, so the figure covers the two transactions and
    // not the making of random values and strings.
    const auto start = Clock::now();
    std::int64_t id = 0;
    {
        // The opening is committed in a block of its own, so its transaction object is gone before
        // the settlement's begins on the same connection.
        sqlite::Transaction opening(store.database());
        id = store.addBet(bet);
        opening.commit();
    }
    {
        sqlite::Transaction settling(store.database());
        store.settleBet(id, settlement);
        settling.commit();
    }
    return milliseconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
    const bool own = argc < 2;
    const std::filesystem::path folder =
        own ? std::filesystem::temp_directory_path() /
                  ("velmora-history-bench-" + std::to_string(std::random_device{}()))
            : std::filesystem::path(argv[1]);
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "history.sqlite3";
    // A folder named on the command line may hold the database of an earlier run; its bets would
    // make the report's count check fail.
    std::filesystem::remove(file);

    // The fixed seed gives every run the same bets, so figures from two runs compare like with
    // like.
    std::mt19937 random(23);
    std::int64_t time = kStartMs;
    double reportMs = 0;
    double p99 = 0;
    std::uintmax_t bytes = 0;
    {
        // This block closes both stores before the file is measured and, for a folder of the
        // program's own, removed.
        history::HistoryStore store(file, sqlite::Database::Mode::ReadWrite);
        const std::int64_t session = store.beginSession({kStartMs, false, "无", "13800000000"});
        std::vector<double> samples;
        for (int i = 0; i < kReportBets; ++i) {
            const double took = insertSettledBet(store, random, time, session);
            if (i < kInsertSamples) {
                samples.push_back(took);
            }
        }
        std::sort(samples.begin(), samples.end());
        // With 2000 sorted samples this is index 1980, which leaves 19 slower ones above it.
        p99 = samples[samples.size() * 99 / 100];
        std::fprintf(stderr, "insert ms: p50 %.3f p90 %.3f p99 %.3f max %.3f\n",
                     samples[samples.size() / 2], samples[samples.size() * 9 / 10], p99,
                     samples.back());
        // Moves what is still in the write-ahead log into the database file and empties the log,
        // so that the timed reads find the bets in the main file.
        store.database().execute("PRAGMA wal_checkpoint(TRUNCATE)");

        // The report as a reader makes it: its own read-only connection, every bet in it. The
        // median of a few runs, so that another process on the machine weighs less.
        history::HistoryStore reader(file, sqlite::Database::Mode::ReadOnly);
        std::vector<double> runs;
        for (int run = 0; run < kReportRuns; ++run) {
            const auto start = Clock::now();
            // One bet a minute from the start covers about 69 days, so the last falls in early
            // May, before the day passed here.
            const HistoryReport report = reader.report({}, LocalDay{2026, 6, 1});
            runs.push_back(milliseconds(Clock::now() - start));
            // A report that misses bets would look fast, so a wrong count ends the program without
            // a result line. The check stands after the timing and adds nothing to it.
            if (report.bets.size() != static_cast<std::size_t>(kReportBets)) {
                std::fprintf(stderr, "the report has %zu bets, not %d\n", report.bets.size(),
                             kReportBets);
                return 1;
            }
        }
        std::sort(runs.begin(), runs.end());
        reportMs = runs[runs.size() / 2];
        std::fprintf(stderr, "report ms: fastest %.1f median %.1f slowest %.1f\n", runs.front(),
                     reportMs, runs.back());
    }
    bytes = std::filesystem::file_size(file);
    // The whole file is divided by the number of bets, so the schema, the session and any indexes
    // are part of the figure.
    std::printf("history_store insert_p99_ms=%.3f report_ms=%.1f db_bytes_per_bet=%.0f\n", p99,
                reportMs, static_cast<double>(bytes) / kReportBets);
    // A folder given by the caller stays, with the new database in it.
    if (own) {
        std::filesystem::remove_all(folder);
    }
    return 0;
}
