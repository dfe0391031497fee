#pragma once

#include "model/play_limits.h"

#include <chrono>
#include <optional>

// Limits that a run keeps by itself, whichever front-end drives it. A zero leaves that limit out.
namespace velmora {

struct SessionRules {
    // The feed's hall login must have succeeded this long after the feed was started.
    std::chrono::seconds hallLoginLimit{0};
    // Automatic play stops after this many bets won or lost; ties and refused bets do not count.
    int stopAfterBets = 0;
    // Automatic play stops this long after the rules were set.
    std::chrono::minutes stopAfter{0};
    // A stop is complete once the service has answered the reports of the bets already settled,
    // or after this long, whichever comes first: the last round's result is not lost to an exit.
    std::chrono::seconds reportWait{60};
    // Stop-loss, take-profit, losing streak and maximum stake set by the front-end in place of
    // pz.ini's; the limits in force are fixed at each "开始" and counted from it.
    LimitOverrides limits;
};

enum class RuleReached {
    HallLogin,  // no hall login within hallLoginLimit
    Bets,       // stopAfterBets bets won or lost
    Minutes,    // stopAfter has passed
    Limit,      // one of the play limits (limit says which)
};

struct SessionRuleEvent {
    RuleReached rule = RuleReached::Bets;
    int bets = 0;                   // bets won or lost so far
    std::optional<LimitHit> limit;  // Limit: which one, and the session's figures then
    // The core stops automatic play for it: the same event comes again with stopDone once that
    // stop (with the reports of the settled bets) is complete. False when play was neither
    // running nor asked for.
    bool stopping = false;
    bool stopDone = false;
};

}  // namespace velmora
