#pragma once

#include "model/history_report.h"

#include <string>

namespace velmora::history {

// The bets as CSV: UTF-8 with a byte-order mark, one header row, CRLF line ends, a field quoted
// when it holds a comma, a quote or a line end (its quotes doubled). A text from outside (a
// table's name, a round's number or serial) that begins with = + - @ or a tab gets a leading
// apostrophe, so that a spreadsheet shows it instead of running it as a formula.
std::string betsCsv(const std::vector<BetRecord>& bets);

}  // namespace velmora::history
