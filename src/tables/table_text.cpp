/*
 * Pure text helpers that keep no state and return new values, leaving their input untouched.
 */
#include "tables/table_text.h"

namespace velmora {

std::string cardText(std::string_view rankCode) {
    // One character per card lets handPoints read a hand digit by digit: "10" kept as is would
    // count 1.
    if (rankCode == "10") {
        return "0";
    }
    if (rankCode == "11") {
        return "J";
    }
    if (rankCode == "12") {
        return "Q";
    }
    if (rankCode == "13") {
        return "K";
    }
    return std::string(rankCode);
}

int handPoints(std::string_view hand) {
    int sum = 0;
    for (char c : hand) {
        if (c >= '1' && c <= '9') {
            sum += c - '0';
        }
    }
    // "97" sums to 16 and gives 6; "K0" gives 0.
    return sum % 10;
}

std::string textAfterLast(std::string_view text, std::string_view separator) {
    if (separator.empty()) {
        return {};
    }
    const auto at = text.rfind(separator);
    if (at == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(at + separator.size()));
}

std::string replacePairs(std::string_view text, std::initializer_list<TextPair> pairs) {
    std::string result(text);
    for (const auto& [from, to] : pairs) {
        // An empty search text matches without advancing start, so the loop below would never end.
        if (from.empty()) {
            continue;
        }
        std::string next;
        next.reserve(result.size());
        std::size_t start = 0;
        // Searching resumes behind the match in the old text, so "a" to "aa" ends; a later pair
        // does see earlier replacements.
        for (auto at = result.find(from); at != std::string::npos; at = result.find(from, start)) {
            next.append(result, start, at - start);
            next.append(to);
            start = at + from.size();
        }
        next.append(result, start, std::string::npos);
        result = std::move(next);
    }
    return result;
}

}  // namespace velmora
