/*
 * Converts between amounts counted in hundredths and their decimal text, using integer arithmetic
 * alone. Writing gives the shortest form while reading also takes padded ones, so "4900.50" comes
 * back as "4900.5". Both directions treat the sign apart from the digits, because the whole part
 * of -0.05 is zero and cannot carry it.
 */
#include "model/money.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace velmora {

std::string Money::text() const {
    // Negated as unsigned, since the lowest int64 value has no positive signed counterpart.
    const std::uint64_t magnitude =
        hundredths_ < 0 ? 0 - static_cast<std::uint64_t>(hundredths_) : hundredths_;
    std::string text = hundredths_ < 0 ? "-" : "";
    text += std::to_string(magnitude / 100);
    const unsigned fraction = static_cast<unsigned>(magnitude % 100);
    if (fraction != 0) {
        text += '.';
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) {
            text += static_cast<char>('0' + fraction % 10);
        }
    }
    return text;
}

std::optional<Money> Money::parse(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative) {
        text.remove_prefix(1);
    }
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    std::string_view fraction;
    if (point != std::string_view::npos) {
        fraction = text.substr(point + 1);
        if (fraction.empty() || fraction.size() > 2) {
            return std::nullopt;
        }
    }
    const auto digits = [](std::string_view part) {
        for (char c : part) {
            if (c < '0' || c > '9') {
                return false;
            }
        }
        return true;
    };
    // from_chars would itself take a minus, so the digit check is what rejects "--5".
    if (whole.empty() || !digits(whole) || !digits(fraction)) {
        return std::nullopt;
    }
    std::int64_t units = 0;
    const auto [end, error] = std::from_chars(whole.data(), whole.data() + whole.size(), units);
    // Leaves room for units * 100 plus up to 99 cents.
    if (error != std::errc() || end != whole.data() + whole.size() ||
        units > std::numeric_limits<std::int64_t>::max() / 100 - 1) {
        return std::nullopt;
    }
    std::int64_t cents = 0;
    // A missing second decimal counts as zero: "0.5" gives 5, then 50.
    for (std::size_t i = 0; i < 2; ++i) {
        cents = cents * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    }
    const std::int64_t hundredths = units * 100 + cents;
    return Money(negative ? -hundredths : hundredths);
}

}  // namespace velmora
