#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

// A table's feed key ("Subscr" in pz.ini, "2-5"): its game type and game code, the two numbers
// a bet frame names the table by.
struct TableKey {
    std::int64_t gameType = 0;
    std::int64_t gameCode = 0;
};

// The key's two numbers, when it is exactly two plain numbers joined by "-"; nothing otherwise.
std::optional<TableKey> parseTableKey(std::string_view key);

}  // namespace velmora
