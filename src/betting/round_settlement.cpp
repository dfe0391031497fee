#include "betting/round_settlement.h"

#include "betting/bet_outcome.h"
#include "betting/betting_context.h"
#include "model/session_state.h"

#include <string_view>

namespace velmora {
namespace {

// Whether a round end concerns the pending bet's round. The ending update names its round by
// serial, by number or both; either one that it carries must match. An update that names neither
// is taken to end the round the table last saw.
bool endsBetRound(const PendingBet& bet, std::string_view endingSerial,
                  std::string_view endingNumber, std::string_view lastSerial) {
    if (endingSerial.empty() && endingNumber.empty()) {
        return lastSerial == bet.roundSerial;
    }
    return (!endingSerial.empty() && endingSerial == bet.roundSerial) ||
           (!endingNumber.empty() && endingNumber == bet.roundNumber);
}

}  // namespace

RoundReport settleRound(BettingContext& context, const RoundClosed& closed) {
    const int table = closed.table;
    // A side still shown after a tie is no bet, and a bet whose own round ended unseen (the feed
    // dropped) has no known result here. The casino answers a bet before the round ends, but that
    // answer may still be on its way on the other connection.
    const std::optional<PendingBet> bet = context.play.answeredBet(
        table, context.delays.betAnswerWait, [&context] { return context.stop.stopRequested(); });
    RoundReport report;
    report.table = table;
    report.serial = bet                           ? bet->roundSerial
                    : closed.endingSerial.empty() ? closed.lastSerial
                                                  : closed.endingSerial;
    const bool thisRound =
        !bet || endsBetRound(*bet, closed.endingSerial, closed.endingNumber, closed.lastSerial);
    report.result = thisRound ? closed.result : std::nullopt;
    if (bet && bet->sent && !bet->taken()) {
        // Nothing was staked (or nobody said it was): no win, no loss, no bet-log line.
        refuseUnsettledBet(context, table, *bet);
    } else if (bet && bet->sent) {
        settleBet(context, table, *bet, report.result);
    }
    return report;
}

void finishSettledRound(BettingContext& context, int table) {
    context.play.roundDoneOnDesk(table);
    if (TableSlot* slot = context.session.slot(table)) {
        slot->settling.store(false);
    }
}

}  // namespace velmora
