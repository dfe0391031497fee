/*
 * Lays out a history report as plain text, either the full report or the short summary of one run.
 * Both take the totals as they stand in the report and share apartText for bets that need separate
 * mention. The table and day sections share one set of columns, so counts and kCountsHeader must
 * change together.
 */
#include "cli/report_text.h"

#include <fmt/format.h>

#include <ctime>

namespace velmora::cli {

namespace {

// The widths 6, 5, 5, 5, 11 and 11 with five spaces between make 48 columns, the length of
// kCountsHeader. Longer values are not cut and push the rest of the row to the right.
std::string counts(const ResultCounts& row) {
    return fmt::format("{:>6} {:>5} {:>5} {:>5} {:>11} {:>11}", row.bets, row.won, row.lost,
                       row.ties, row.turnover.text(), row.profit.text());
}

constexpr const char* kCountsHeader = "  bets   won  lost  ties    turnover      profit";

// The bets that are not counted as bets, and those left without an outcome, when there are any:
// "not bets: refused 1  unanswered 2" and "left unsettled (abandoned) 1 of the bets".
std::string apartText(const ResultCounts& total) {
    // Stays empty when there is nothing to tell, and otherwise ends each line with a line break,
    // so callers append it without a separator. One refused bet and no unanswered one still shows
    // both counts: "refused 1  unanswered 0".
    std::string out;
    if (total.refused > 0 || total.unanswered > 0) {
        out +=
            fmt::format("not bets: refused {}  unanswered {}\n", total.refused, total.unanswered);
    }
    if (total.abandoned > 0) {
        out += fmt::format("abandoned (outcome never learned) {} of the bets\n", total.abandoned);
    }
    return out;
}

std::string rangeText(const ReportQuery& query) {
    std::string range;
    switch (query.range) {
        case ReportQuery::Range::Today:
            range = "today";
            break;
        case ReportQuery::Range::ThisMonth:
            range = "this month";
            break;
        case ReportQuery::Range::All:
            range = "all bets";
            break;
        case ReportQuery::Range::Since:
            range = "since " + query.since.text();
            break;
        case ReportQuery::Range::Session:
            // Returns past the suffix below, so a session's heading does not say whether play was
            // simulated or real.
            return fmt::format("session {}", query.session);
    }
    return range + (query.simulated ? ", simulated play (模拟投注)" : ", real play (真实投注)");
}

std::string clockText(std::int64_t timeMs) {
    const LocalDay day = LocalDay::of(timeMs);
    const std::int64_t seconds = timeMs / 1000;
    // The local time of day, from the day's own start as LocalDay sees it.
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0. The hour fields stay zero, which makes
    // this the day's midnight.
    tm.tm_year = day.year - 1900;
    tm.tm_mon = day.month - 1;
    tm.tm_mday = day.day;
    // Lets mktime find out whether summer time applies on that day; a fixed 0 would put midnight
    // an hour off in summer.
    tm.tm_isdst = -1;
    // For 34500 seconds since midnight, 34500 / 3600 gives 9 and 34500 / 60 % 60 gives 35, shown
    // as 09:35; the seconds are dropped.
    const std::int64_t since = seconds - static_cast<std::int64_t>(std::mktime(&tm));
    return fmt::format("{} {:02}:{:02}", day.text(), since / 3600, since / 60 % 60);
}

}  // namespace

std::string reportText(const HistoryReport& report) {
    std::string out = "report: " + rangeText(report.query) + "\n";
    const ResultCounts& total = report.total;
    out +=
        fmt::format("bets {}  won {}  lost {}  ties {}  turnover {}  profit {}\n", total.bets,
                    total.won, total.lost, total.ties, total.turnover.text(), total.profit.text());
    out += apartText(total);
    out += fmt::format("longest losing streak {}  largest drawdown {}\n",
                       report.longestLosingStreak, report.largestDrawdown.text());
    // The totals are already in the text; the table, day and session sections are left out
    // altogether.
    if (report.bets.empty()) {
        return out + "no bets in this range\n";
    }
    out += fmt::format("\nper table\ntable{}  name\n", kCountsHeader);
    for (const TableResult& row : report.tables) {
        out += fmt::format("{:>5}{}  {}\n", row.table, counts(row), row.name);
    }
    // The heading keeps ten columns for the day, so the counts line up as long as day.text() is
    // ten characters long.
    out += fmt::format("\nper day\nday       {}\n", kCountsHeader);
    for (const DayResult& row : report.days) {
        out += fmt::format("{}{}\n", row.day.text(), counts(row));
    }
    out += "\nsessions\n";
    for (const SessionSummary& session : report.sessions) {
        const std::string reason = sessionReasonText(session);
        // The number is padded on its right to keep it next to the "#". The dash appears only when
        // there is a reason to follow it.
        out += fmt::format("#{:<5} {}  {} bets  profit {}  stop: {}{}{}\n", session.id,
                           clockText(session.startMs), session.result.bets,
                           session.result.profit.text(), sessionCauseText(session.cause),
                           reason.empty() ? "" : " — ", reason);
    }
    return out;
}

// Every line must end with a line break: TerminalProgram::runToEnd cuts this text at each one and
// would drop an unfinished last line.
std::string runSummaryText(const HistoryReport& report) {
    const ResultCounts& total = report.total;
    return fmt::format(
               "this session: {} bets, {} won, {} lost, {} ties\n"
               "profit {}, turnover {}\n"
               "longest losing streak {}, largest drawdown {}\n",
               total.bets, total.won, total.lost, total.ties, total.profit.text(),
               total.turnover.text(), report.longestLosingStreak, report.largestDrawdown.text()) +
           apartText(total);
}

}  // namespace velmora::cli
