/*
 * Accepts a text as a 64-bit integer only if it is all digits and in range, and otherwise returns
 * an empty optional.
 */
#include "text/plain_number.h"

#include <charconv>

namespace velmora {

std::optional<std::int64_t> plainNumber(std::string_view text) {
    // 2^63-1 has 19 digits, so anything longer cannot fit. "0" passes, "07" does not.
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;  // past 2^63-1
    }
    return value;
}

}  // namespace velmora
