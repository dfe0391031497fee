#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// The text between two markers. Every "#引号" in a marker stands for a double quote. Searches
// leftMarker from the 1-based position start (0 counts as 1); empty when either marker is missing
// or empty. ignoreCase folds ASCII letters only.
std::string textBetween(std::string_view text, std::string_view leftMarker,
                        std::string_view rightMarker, std::size_t start = 1,
                        bool ignoreCase = false);

// "Integer of a text", as C's atoi reads it: leading white space skipped, an optional sign, then
// the leading decimal digits ("120.9" gives 120); no digits give 0. Saturates instead of
// overflowing.
std::int64_t leadingInteger(std::string_view text);

}  // namespace velmora
