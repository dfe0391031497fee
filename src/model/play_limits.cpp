/*
 * Turns typed text into play limits, lays overrides over them, counts settled bets against them
 * and words the limit that was hit. LimitTally does the arithmetic with no lock; SessionLimits
 * wraps it in one mutex and adds a latch, reached_, that records the first limit of the session.
 * Both settlements and asked stakes can set that latch, and only restart clears it. Setting new
 * limits leaves the counts and the latch as they are.
 */
#include "model/play_limits.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace velmora {

// The figures come from the copies inside the hit, so the text stays true to the moment the limit
// was reached even if limits or tally change later.
std::string limitCause(const LimitHit& hit) {
    const std::string profit = " (session profit " + hit.tally.profit.text() + ")";
    switch (hit.kind) {
        case LimitKind::StopLoss:
            return "止损 " + hit.limits.stopLoss.text() + " reached" + profit;
        case LimitKind::TakeProfit:
            return "止盈 " + hit.limits.takeProfit.text() + " reached" + profit;
        case LimitKind::LosingStreak:
            return "连输 " + std::to_string(hit.limits.maxLosingStreak) + " reached" + profit;
        case LimitKind::MaxStake:
            return "最大注额: the service asked for " + hit.asked.text() +
                   ", above the maximum stake " + hit.limits.maxStake.text();
    }
    return {};
}

// An override holding zero still replaces the limit, which switches it off: a stop loss of 500
// with an override of 0 becomes 0. Only an empty override keeps the given value.
PlayLimits withOverrides(PlayLimits limits, const LimitOverrides& overrides) {
    limits.stopLoss = overrides.stopLoss.value_or(limits.stopLoss);
    limits.takeProfit = overrides.takeProfit.value_or(limits.takeProfit);
    limits.maxLosingStreak = overrides.maxLosingStreak.value_or(limits.maxLosingStreak);
    limits.maxStake = overrides.maxStake.value_or(limits.maxStake);
    return limits;
}

std::optional<Money> limitAmount(std::string_view text) {
    // No sign at all: "-0" is no amount a person means either.
    const std::optional<Money> amount = text.starts_with('-') ? std::nullopt : Money::parse(text);
    // The upper bound itself is accepted.
    if (!amount || *amount < Money() || *amount > kLargestLimitAmount) {
        return std::nullopt;
    }
    return amount;
}

// Money::parse alone cannot tell a malformed text from one too big to hold, so the shape is
// checked by hand first: digits, then optionally a point with one or two digits. "2000000000.50"
// gives true, while "5.", ".5" and "1.234" give false whatever their size.
bool limitAmountTooLarge(std::string_view text) {
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (whole.empty() || !digits(whole) || !digits(fraction) ||
        (point != std::string_view::npos && (fraction.empty() || fraction.size() > 2))) {
        return false;
    }
    // Written as an amount: too large when it is beyond what an amount holds, or above the limit.
    const std::optional<Money> amount = Money::parse(text);
    return !amount || *amount > kLargestLimitAmount;
}

std::optional<int> limitCount(std::string_view text) {
    int count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // from_chars stops at the first character that is no digit and still succeeds, so "5x" is
    // caught only by comparing the end. The sign test is needed for "-0", which parses to 0; a
    // number too big for int sets the error.
    if (text.empty() || text.front() == '-' || error != std::errc() ||
        end != text.data() + text.size() || count < 0) {
        return std::nullopt;
    }
    return count;
}

std::string limitsText(const PlayLimits& limits) {
    std::string text;
    const auto add = [&](const char* name, const std::string& value) {
        text += (text.empty() ? "" : "  ") + std::string(name) + " " + value;
    };
    if (limits.stopLoss > Money()) {
        add("止损", limits.stopLoss.text());
    }
    if (limits.takeProfit > Money()) {
        add("止盈", limits.takeProfit.text());
    }
    if (limits.maxLosingStreak > 0) {
        add("连输", std::to_string(limits.maxLosingStreak));
    }
    if (limits.maxStake > Money()) {
        add("最大注额", limits.maxStake.text());
    }
    return text.empty() ? std::string("无") : text;
}

