#pragma once

#include "model/round_events.h"
#include "model/table_feed_update.h"

#include <cstdint>

namespace velmora {

class SessionState;

// Where the played table's round events go. The composition root runs the round's steps off the
// feed's thread (the ante and bet, the settlement, the report and the statistics); tests record
// them or run them at once. Called with the table's updateLock held: an implementation hands the
// event on and returns, it never waits for the network.
class RoundEvents {
public:
    virtual ~RoundEvents() = default;
    // A round of the played table opened for betting with more than 2 seconds left and no bet
    // pending: the ante may be asked for. The table's anteInFlight is set; whoever runs the
    // ante clears it when done.
    virtual void bettingOpened(const BettingOpened& event) = 0;
    // A round of the played table ended with a bet pending. The table's settling is set; whoever
    // settles the round clears it when its report and statistics are done.
    virtual void roundClosed(const RoundClosed& event) = 0;
};

// One update of a table from its part of a feed frame: its cards, its round state and its
// countdown, the road map at a round's end, and the round events of the played table. Runs with
// the table's updateLock held, so the updates of one table run one at a time in arrival order;
// it only changes the table's state and hands its events on. The connection id is the one that
// delivered the update; bets go out on it.
void processTableUpdate(SessionState& session, RoundEvents& events, int table,
                        const TableFeedUpdate& update, std::uint32_t connectionId);

}  // namespace velmora
