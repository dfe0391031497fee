#pragma once

#include "model/money.h"

namespace velmora {

// How the next 开始 plays: for real, or simulated (the service decides as usual, but no bet goes
// to the casino: each one is settled here against a balance of the session's own).
struct BetMode {
    bool simulated = false;
    // "编辑框模拟本金": the simulated balance each simulated session starts from.
    Money principal = Money::fromUnits(10000);
    friend bool operator==(const BetMode&, const BetMode&) = default;
};

}  // namespace velmora
