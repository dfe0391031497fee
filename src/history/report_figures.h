#pragma once

#include "model/history_report.h"

#include <vector>

namespace velmora::history {

// The report's figures from the bets of its range, in time order (settlement, else placing), and
// the sessions to list; the sessions' own counts are filled from the bets.
HistoryReport makeReport(const ReportQuery& query, std::vector<BetRecord> bets,
                         std::vector<SessionSummary> sessions);

}  // namespace velmora::history
