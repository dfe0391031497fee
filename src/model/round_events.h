#pragma once

#include "model/side.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// The played table's round opened for betting: the ante may be asked for. It carries what the
// ante needs as the table saw it then, since the table's state moves on while the ante runs.
struct BettingOpened {
    int table = 0;
    std::string roundSerial;  // "rs"
    std::string roundNumber;  // "rn"
    std::string historyCsv;   // the shoe's results as the ante request sends them ("B,P,T")
    // When the round's betting ends as far as its countdown tells; max() when unknown.
    std::chrono::steady_clock::time_point bettingEnds =
        std::chrono::steady_clock::time_point::max();
    std::uint32_t connectionId = 0;  // the feed connection that delivered the round
    std::uint64_t run = 0;           // the run of automatic play whose ante this is
};

// A round of the played table ended while a bet of it was pending: settle and report it.
struct RoundClosed {
    int table = 0;
    std::string endingSerial;    // "rs" of the ending update, empty when it has none
    std::string endingNumber;    // "rn" of the ending update, empty when it has none
    std::string lastSerial;      // the serial of the round the table last saw betting
    std::optional<Side> result;  // the ended round's result, none when no hands were seen
};

}  // namespace velmora
