/*
 * Turns the report options into one history query, prints the resulting summary and then, when a
 * path is given, writes the same report's bets as CSV.
 */
#include "cli/report_command.h"

#include "cli/report_text.h"
#include "client/history_access.h"

namespace velmora::cli {

int runReport(const ReportOptions& options, std::FILE* out, std::FILE* err) {
    ReportQuery query;
    query.simulated = options.simulated;
    // A session wins over a start day when both are given; with neither, the query keeps its
    // default range.
    if (options.session) {
        query.range = ReportQuery::Range::Session;
        query.session = *options.session;
    } else if (options.since) {
        query.range = ReportQuery::Range::Since;
        query.since = *options.since;
    }
    const ReportResult result = readHistoryReport(options.programDir, query);
    if (!result.ok) {
        std::fprintf(err, "velmora-cli: %s\n", result.reason.c_str());
        return 1;
    }
    // Printed before the CSV is tried, so a failed write still leaves the summary on out, though
    // the result is 1.
    std::fputs(reportText(result.report).c_str(), out);
    if (!options.csv.empty()) {
        const CommandResult written = writeBetsCsv(result.report, options.csv);
        if (!written.ok) {
            std::fprintf(err, "velmora-cli: %s\n", written.reason.c_str());
            return 1;
        }
        const std::u8string name = options.csv.u8string();
        std::fprintf(out, "\n%zu bets written to %s\n", result.report.bets.size(),
                     reinterpret_cast<const char*>(name.c_str()));
    }
    return 0;
}

}  // namespace velmora::cli
