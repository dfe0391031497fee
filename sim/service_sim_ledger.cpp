/*
 * Decides bets from a hash, books them by phone, desk and round, settles them when a result is
 * reported and sums the settlements by service day. recordBet() must come before report() for a
 * round to settle, and totals() reads only the settlements that report() stored.
 */
#include "service_sim_ledger.h"

#include <algorithm>

#include "service_sim_wire.h"

namespace velmora::sim {
namespace {

using std::chrono::days;
using std::chrono::floor;
using std::chrono::hours;

// The service keeps its books in China Standard Time.
std::chrono::sys_days serviceDay(BetLedger::Clock::time_point t) {
    // 16:30 UTC on 31 March becomes 00:30 on 1 April and so counts for April.
    return floor<days>(t + hours(8));
}

}  // namespace

BetLedger::BetLedger(std::uint64_t seed, BetOptions options) : seed_(seed), options_(options) {
    // A step of at least 1 keeps decide() from dividing by zero. maxBet is raised after minBet, so
    // it is compared with the corrected value.
    options_.betStep = std::max<std::int64_t>(1, options_.betStep);
    options_.minBet = std::max<std::int64_t>(1, options_.minBet);
    options_.maxBet = std::max(options_.minBet, options_.maxBet);
    options_.tiePercent = std::clamp(options_.tiePercent, 0, 100);
}

AnteDecision BetLedger::decide(int deskId, const std::string& roundNo) const {
    const std::uint64_t h = mixText(seed_ ^ mix(static_cast<std::uint64_t>(deskId)), roundNo);
    AnteDecision d;
    if (static_cast<int>(h % 100) < options_.tiePercent) {
        d.betType = kTie;
    } else {
        d.betType = (h >> 8) % 2 == 0 ? kBanker : kPlayer;
    }
    // With minBet 100, maxBet 1000 and betStep 250 this is 900 / 250 + 1 = 4 choices: 100, 350,
    // 600 and 850.
    const std::uint64_t steps =
        static_cast<std::uint64_t>((options_.maxBet - options_.minBet) / options_.betStep) + 1;
    d.money = options_.minBet + static_cast<std::int64_t>((h >> 16) % steps) * options_.betStep;
    return d;
}

void BetLedger::recordBet(const std::string& phone, int deskId, const std::string& roundNo,
                          AnteDecision decision) {
    Bet& bet = bets_[BetKey{phone, deskId, roundNo}];
    // A repeated ante replaces the decision until the bet is settled; after that the settled one
    // stands.
    if (!bet.settled) {
        bet.decision = decision;
    }
}

std::optional<AnteDecision> BetLedger::betFor(const std::string& phone, int deskId,
                                              const std::string& roundNo) const {
    const auto it = bets_.find(BetKey{phone, deskId, roundNo});
    if (it == bets_.end()) {
        return std::nullopt;
    }
    return it->second.decision;
}

RoundReport BetLedger::report(RoundReport round, Clock::time_point now) {
    const auto it = bets_.find(BetKey{round.phone, round.deskId, round.roundNo});
    const bool known = round.lotteryResult == kBanker || round.lotteryResult == kPlayer ||
                       round.lotteryResult == kTie;
    // An unknown result leaves the bet open for a later report, and a settled bet is not counted
    // twice.
    if (it != bets_.end() && !it->second.settled && known) {
        Bet& bet = it->second;
        bet.settled = true;
        if (round.lotteryResult != kTie) {
            const std::int64_t stake = bet.decision.money * 100;
            std::int64_t profit = -stake;
            if (bet.decision.betType == round.lotteryResult) {
                // A bet of 200 stakes 20000 cents: a win on kBanker brings 19000, a win on kPlayer
                // 20000.
                profit = round.lotteryResult == kBanker ? bet.decision.money * 95 : stake;
            }
            round.settled = true;
            round.profitCents = profit;
            settlements_.push_back(Settlement{round.phone, now, profit, stake});
        }
    }
    reports_.push_back(round);
    return round;
}

ProfitTotals BetLedger::totals(const std::string& phone, Clock::time_point now) const {
    const auto today = serviceDay(now);
    const std::chrono::year_month_day todayDate{today};
    ProfitTotals t;
    for (const Settlement& s : settlements_) {
        if (s.phone != phone) {
            continue;
        }
        const auto day = serviceDay(s.at);
        const std::chrono::year_month_day date{day};
        t.totalMoneyCents += s.profitCents;
        t.totalWaterCents += s.waterCents;
        // Today's sums can be nested here because the same day implies the same month.
        if (date.year() == todayDate.year() && date.month() == todayDate.month()) {
            t.monthMoneyCents += s.profitCents;
            t.monthWaterCents += s.waterCents;
            if (day == today) {
                t.todayMoneyCents += s.profitCents;
                t.todayWaterCents += s.waterCents;
            }
        }
    }
    return t;
}

}  // namespace velmora::sim
