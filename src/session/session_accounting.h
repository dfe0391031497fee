#pragma once

#include <optional>

namespace velmora {

struct BettingContext;

// Attempts of the statistics request while the service answers empty; each empty answer is
// followed by a wait.
inline constexpr int kStatisticsAttempts = 10;

// Announces the start of a run ("/bet/open") and returns the answer's code: 0 lets the run start.
// No verdict of the service (no answer, a time-out, an answer without a readable code) returns
// nothing and says why in a dialog captioned "提示", as a failed login does. 406 shows the update
// prompt and opens the download address; any other code shows the answer's message in a dialog
// captioned "提示".
std::optional<int> openBetSession(BettingContext& context);

// Fetches the profit and turnover totals ("/bet/userProfitTotal"), retrying empty answers, and
// keeps the six figures as sent in the window's state; the maximum profit takes today's profit
// when it is larger (compared as integers, under the state's lock so that concurrent refreshes
// never lower it).
void refreshStatistics(BettingContext& context);

// Announces the end of a run ("/bet/close"); the answer is not used.
void closeBetSession(BettingContext& context);

}  // namespace velmora
