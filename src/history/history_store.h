#pragma once

#include "history/sqlite_database.h"
#include "model/events.h"
#include "model/history_report.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The bet history in one SQLite file (Log/history.sqlite3): the sessions of automatic play, every
// bet from its sending through the casino's answer to its settlement, and the service's
// statistics. Each write is
// one transaction; the file is in WAL mode with synchronous=NORMAL, so a killed process loses no
// committed write. Not thread-safe: one thread writes (the play's), a reader opens its own.
namespace velmora::history {

struct SessionStart {
    std::int64_t startMs = 0;
    bool simulated = false;
    std::string limits;  // limitsText() of the limits in force
    std::string phone;
};

struct Settlement {
    std::int64_t settledMs = 0;
    BetStatus status = BetStatus::Unknown;
    std::optional<Side> result;
    Money profit;
    std::optional<Money> balance;
};

// A stored bet found by its round: its id and where it stands.
struct StoredBet {
    std::int64_t id = 0;
    BetStatus status = BetStatus::Open;
    bool settled = false;  // its settlement (or refusal) was completed
};

class HistoryStore {
public:
    // ReadWrite makes the file its owner's alone (created so, or narrowed when wider; its -wal and
    // -shm too, where the system has such modes), creates it and brings its schema up to date;
    // ReadOnly needs a file of a version this program reads and never writes. Throws
    // sqlite::Error.
    HistoryStore(const std::filesystem::path& file, sqlite::Database::Mode mode);

    std::int64_t beginSession(const SessionStart& start);
    void endSession(std::int64_t session, std::int64_t stopMs, PlayCause cause,
                    const StopDetail& detail);
    // Inserts the bet in its status (open, taken, refused: not settled yet); its id.
    std::int64_t addBet(const BetRecord& bet);
    // An open bet's answer: taken or refused. False when it is no open bet.
    bool answerBet(std::int64_t bet, BetStatus status);
    // Completes a bet not completed yet (open, taken or refused); false when there is none of
    // that id.
    bool settleBet(std::int64_t bet, const Settlement& settlement);
    // An open or taken bet whose outcome the program will never learn: abandoned, its state kept
    // beside it. False when it is neither.
    bool abandonBet(std::int64_t bet);
    // Every open and taken bet, abandoned in one go (a program ended without knowing); as they
    // were, oldest first.
    std::vector<BetRecord> abandonUnsettled();
    // The newest bet of that table and round in that mode, if any.
    std::optional<StoredBet> findBet(int table, const std::string& roundSerial, bool simulated);
    void addStatistics(std::int64_t timeMs, const StatisticsEvent& figures);

    // The report of the query; `today` is the local day the ranges Today and ThisMonth refer to.
    HistoryReport report(const ReportQuery& query, const LocalDay& today);

    sqlite::Database& database() { return database_; }

private:
    // The statement of that SQL, prepared once and reset for each use: play writes the same few
    // statements over and over.
    sqlite::Statement& prepared(std::unique_ptr<sqlite::Statement>& slot, std::string_view sql);

    sqlite::Database database_;
    int version_ = 0;
    std::unique_ptr<sqlite::Statement> addBet_;
    std::unique_ptr<sqlite::Statement> answerBet_;
    std::unique_ptr<sqlite::Statement> settleBet_;
    std::unique_ptr<sqlite::Statement> findBet_;
};

// "user", "service", "error", "exit", "limit": the stored word of a cause.
std::string_view causeWord(PlayCause cause);
std::optional<PlayCause> causeFromWord(std::string_view word);

}  // namespace velmora::history
