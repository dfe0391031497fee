/*
 * Reads a report straight from the history file and exports its bets as CSV, with no running core
 * needed. Expected failures come back as a result whose ok is false and whose reason names the
 * file.
 */
#include "client/history_access.h"

#include "history/bets_csv.h"
#include "history/history_store.h"
#include "platform/file_system.h"
#include "platform/path_text.h"

#include <chrono>
#include <system_error>

namespace velmora {

std::filesystem::path historyFile(const std::filesystem::path& programDir) {
    return programDir / "Log" / "history.sqlite3";
}

ReportResult readHistoryReport(const std::filesystem::path& programDir, const ReportQuery& query) {
    ReportResult result;
    result.report.query = query;
    const std::filesystem::path file = historyFile(programDir);
    std::error_code error;
    // The error_code overload does not throw, so a missing folder or an unreadable path also ends
    // as "no bet history".
    if (!std::filesystem::is_regular_file(file, error)) {
        result.reason = "no bet history in " + pathText(file);
        return result;
    }
    try {
        history::HistoryStore store(file, sqlite::Database::Mode::ReadOnly);
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        // Replaces the whole report, so the query set above survives only when reading fails.
        result.report = store.report(query, LocalDay::of(now));
        result.ok = true;
    } catch (const sqlite::Error& failure) {
        result.reason = pathText(file) + ": " + failure.what();
    }
    return result;
}

std::string betsCsv(const HistoryReport& report) {
    return history::betsCsv(report.bets);
}

CommandResult writeBetsCsv(const HistoryReport& report, const std::filesystem::path& file) {
    CommandResult result;
    result.ok = realFileSystem().replaceFile(file, betsCsv(report));
    if (!result.ok) {
        result.reason = pathText(file) + " could not be written";
    }
    return result;
}

}  // namespace velmora
