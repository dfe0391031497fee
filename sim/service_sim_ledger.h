#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace velmora::sim {

// Sides and results as the service numbers them.
inline constexpr int kBanker = 1;
inline constexpr int kPlayer = 2;
inline constexpr int kTie = 3;

struct AnteDecision {
    int betType = 0;         // kBanker, kPlayer or kTie
    std::int64_t money = 0;  // whole units
    bool operator==(const AnteDecision&) const = default;
};

struct BetOptions {
    std::int64_t minBet = 10;
    std::int64_t maxBet = 100;
    std::int64_t betStep = 10;
    int tiePercent = 5;  // share of decisions that back the tie
};

// One round reported through "/bet/userLottery", with what it settled.
struct RoundReport {
    std::string phone;
    std::string userId;
    std::string accountMoney;
    int deskId = 0;
    std::string roundNo;
    int lotteryResult = 0;  // kBanker, kPlayer, kTie; 0 when the report named none
    bool settled = false;   // a bet of that round was settled by this report
    std::int64_t profitCents = 0;
};

// Totals in hundredths of a unit, so that a banker win (0.95) stays exact.
struct ProfitTotals {
    std::int64_t todayMoneyCents = 0;
    std::int64_t monthMoneyCents = 0;
    std::int64_t totalMoneyCents = 0;
    std::int64_t todayWaterCents = 0;
    std::int64_t monthWaterCents = 0;
    std::int64_t totalWaterCents = 0;
    bool operator==(const ProfitTotals&) const = default;
};

// The betting side of the service: decides each round's bet, remembers it per account, table and
// round, and settles it when the round's result is reported. A player win pays 1:1, a banker win
// 0.95; a tie result settles nothing (the stake is returned); a losing bet loses its stake.
// Turnover ("water") is the stake of every settled bet. "Today" and "this month" are counted in
// the service's time zone, UTC+8. Not thread-safe; the simulator serialises access.
class BetLedger {
public:
    using Clock = std::chrono::system_clock;

    BetLedger(std::uint64_t seed, BetOptions options);

    // The decision for a table's round depends only on the seed, the table and the round, so a
    // repeated request for the same round gets the same answer.
    AnteDecision decide(int deskId, const std::string& roundNo) const;

    void recordBet(const std::string& phone, int deskId, const std::string& roundNo,
                   AnteDecision decision);
    std::optional<AnteDecision> betFor(const std::string& phone, int deskId,
                                       const std::string& roundNo) const;

    // Records the report and settles the round's bet the first time its result is reported.
    RoundReport report(RoundReport round, Clock::time_point now);

    ProfitTotals totals(const std::string& phone, Clock::time_point now) const;
    const std::vector<RoundReport>& reports() const { return reports_; }

private:
    using BetKey = std::tuple<std::string, int, std::string>;
    struct Bet {
        AnteDecision decision;
        bool settled = false;
    };
    struct Settlement {
        std::string phone;
        Clock::time_point at;
        std::int64_t profitCents = 0;
        std::int64_t waterCents = 0;
    };

    std::uint64_t seed_;
    BetOptions options_;
    std::map<BetKey, Bet> bets_;
    std::vector<Settlement> settlements_;
    std::vector<RoundReport> reports_;
};

}  // namespace velmora::sim
