#pragma once

#include <cstdint>

namespace velmora {

struct BettingContext;

// One run of a table's game-state handling: pops one state object from the table's inbox and
// handles its cards, its round state and its countdown, drawing the road map, settling and
// reporting the bet of the played table and triggering the next bet. Runs on a worker thread with
// the table's updateLock held, so the updates of one table run one at a time in arrival order.
// The connection id is the one that delivered the update; bets go out on it.
void processTableUpdate(BettingContext& context, int table, std::uint32_t connectionId);

}  // namespace velmora
