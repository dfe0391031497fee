#pragma once

#include "model/side.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class SessionState;
struct PendingBet;
struct BettingContext;

// Column 6 of the result list for the feed's "runEor" of a bet reply.
std::string betReplyText(std::string_view runEor);

// Column 6 and the status of a bet the casino never answered by the round's end.
inline constexpr std::string_view kUnconfirmedBetCell = "无回应";
inline constexpr std::string_view kUnconfirmedBetStatus = "下注无回应，本局不结算";

// The feed's answer to a bet ("onBet"): whether the casino took the table's bet in flight, the
// balance label (only from a number) and column 6 of the table's current row. Answers for a table
// key that no table has, or for a table with no bet in flight, change nothing. Runs on the network
// thread.
void handleBetReply(BettingContext& context, std::string_view text);

// A bet the casino refused, or never answered, at its round's end: nothing is won or lost and no
// bet-log line is written; the side label is cleared and the front-ends learn of it.
void refuseUnsettledBet(BettingContext& context, int table, const PendingBet& bet);

// The feed's chip totals ("onPoolInfo"): both chip labels of every table, each written under the
// table's uiLock. A table the message does not mention gets empty totals; a null member keeps its
// labels. Text that is not a JSON object mentions no table.
void handlePoolInfo(SessionState& session, std::string_view text);

// Settles the table's bet that the casino took against the round's result (none when the round
// ended without a known result): stake and profit in the result list and one bet-log line. A tie
// keeps the bet's side shown and settles nothing; an unknown result settles nothing either but
// clears the side.
void settleBet(BettingContext& context, int table, const PendingBet& bet,
               std::optional<Side> result);

// Reports the result of the table's round with that serial to the service ("/bet/userLottery";
// none: no result known) and shows its answer in the table's status label.
void reportRoundResult(BettingContext& context, int table, std::string_view roundSerial,
                       std::optional<Side> result);

}  // namespace velmora
