/*
 * Turns a list of bets into a report in one pass. Each bet is counted into the total, its table,
 * its local day and its session by the same rules, while the losing streak, the drawdown and the
 * profit curve carry over from one bet to the next. Those three depend on the order of the input,
 * which is not sorted here. Sessions get their counts after the pass and are sorted by start.
 */
#include "history/report_figures.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>

namespace velmora::history {

namespace {

// Refused and unanswered bets return early and add to neither bets nor profit. Open, taken and
// unknown ones add to both without an outcome counter, so bets can exceed the sum of the outcomes.
// A win of 100 and a tie of 100 give 2 bets but a turnover of 100.
void count(ResultCounts& row, const BetRecord& bet) {
    switch (bet.status) {
        case BetStatus::Refused:
            // The casino said no: nothing was staked.
            ++row.refused;
            return;
        case BetStatus::Unanswered:
            ++row.unanswered;
            return;
        case BetStatus::Won:
            ++row.won;
            row.turnover += bet.amount;
            break;
        case BetStatus::Lost:
            ++row.lost;
            row.turnover += bet.amount;
            break;
        case BetStatus::Tie:
            ++row.ties;
            break;
        case BetStatus::Abandoned:
            ++row.abandoned;
            break;
        case BetStatus::Open:
        case BetStatus::Taken:
        case BetStatus::Unknown:
            break;
    }
    ++row.bets;
    row.profit += bet.profit;
}

bool settled(BetStatus status) {
    return status == BetStatus::Won || status == BetStatus::Lost || status == BetStatus::Tie;
}

// The local day of a time, remembered per quarter hour: a report converts a day's bets with one
// look-up (time zones are offset by whole quarter hours).
class DayCache {
public:
    LocalDay of(std::int64_t timeMs) {
        // Division rounds toward zero, so the subtraction keeps -1 ms (quarter -1) apart from +1
        // ms (quarter 0).
        const std::int64_t quarter = timeMs / (15 * 60 * 1000) - (timeMs < 0 ? 1 : 0);
        if (quarter != quarter_) {
            quarter_ = quarter;
            day_ = LocalDay::of(timeMs);
        }
        return day_;
    }

private:
    std::int64_t quarter_ = std::numeric_limits<std::int64_t>::min();
    LocalDay day_;
};

}  // namespace

HistoryReport makeReport(const ReportQuery& query, std::vector<BetRecord> bets,
                         std::vector<SessionSummary> sessions) {
    HistoryReport report;
    report.query = query;
    std::map<int, TableResult> tables;
    std::map<int, DayResult> days;  // by year * 10000 + month * 100 + day
    std::map<std::int64_t, ResultCounts> perSession;
    DayCache dayCache;

    int streak = 0;
    Money peak;
    Money cumulative;
    for (const BetRecord& bet : bets) {
        count(report.total, bet);
        TableResult& table = tables[bet.table];
        table.table = bet.table;
        if (!bet.tableName.empty()) {
            table.name = bet.tableName;
        }
        count(table, bet);
        const LocalDay day = dayCache.of(bet.placedMs);
        // 9 March 2024 becomes 20240309, so the map's key order is date order.
        DayResult& dayRow = days[day.year * 10000 + day.month * 100 + day.day];
        dayRow.day = day;
        count(dayRow, bet);
        count(perSession[bet.session], bet);

        if (bet.status == BetStatus::Lost) {
            // A tie neither extends nor ends the streak: lost, tie, lost counts 2.
            report.longestLosingStreak = std::max(report.longestLosingStreak, ++streak);
        } else if (bet.status == BetStatus::Won) {
            streak = 0;
        }
        if (settled(bet.status)) {
            cumulative += bet.profit;
            peak = std::max(peak, cumulative);
            // Profits of 50, -80 and 20 run to 50, -30 and -10; the peak stays 50, so the drawdown
            // is 80.
            report.largestDrawdown = std::max(report.largestDrawdown, peak - cumulative);
            report.curve.push_back(
                CurvePoint{bet.settledMs.value_or(bet.placedMs), cumulative, bet.balance});
        }
    }
    for (auto& [number, row] : tables) {
        report.tables.push_back(std::move(row));
    }
    for (auto& [key, row] : days) {
        report.days.push_back(std::move(row));
    }
    for (SessionSummary& session : sessions) {
        // A listed session with no bets here keeps the result it came with.
        if (const auto found = perSession.find(session.id); found != perSession.end()) {
            session.result = found->second;
        }
    }
    std::sort(sessions.begin(), sessions.end(),
              [](const SessionSummary& a, const SessionSummary& b) {
                  return a.startMs != b.startMs ? a.startMs < b.startMs : a.id < b.id;
              });
    report.sessions = std::move(sessions);
    report.bets = std::move(bets);
    return report;
}

}  // namespace velmora::history
