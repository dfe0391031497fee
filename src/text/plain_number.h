#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

// A number that stands for itself in a frame or a request: decimal digits only (no sign, no
// point, no exponent, no space), no leading zero, at most 2^63-1. What the feed and pz.ini give
// as round serials, game types and game codes is put into bet frames as a JSON number; a text
// that is not one of these would be read by the other side as another number or none.
std::optional<std::int64_t> plainNumber(std::string_view text);

}  // namespace velmora
