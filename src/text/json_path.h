#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A JavaScript member-access path split into its keys:
//   "data.list[2].name" -> data, list, 2, name;  "sl['2-5']" -> sl, 2-5;  "[0]" -> 0.
// Bracketed keys are single- or double-quoted strings (any characters, with \\ \' \" \/ \b \f \n
// \r \t escapes) or decimal indexes; an index is kept as its canonical decimal key, as JavaScript
// turns it into a property name. Empty or malformed paths give nothing.
std::optional<std::vector<std::string>> parseJsonPath(std::string_view path);

// The array index a key names ("0", "17"; not "01", "-1" or "1.0"), as JavaScript decides.
std::optional<std::size_t> arrayIndexOf(std::string_view key);

}  // namespace velmora
