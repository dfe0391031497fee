#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// An exact amount of money in hundredths, so that stakes, profits and balances add up without the
// rounding of binary fractions.
namespace velmora {

class Money {
public:
    constexpr Money() = default;
    static constexpr Money fromUnits(std::int64_t units) { return Money(units * 100); }
    static constexpr Money fromHundredths(std::int64_t hundredths) { return Money(hundredths); }

    constexpr std::int64_t hundredths() const { return hundredths_; }
    // The whole units, when the amount has no fraction.
    constexpr std::optional<std::int64_t> wholeUnits() const {
        return hundredths_ % 100 == 0 ? std::optional<std::int64_t>(hundredths_ / 100)
                                      : std::nullopt;
    }

    // As the texts show amounts: no trailing zeros, no point for a whole amount ("142.5", "100",
    // "-86.5", "0.05").
    std::string text() const;
    // A decimal text: an optional "-", digits, and at most two decimals after a point ("4900.50",
    // "-3", "0.5"). Anything else (signs, spaces, exponents, more decimals, overflow): nothing.
    static std::optional<Money> parse(std::string_view text);

    // That share of the amount in percent, cut towards zero to the hundredth (the banker's win is
    // 95 percent of the stake).
    constexpr Money percent(std::int64_t share) const { return Money(hundredths_ * share / 100); }

    constexpr Money operator-() const { return Money(-hundredths_); }
    constexpr Money& operator+=(Money other) {
        hundredths_ += other.hundredths_;
        return *this;
    }
    constexpr Money& operator-=(Money other) {
        hundredths_ -= other.hundredths_;
        return *this;
    }
    friend constexpr Money operator+(Money a, Money b) { return a += b; }
    friend constexpr Money operator-(Money a, Money b) { return a -= b; }
    // Spelt out: <compare> pulls in <concepts>, which Qt's moc cannot read in the headers it scans.
    friend constexpr bool operator==(Money a, Money b) { return a.hundredths_ == b.hundredths_; }
    friend constexpr bool operator!=(Money a, Money b) { return !(a == b); }
    friend constexpr bool operator<(Money a, Money b) { return a.hundredths_ < b.hundredths_; }
    friend constexpr bool operator>(Money a, Money b) { return b < a; }
    friend constexpr bool operator<=(Money a, Money b) { return !(b < a); }
    friend constexpr bool operator>=(Money a, Money b) { return !(a < b); }

private:
    constexpr explicit Money(std::int64_t hundredths) : hundredths_(hundredths) {}
    std::int64_t hundredths_ = 0;
};

}  // namespace velmora
