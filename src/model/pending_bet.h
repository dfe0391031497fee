#pragma once

#include "model/money.h"
#include "model/side.h"

#include <string>

namespace velmora {

// The bet of the played table that waits for its round's end.
struct PendingBet {
    int table = 0;  // 0: none
    std::string roundSerial;
    Side side = Side::Banker;
    Money amount;
    friend bool operator==(const PendingBet&, const PendingBet&) = default;
};

}  // namespace velmora