std::optional<LimitHit> LimitTally::settle(SettledAs outcome, Money profit) {
    // Only won and lost bets reach the checks below; for the other two outcomes the profit passed
    // in is ignored.
    switch (outcome) {
        case SettledAs::Won:
            tally_.profit += profit;
            tally_.losingStreak = 0;
            break;
        case SettledAs::Lost:
            tally_.profit += profit;
            ++tally_.losingStreak;
            break;
        case SettledAs::Tie:
        case SettledAs::NoBet:
            return std::nullopt;
    }
    const auto hit = [&](LimitKind kind) { return LimitHit{kind, limits_, tally_, Money()}; };
    // The order decides which limit is named when one bet reaches several. Reaching the figure
    // exactly is enough: with a stop loss of 500, a session at -480 that loses 40 stands at -520
    // and hits. Nothing is remembered here, so a later lost bet hits again; SessionLimits filters
    // the repeats.
    if (limits_.stopLoss > Money() && tally_.profit <= -limits_.stopLoss) {
        return hit(LimitKind::StopLoss);
    }
    if (limits_.takeProfit > Money() && tally_.profit >= limits_.takeProfit) {
        return hit(LimitKind::TakeProfit);
    }
    if (limits_.maxLosingStreak > 0 && tally_.losingStreak >= limits_.maxLosingStreak) {
        return hit(LimitKind::LosingStreak);
    }
    return std::nullopt;
}

std::optional<LimitHit> LimitTally::checkStake(Money asked) const {
    // A stake equal to the maximum passes: with 1000 set, 1000 is allowed and 1001 is not.
    if (limits_.maxStake > Money() && asked > limits_.maxStake) {
        return LimitHit{LimitKind::MaxStake, limits_, tally_, asked};
    }
    return std::nullopt;
}

void SessionLimits::setLimits(const PlayLimits& limits) {
    std::lock_guard lock(mutex_);
    tally_.setLimits(limits);
}

PlayLimits SessionLimits::limits() const {
    std::lock_guard lock(mutex_);
    return tally_.limits();
}

SessionTally SessionLimits::tally() const {
    std::lock_guard lock(mutex_);
    return tally_.tally();
}

// Tally, latch and stored hit are cleared under one lock, so no thread sees a fresh count with an
// old hit. The limits themselves stay.
void SessionLimits::restart() {
    std::lock_guard lock(mutex_);
    tally_.restart();
    reached_ = false;
    hit_.reset();
}

std::optional<LimitHit> SessionLimits::settle(SettledAs outcome, Money profit) {
    std::lock_guard lock(mutex_);
    // The bet is counted before the latch is looked at, so bets settled after play was stopped
    // still enter the session's profit.
    auto hit = tally_.settle(outcome, profit);
    if (!hit || reached_) {
        return std::nullopt;
    }
    reached_ = true;
    hit_ = hit;
    return hit;
}

SessionLimits::StakeVerdict SessionLimits::checkStake(Money asked) {
    std::lock_guard lock(mutex_);
    StakeVerdict verdict;
    // The exchange below runs only when there is a hit, because && stops early; a stake within the
    // maximum therefore never sets the latch.
    verdict.hit = tally_.checkStake(asked);
    // A stake above the maximum is refused even when another limit has already stopped play.
    verdict.first = verdict.hit.has_value() && !std::exchange(reached_, true);
    if (verdict.first) {
        hit_ = verdict.hit;
    }
    return verdict;
}

std::optional<LimitHit> SessionLimits::hit() const {
    std::lock_guard lock(mutex_);
    return hit_;
}

bool SessionLimits::reached() const {
    std::lock_guard lock(mutex_);
    return reached_;
}

}  // namespace velmora
