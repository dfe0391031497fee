#pragma once

#include <string>

namespace velmora {

// One table's part of a feed frame ("sl"[key]), read out of the parsed frame by the dispatcher:
// the members the table's update reads, each as its text (a missing member is empty).
struct TableFeedUpdate {
    std::string cards;        // "pk": six "n.card" entries, comma-separated
    std::string state;        // "st": the round's state caption
    std::string roundNumber;  // "rn"
    std::string roundSerial;  // "rs"
    std::string countdown;    // "cd": seconds of betting left
};

}  // namespace velmora
