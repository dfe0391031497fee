#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How the service simulator reads queries and writes answers.
namespace velmora::sim {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Splits a raw query at "&" and "=" (empty segments skipped, a segment without "=" gives an
// empty value) and turns every key and value into UTF-8: "%hh" escapes become bytes, which are
// read as GBK, the client's encoding of query values. Unescaped values are accepted as well, so
// ASCII values arrive the same either way.
QueryPairs parseQuery(std::string_view rawQuery);

// A JSON string literal (quotes and escapes added) for UTF-8 text.
std::string jsonString(std::string_view text);

// {"code":code,"msg":msg,"data":dataJson}; dataJson is inserted as JSON text.
std::string envelope(int code, std::string_view msg, std::string_view dataJson = "null");

// An amount in hundredths as a JSON number in plain decimal notation without trailing zeros:
// 14250 -> "142.5", -4000 -> "-40", 5 -> "0.05".
std::string formatCents(std::int64_t cents);

// A deterministic 64-bit mix (splitmix64), the source of every "random" choice of the simulator,
// so that one seed always gives the same answers on every platform.
std::uint64_t mix(std::uint64_t value);
std::uint64_t mixText(std::uint64_t seed, std::string_view text);

}  // namespace velmora::sim
