#pragma once

#include "model/round_events.h"
#include "model/table_feed_update.h"

#include <cstdint>

namespace velmora {

class PlayGate;
class SessionState;

// Where the played table's round events go. The composition root runs the round's steps off the
// feed's thread (the ante and bet, the settlement, the report and the statistics); tests record
// them or run them at once. Called with the table's updateLock held: an implementation hands the
// event on and returns, it never waits for the network.
class RoundEvents {
public:
    virtual ~RoundEvents() = default;
    // A round of the played table opened for betting with more than 2 seconds left and no bet in
    // flight: the ante may be asked for. The play state counts the table's ante as on its way;
    // whoever runs the ante ends it there (PlayGate::endAnte) when done.
    virtual void bettingOpened(const BettingOpened& event) = 0;
    // A round ended whose table has a bet in flight (played or not, running or stopping). The
    // table's settling is set; whoever settles the round clears it when its report and statistics
    // are done, and finishes the bet in the play state.
    virtual void roundClosed(const RoundClosed& event) = 0;
};

// One update of a table from its part of a feed frame: its cards, its round state and its
// countdown, the road map at a round's end, and the round events of the played table. Runs with
// the table's updateLock held, so the updates of one table run one at a time in arrival order;
// it only changes the table's state and hands its events on; automatic play is read and told
// through the play state. The connection id is the one that delivered the update; bets go out on
// it.
void processTableUpdate(SessionState& session, PlayGate& play, RoundEvents& events, int table,
                        const TableFeedUpdate& update, std::uint32_t connectionId);

}  // namespace velmora
