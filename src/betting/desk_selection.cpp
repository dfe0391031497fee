/*
 * Keeps a table selected for automatic play by asking the service for one, and tells the person
 * when play waits on a table that brings no rounds. The loop thread owns one DeskTurns and passes
 * it to turn after turn, so these counters need no lock. A turn selects, drops or watches, then
 * sleeps on the shared stop signal, whose false result ends the loop.
 */
#include "betting/desk_selection.h"

#include "betting/betting_context.h"
#include "model/session_state.h"
#include "service/betting_requests.h"
#include "service/service_client.h"
#include "text/text_util.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>

namespace velmora {

int requestDeskSelection(BettingContext& context) {
    const Account account = context.session.main.account();
    const std::string text = context.callService(selectDeskPath(account.userId, account.phone));
    if (text.empty()) {
        return 0;
    }
    const ServiceReply reply = readServiceReply(text);
    if (reply.unknownCode || reply.code != 0) {
        return 0;
    }
    // Clamped before the cast so that a huge number cannot wrap into another table's: 5000000000
    // becomes 2147483647.
    return static_cast<int>(std::clamp<std::int64_t>(
        leadingInteger(reply.document.getJsonText("data")), INT_MIN, INT_MAX));
}

namespace {

// Whole seconds, cut down: three turns of 1500 ms would give 4 s.
std::chrono::seconds turnsTime(const BettingContext& context, int turns) {
    return std::chrono::duration_cast<std::chrono::seconds>(context.delays.deskTurn *
                                                            std::max(turns, 0));
}

void tellWait(BettingContext& context, DeskTurns& turns, DeskWait wait) {
    turns.told = true;
    wait.followed = static_cast<int>(context.session.tableRuntime.slots.size());
    context.session.main.setDeskWait(wait);
    context.events.deskWait(wait);
}

void endWait(BettingContext& context, DeskTurns& turns) {
    if (turns.told) {
        turns.told = false;
        context.session.main.setDeskWait({});
    }
}

// While a followed table stays selected: counts the turns since it last opened a betting round.
void watchQuietTable(BettingContext& context, DeskTurns& turns, int desk) {
    const TableSlot* slot = context.session.slot(desk);
    if (slot == nullptr) {
        return;
    }
    const std::uint32_t rounds = slot->bettingRounds.load();
    if (rounds != turns.roundsSeen) {
        turns.roundsSeen = rounds;
        turns.quiet = 0;
        endWait(context, turns);
    } else if (++turns.quiet == context.delays.deskQuietTurnLimit && !turns.told) {
        // Equality lets this through on one turn of a quiet spell: with a limit of 3, turns 1, 2
        // and 4 say nothing.
        DeskWait wait;
        wait.reason = DeskWait::Reason::NoBettingRound;
        wait.table = desk;
        wait.quietFor = turnsTime(context, turns.quiet);
        // The drop comes when idle exceeds the limit: with a limit of 10 and idle at 4, that takes
        // 7 more turns.
        wait.askAgainIn = turnsTime(context, context.delays.deskIdleTurnLimit - turns.idle + 1);
        tellWait(context, turns, wait);
    }
}

}  // namespace

bool runDeskSelectionTurn(BettingContext& context, DeskTurns& turns) {
    SessionState& session = context.session;
    // One snapshot serves the whole turn. Idle turns are counted while play is not running too,
    // even with no table selected.
    const PlayState play = context.play.state();
    const bool running = play.phase == PlayPhase::Running;
    if (play.desk == 0 && running) {
        // Before the reset, which clears told: the other order would leave the old wait in the
        // window's state.
        endWait(context, turns);
        turns = {};
        if (!context.stop.waitFor(context.delays.deskBeforeAsk)) {
            return false;
        }
        const int desk = requestDeskSelection(context);
        if (desk != 0 && context.play.selectDesk(desk)) {
            const TableSlot* slot = session.slot(desk);
            context.events.deskSelected(DeskSelectedEvent{desk, slot ? slot->name : std::string()});
            if (slot == nullptr) {
                // No round of it ever comes: say so now rather than after the selection's age.
                DeskWait wait;
                wait.reason = DeskWait::Reason::NotFollowed;
                wait.table = desk;
                wait.askAgainIn = turnsTime(context, context.delays.deskIdleTurnLimit + 1);
                tellWait(context, turns, wait);
            } else {
                // Rounds counted before the selection are the baseline, so they do not pass for
                // activity.
                turns.roundsSeen = slot->bettingRounds.load();
            }
        }
    } else if (++turns.idle > context.delays.deskIdleTurnLimit) {
        // A selection this old is dropped and the service asked again.
        endWait(context, turns);
        turns = {};
        context.play.dropDesk();
    } else if (play.desk != 0 && running) {
        watchQuietTable(context, turns, play.desk);
    }
    return context.stop.waitFor(context.delays.deskTurn);
}

bool DeskSelection::start() {
    std::lock_guard lock(mutex_);
    if (stopped_ || context_.stop.stopRequested()) {
        return false;
    }
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { selectDeskLoop(); });
    }
    return true;
}

void DeskSelection::stop() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        // Moved out under the lock and joined without it, so start() and running() are not blocked
        // meanwhile, and a second stop() finds nothing to join.
        thread = std::move(thread_);
    }
    if (thread.joinable()) {
        // This signal belongs to the context, so it ends the other waits on it too; without a
        // started thread it is left unset.
        context_.stop.requestStop();
        thread.join();
    }
}

bool DeskSelection::running() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable();
}

void DeskSelection::selectDeskLoop() {
    DeskTurns turns;
    while (runDeskSelectionTurn(context_, turns)) {
    }
}

}  // namespace velmora
