#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// The text between two markers. Every "#引号" in a marker stands for a double quote. Searches
// leftMarker from the 1-based position start; empty when either marker is missing.
std::string textBetween(std::string_view text, std::string_view leftMarker,
                        std::string_view rightMarker, std::size_t start = 1,
                        bool ignoreCase = false);

// "Integer of a text": an optional sign and the leading decimal digits; anything else, or no
// digits, gives 0. Saturates instead of overflowing.
std::int64_t leadingInteger(std::string_view text);

}  // namespace velmora
