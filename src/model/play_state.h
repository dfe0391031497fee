#pragma once

#include "model/pending_bet.h"

#include <cstdint>
#include <map>
#include <string>

namespace velmora {

// Where automatic play stands. A start goes Idle (or Stopped) → Starting → Running; every stop
// goes through Stopping, in which no ante is asked and no bet is sent while the bets the casino
// took are settled and reported, and ends in Stopped.
enum class PlayPhase {
    Idle,      // never started in this run
    Starting,  // "开始" asked the service to open the betting session
    Running,   // bets are asked for and placed
    Stopping,  // a stop runs its steps: no new ante, no new bet
    Stopped,   // a stop has closed the betting session
};

// Why play stopped.
enum class PlayCause {
    User,     // "开始" or "停止"
    Service,  // the service's answer ended play
    Error,    // play could not go on
    Exit,     // the program is ending
    Limit,    // a play limit was reached (reason: which)
    Rule,     // a rule the front-end set for the run: so many bets, so many minutes
};

// What the last ante answer decided, from the service's answer code (code 2 is kept as 9).
enum class AnteOutcome {
    Accepted = 0,
    KeepTable = 3,  // no bet, the table stays selected
    Stopped4 = 4,
    Stopped5 = 5,
    Stopped2 = 9,
    Unknown = -1,  // a value no ante answer gives
};
constexpr AnteOutcome anteOutcomeOf(int code) {
    switch (code) {
        case 0:
            return AnteOutcome::Accepted;
        case 3:
            return AnteOutcome::KeepTable;
        case 4:
            return AnteOutcome::Stopped4;
        case 5:
            return AnteOutcome::Stopped5;
        case 2:
            return AnteOutcome::Stopped2;
        default:
            return AnteOutcome::Unknown;
    }
}

// The one truth of automatic play. Changed only by the play state machine (src/session), under
// its lock; everything else reads copies.
struct PlayState {
    PlayPhase phase = PlayPhase::Idle;
    PlayCause cause = PlayCause::User;  // Stopping and Stopped: why
    std::string reason;                 // the cause's detail (the service's message, the limit)
    int desk = 0;                       // the table the service chose and play is on, 0 none
    int lastDesk = 0;  // "Label_当前桌子号": the table last chosen, kept after a release
    AnteOutcome lastAnte = AnteOutcome::Accepted;
    bool simulated = false;  // the mode of the running (or last) play
    // Which run this is: counted up at every granted start, so that an ante or a bet of an earlier
    // run never counts in a later one.
    std::uint64_t run = 0;
    int anteTable = 0;               // the table whose ante is on its way, 0 none
    std::map<int, PendingBet> bets;  // the bets in flight, by table

    // Play runs or is stopping: a session is open with the service.
    bool running() const { return phase == PlayPhase::Running || phase == PlayPhase::Stopping; }
    // Nothing runs: a start may come.
    bool idle() const { return phase == PlayPhase::Idle || phase == PlayPhase::Stopped; }
    // The bet waiting for its round's end that was sent (the first by table), if any.
    const PendingBet* sentBet() const {
        for (const auto& [table, bet] : bets) {
            if (bet.sent) {
                return &bet;
            }
        }
        return nullptr;
    }
    friend bool operator==(const PlayState&, const PlayState&) = default;
};

}  // namespace velmora
