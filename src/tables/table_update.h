#pragma once

#include <cstdint>

namespace velmora {

struct BettingContext;

// What a table update sets off on the played table. The composition root runs the real steps
// (bet placement, the statistics refresh); tests record them.
class RoundActions {
public:
    virtual ~RoundActions() = default;
    // A round of the played table opened for betting with more than 2 seconds left.
    virtual void placeBet(int table, std::uint32_t connectionId) = 0;
    // A bet of the played table was settled and reported.
    virtual void refreshStatistics() = 0;
};

// One run of a table's game-state handling: pops one state object from the table's inbox and
// handles its cards, its round state and its countdown, drawing the road map, settling and
// reporting the bet of the played table and triggering the next bet. Runs on a worker thread with
// the table's updateLock held, so the updates of one table run one at a time in arrival order.
// The connection id is the one that delivered the update; bets go out on it.
void processTableUpdate(BettingContext& context, RoundActions& actions, int table,
                        std::uint32_t connectionId);

}  // namespace velmora
