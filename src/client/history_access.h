#pragma once

// The bet history outside a running core: velmora-cli's report reads it while another run may be
// playing in that folder, and both front-ends export its CSV.

#include "client/client.h"
#include "model/history_report.h"

#include <filesystem>
#include <string>

namespace velmora {

// Log/history.sqlite3 of that program folder.
std::filesystem::path historyFile(const std::filesystem::path& programDir);

// The report, read from the history of programDir opened read-only, with no lock on the folder:
// another run may go on writing it meanwhile. Not ok (reason set) when there is no history there
// or it cannot be read.
ReportResult readHistoryReport(const std::filesystem::path& programDir, const ReportQuery& query);

// The report's bets as CSV: UTF-8 with a byte-order mark (a spreadsheet on Windows reads the
// Chinese names then), one header row, CRLF line ends, fields quoted where CSV needs it.
std::string betsCsv(const HistoryReport& report);
// Writes betsCsv(report) to that file, replacing it; ok when written.
CommandResult writeBetsCsv(const HistoryReport& report, const std::filesystem::path& file);

}  // namespace velmora
