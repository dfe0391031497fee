#pragma once

#include "model/round_events.h"
#include "model/side.h"

#include <optional>
#include <string>

namespace velmora {

struct BettingContext;

// What the service is told of a settled round ("/bet/userLottery").
struct RoundReport {
    int table = 0;
    std::string serial;          // the round the ante was for
    std::optional<Side> result;  // none when the round that ended was not the bet's own
};

// The bet in flight of the round that closed: settled when the casino took it, refused when it sent
// one the casino did not take, nothing for a decision that was not staked on. The bet stays in the
// play state: the caller finishes it once its report is on its way. Returns the report the service
// expects: it booked the ante, whatever became of the bet.
RoundReport settleRound(BettingContext& context, const RoundClosed& closed);

// The end of a settled round's handling, after its report and statistics: an accepted bet
// releases the table if it is still the played one (the service picks the next one), code 3 keeps
// it; the table may bet again.
void finishSettledRound(BettingContext& context, int table);

}  // namespace velmora
