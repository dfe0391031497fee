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
        std::string reason;
        if (placeBet(context_, event, &reason) == AnteResult::StopPlay) {
            autoPlay_.stop(PlayCause::Service, std::move(reason));
        }
    });
    if (!posted) {
        // The lane takes no more (the program is ending): no ante is left to wait for.
        context_.play.endAnte(event.table, event.run, std::nullopt);
    }
}

void RoundPlay::roundClosed(const RoundClosed& event) {
    const bool posted = runners_.play([this, event] {
        const RoundReport settled = settleRound(context_, event);
        // Due before the bet leaves play, so that a stop waiting for the bet then waits for this.
        context_.play.reportDue(settled.table, settled.serial);
        context_.play.finishBet(event.table);
        const bool reported = runners_.reports([this, settled] { report(settled); });
        if (!reported) {
            context_.play.reportDone(settled.table, settled.serial);
            finishSettledRound(context_, settled.table);
        }
    });
    if (!posted) {
        if (TableSlot* slot = context_.session.slot(event.table)) {
            slot->settling.store(false);
        }
    }
}

void RoundPlay::report(const RoundReport& settled) {
    reportRoundResult(context_, settled.table, settled.serial, settled.result);
    context_.play.reportDone(settled.table, settled.serial);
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
