#pragma once

#include "model/money.h"
#include "model/side.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// What the casino said to a bet sent on the feed ("onBet").
enum class CasinoAnswer {
    Awaiting,  // sent, no answer yet
    Taken,     // "runEor" empty: the casino took the stake
    Refused,   // "runEor" named an error: nothing was staked
};

// A bet of automatic play from its ante's decision to its round's settlement. Kept by table in the
// play state, so that it is settled against its own round, once, whatever table is played by then.
struct PendingBet {
    int table = 0;  // 0: none
    std::string roundSerial;
    std::uint64_t run = 0;  // the run of automatic play it belongs to (PlayState::run)
    Side side = Side::Banker;
    Money amount;
    std::string roundNumber;  // "rn" of the round, when known
    // A bet went out (or is held, simulated); false for a decision not clear enough to stake on,
    // which is kept only so that its round is still reported to the service that booked the ante.
    bool sent = false;
    CasinoAnswer answer = CasinoAnswer::Awaiting;
    std::string runEor;      // the casino's refusal, when refused
    bool simulated = false;  // held here instead of sent: settled against the simulated balance
    // The result-list row of the bet's round, when known: its settlement goes there even when the
    // next round's row has opened meanwhile.
    std::optional<std::int32_t> row;
    // When the round's betting ends as its countdown told; max() when unknown. A stop waits for
    // the round's end from here.
    std::chrono::steady_clock::time_point bettingEnds =
        std::chrono::steady_clock::time_point::max();
    // The round's end was seen and handed to the settlement: no second settlement comes.
    bool closing = false;

    // The casino took it (or it is held, simulated): its stake is at stake until it is settled.
    bool taken() const { return sent && answer == CasinoAnswer::Taken; }
    friend bool operator==(const PendingBet&, const PendingBet&) = default;
};

}  // namespace velmora
