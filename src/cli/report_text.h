#pragma once

#include "client/client.h"

#include <string>

// The bet history's report as velmora-cli prints it: plain lines, no terminal styling.
namespace velmora::cli {

// The summary: totals, streak and drawdown, then per table, per day and the sessions.
std::string reportText(const HistoryReport& report);

// The three lines a run ends with: its bets, its profit and turnover, its streak and drawdown;
// then, when there are any, the refused and unanswered bets (not counted as bets) and the bets
// left unsettled.
std::string runSummaryText(const HistoryReport& report);

}  // namespace velmora::cli
