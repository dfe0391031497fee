#pragma once

#include "model/round_events.h"

#include <cstdint>
#include <string_view>

namespace velmora {

struct BettingContext;

// Attempts of the ante request before it counts as failed.
inline constexpr int kAnteAttempts = 10;

// Outcome codes of the last ante request (SessionState::betState).
namespace bet_state {
inline constexpr int kAccepted = 0;
inline constexpr int kKeepTable = 3;  // answer code 3: the table stays selected
inline constexpr int kStopped4 = 4;   // answer code 4: play stopped
inline constexpr int kStopped5 = 5;   // answer code 5: play stopped
inline constexpr int kStopped2 = 9;   // answer code 2: play stopped
}  // namespace bet_state

// The status caption of a failed ante request (no answer, or not a service answer).
inline constexpr std::string_view kAnteFailedStatus = "下注接口请求失败";
// The status caption when the round's betting ended before the service answered (or before its
// answer came back): no bet on that round.
inline constexpr std::string_view kAnteTooLateStatus = "下注接口超时，本局不下注";

// The bet-reply cell of a simulated bet: held here, never sent to the casino.
inline constexpr std::string_view kSimulatedBetReply = "模拟投注";

// What became of an ante request.
enum class AnteResult {
    NoAnswer,     // no usable answer: no bet; the next betting update asks again
    TooLate,      // no answer before the round's betting ended: no bet on that round
    Accepted,     // code 0: the bet was sent
    KeepTable,    // code 3: no bet, the table stays selected
    PlayEnded,    // code 5: play is switched off
    StopPlay,     // codes 2 and 4: play must stop as the stop command does; the caller runs it
    VersionGate,  // code 406: the update prompt was shown
    Other,        // any other code: nothing happens
    // A play limit has ended play, or the stake was above the maximum: no bet.
    LimitReached,
};

// Asks the service for the bet of the round that opened ("/bet/ante") and, when it is accepted,
// shows the side and sends the bet on the feed connection that delivered the round. Runs on the
// play lane, off the feed's thread; waits for the request and its retries, but never past the end
// of the round's betting: an answer that comes after it (by the countdown, or because the table
// has left the round's betting) sends nothing and says so in the table's status. Clears the
// table's anteInFlight when done.
AnteResult placeBet(BettingContext& context, const BettingOpened& round);

}  // namespace velmora
