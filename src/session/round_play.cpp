#include "session/round_play.h"

#include "betting/bet_outcome.h"
#include "betting/bet_placement.h"
#include "betting/betting_context.h"
#include "betting/round_settlement.h"
#include "model/session_state.h"
#include "session/auto_play.h"
#include "session/session_accounting.h"

#include <utility>

namespace velmora {

void RoundPlay::bettingOpened(const BettingOpened& event) {
    const bool posted = runners_.play([this, event] {
        if (placeBet(context_, event) == AnteResult::StopPlay) {
            autoPlay_.stopAutoPlay(PlayCause::Service);
        }
    });
    if (!posted) {
        // The lane takes no more (the program is ending): no ante is left to wait for.
        if (TableSlot* slot = context_.session.slot(event.table)) {
            slot->anteInFlight.store(false);
        }
    }
}

void RoundPlay::roundClosed(const RoundClosed& event) {
    runners_.play([this, event] {
        const RoundReport settled = settleRound(context_, event);
        const bool posted = runners_.reports([this, settled] { report(settled); });
        if (!posted) {
            finishSettledRound(context_, settled.table);
        }
    });
}

void RoundPlay::report(const RoundReport& settled) {
    reportRoundResult(context_, settled.table, settled.serial, settled.result);
    const int table = settled.table;
    // The service books the report first; the statistics come a while later.
    const bool posted = runners_.reportsAfter(context_.delays.afterSettlement, [this, table] {
        refreshStatistics(context_);
        finishSettledRound(context_, table);
    });
    if (!posted) {
        finishSettledRound(context_, table);
    }
}

}  // namespace velmora
