#pragma once

#include "model/round_events.h"

#include <cstdint>
#include <string_view>

namespace velmora {

struct BettingContext;

// Attempts of the ante request before it counts as failed.
inline constexpr int kAnteAttempts = 10;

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
    StopPlay,     // codes 2, 4 and 5: play must stop as the stop command does; the caller runs it
    VersionGate,  // code 406: the update prompt was shown
    Other,        // any other code: nothing happens
    // A play limit has ended play, or the stake was above the maximum: no bet.
    LimitReached,
    // Play is stopping (or no longer runs on the table): no ante is asked, no bet is sent.
    NotPlaying,
};

// Asks the service for the bet of the round that opened ("/bet/ante") and, when it is accepted,
// shows the side and sends the bet on the feed connection that delivered the round. Runs on the
// play lane, off the feed's thread; waits for the request and its retries, but never past the end
// of the round's betting: an answer that comes after it (by the countdown, or because the table
// has left the round's betting) sends nothing and says so in the table's status. Nothing is asked
// once play no longer runs on the table, and the bet goes out only if play still runs when it is
// about to (the play state's own check). Ends the table's ante in the play state when done.
// stopReason: for StopPlay, the service's message.
AnteResult placeBet(BettingContext& context, const BettingOpened& round,
                    std::string* stopReason = nullptr);

}  // namespace velmora
