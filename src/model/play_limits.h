#pragma once

#include "model/money.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The limits a person sets on a run of automatic play, and how the run's own settled bets are
// counted against them. One place for both front-ends and both bet modes.
namespace velmora {

// Zero leaves that limit out; all are out by default.
struct PlayLimits {
    Money stopLoss;           // play stops once the session has lost this much
    Money takeProfit;         // play stops once the session has won this much
    int maxLosingStreak = 0;  // play stops after this many bets lost in a row
    Money maxStake;           // an ante asking for more is never staked
    bool any() const {
        return stopLoss > Money() || takeProfit > Money() || maxLosingStreak > 0 ||
               maxStake > Money();
    }
    friend bool operator==(const PlayLimits&, const PlayLimits&) = default;
};

// Limits a front-end sets itself (velmora-cli's options), each in place of pz.ini's; those left
// empty are pz.ini's, read at each "开始".
struct LimitOverrides {
    std::optional<Money> stopLoss;
    std::optional<Money> takeProfit;
    std::optional<int> maxLosingStreak;
    std::optional<Money> maxStake;
    friend bool operator==(const LimitOverrides&, const LimitOverrides&) = default;
};

// The limits with the overrides in their place.
PlayLimits withOverrides(PlayLimits limits, const LimitOverrides& overrides);

// The session's own figures: its settled bets from "开始" on.
struct SessionTally {
    Money profit;
    int losingStreak = 0;
    friend bool operator==(const SessionTally&, const SessionTally&) = default;
};

enum class LimitKind { StopLoss, TakeProfit, LosingStreak, MaxStake };

struct LimitHit {
    LimitKind kind = LimitKind::StopLoss;
    PlayLimits limits;
    SessionTally tally;  // when it was reached
    Money asked;         // MaxStake: the stake the service asked for
};

// Why play stopped, for the person and the logs: "止损 500 reached (session profit -520)", "the
// service asked for 5000, above the maximum stake 1000".
std::string limitCause(const LimitHit& hit);
// The limits in force, short: "止损 500  止盈 800  连输 5  最大注额 1000", "无" when none.
std::string limitsText(const PlayLimits& limits);

// The largest amount a limit, or the simulated principal, may be: beyond any session's figures,
// and far inside what the exact sums hold.
inline constexpr Money kLargestLimitAmount = Money::fromUnits(1'000'000'000);

// A limit's value as a person writes it: an amount ("500", "99.5") up to kLargestLimitAmount or a
// count ("5"), zero or more; nothing for anything else (a sign, a fraction of a count, text).
std::optional<Money> limitAmount(std::string_view text);
// Whether the text is written as an amount but is above kLargestLimitAmount, so that a person can
// be told that rather than that it is no amount.
bool limitAmountTooLarge(std::string_view text);
std::optional<int> limitCount(std::string_view text);

// A settled bet as the limits see it.
enum class SettledAs { Won, Lost, Tie, NoBet };

// The counting rules, with no locking: what the session's settlements and stakes come to.
class LimitTally {
public:
    void setLimits(const PlayLimits& limits) { limits_ = limits; }
    const PlayLimits& limits() const { return limits_; }
    const SessionTally& tally() const { return tally_; }
    void restart() { tally_ = {}; }

    // Counts the bet; the limit it reaches, if any. A tie neither breaks nor extends a streak;
    // a bet that was not staked counts for nothing.
    std::optional<LimitHit> settle(SettledAs outcome, Money profit);
    // The limit a stake would break, if any.
    std::optional<LimitHit> checkStake(Money asked) const;

private:
    PlayLimits limits_;
    SessionTally tally_;
};

// The run's tally shared by the threads that settle bets and those that ask for antes. Once a
// limit is reached no further ante is asked for until the next start.
class SessionLimits {
public:
    void setLimits(const PlayLimits& limits);
    PlayLimits limits() const;
    SessionTally tally() const;
    // "开始": the count starts again from nothing.
    void restart();
    // The first limit reached in this session, only once.
    std::optional<LimitHit> settle(SettledAs outcome, Money profit);
    struct StakeVerdict {
        std::optional<LimitHit> hit;  // the stake is above the maximum
        bool first = false;           // and that is the session's first limit reached
    };
    StakeVerdict checkStake(Money asked);
    bool reached() const;
    // The limit that ended this session's play, if one did.
    std::optional<LimitHit> hit() const;

private:
    mutable std::mutex mutex_;
    LimitTally tally_;
    bool reached_ = false;
    std::optional<LimitHit> hit_;
};

}  // namespace velmora
