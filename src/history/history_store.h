#pragma once

#include "history/sqlite_database.h"
#include "model/events.h"
#include "model/history_report.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The bet history in one SQLite file (Log/history.sqlite3): the sessions of automatic play, every
// bet from the casino's taking it to its settlement, and the service's statistics. Each write is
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

class HistoryStore {
public:
    // ReadWrite creates the file and brings its schema up to date; ReadOnly needs a file of the
    // current version (or version 1, read as it is) and never writes. Throws sqlite::Error.
    HistoryStore(const std::filesystem::path& file, sqlite::Database::Mode mode);

    std::int64_t beginSession(const SessionStart& start);
    void endSession(std::int64_t session, std::int64_t stopMs, PlayCause cause,
                    const std::string& reason);
    // Inserts the bet as open (its status is ignored); its id.
    std::int64_t openBet(const BetRecord& bet);
    // Completes an open bet; false when there is no open bet of that id.
    bool settleBet(std::int64_t bet, const Settlement& settlement);
    // The newest open bet of that table and round in that mode, if any.
    std::optional<std::int64_t> findOpenBet(int table, const std::string& roundSerial,
                                            bool simulated);
    void addStatistics(std::int64_t timeMs, const StatisticsEvent& figures);

    // The report of the query; `today` is the local day the ranges Today and ThisMonth refer to.
    HistoryReport report(const ReportQuery& query, const LocalDay& today);

    sqlite::Database& database() { return database_; }

private:
    sqlite::Database database_;
    int version_ = 0;
};

// "user", "service", "error", "exit", "limit": the stored word of a cause.
std::string_view causeWord(PlayCause cause);
std::optional<PlayCause> causeFromWord(std::string_view word);

}  // namespace velmora::history
