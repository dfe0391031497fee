/*
 * Cuts pieces out of plain text: the part between two markers, and the integer at the start.
 * textBetween expands quote words in both markers, then calls findFrom twice, the second search
 * starting where the left marker ends. leadingInteger makes one pass over blanks, sign and digits.
 * Neither reports a failure: missing input shows as an empty string or 0.
 */
#include "text/text_util.h"

#include <algorithm>
#include <limits>

namespace velmora {
namespace {

// Markers may spell a double quote as "#引号", so that callers can write quote-bearing markers
// without escaping.
std::string expandQuoteMarker(std::string_view marker) {
    static constexpr std::string_view kQuoteWord = "#引号";
    std::string expanded;
    expanded.reserve(marker.size());
    std::size_t pos = 0;
    while (pos < marker.size()) {
        const std::size_t hit = marker.find(kQuoteWord, pos);
        if (hit == std::string_view::npos) {
            expanded.append(marker.substr(pos));
            break;
        }
        expanded.append(marker.substr(pos, hit - pos));
        expanded.push_back('"');
        pos = hit + kQuoteWord.size();
    }
    return expanded;
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Byte-wise search; folding only ASCII letters keeps multi-byte UTF-8 sequences intact.
std::size_t findFrom(std::string_view text, std::string_view needle, std::size_t from,
                     bool ignoreCase) {
    // An empty needle would otherwise match at once, and a start past the end would give
    // std::search an invalid range.
    if (needle.empty() || from > text.size()) {
        return std::string_view::npos;
    }
    if (!ignoreCase) {
        return text.find(needle, from);
    }
    const auto hit =
        std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), needle.begin(),
                    needle.end(), [](char a, char b) { return asciiLower(a) == asciiLower(b); });
    return hit == text.end() ? std::string_view::npos
                             : static_cast<std::size_t>(hit - text.begin());
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string textBetween(std::string_view text, std::string_view leftMarker,
                        std::string_view rightMarker, std::size_t start, bool ignoreCase) {
    const std::string left = expandQuoteMarker(leftMarker);
    const std::string right = expandQuoteMarker(rightMarker);
    // Turns the 1-based position into an offset; 0 and 1 both mean the beginning.
    const std::size_t from = start < 1 ? 0 : start - 1;
    const std::size_t leftAt = findFrom(text, left, from, ignoreCase);
    if (leftAt == std::string_view::npos) {
        return {};
    }
    // Searching from behind the left marker lets both markers be the same text. Markers standing
    // side by side give an empty string, just as a missing marker does.
    const std::size_t begin = leftAt + left.size();
    const std::size_t rightAt = findFrom(text, right, begin, ignoreCase);
    if (rightAt == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(begin, rightAt - begin));
}

std::int64_t leadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate towards the sign so that the most negative value is reachable.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (negative) {
            // Tests before multiplying, since signed overflow is undefined. With value
            // -922337203685477580, digit 8 still fits and gives exactly kMin; digit 9 moves the
            // limit to -922337203685477579, so kMin is returned and the remaining digits are not
            // read.
            if (value < (kMin + digit) / 10) {
                return kMin;
            }
            value = value * 10 - digit;
        } else {
            // The same test upwards: after 922337203685477580 a 7 gives exactly kMax, while an 8
            // or 9 saturates.
            if (value > (kMax - digit) / 10) {
                return kMax;
            }
            value = value * 10 + digit;
        }
    }
    return value;
}

}  // namespace velmora
