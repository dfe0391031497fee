#pragma once

#include "tables/table_update.h"

#include <chrono>
#include <functional>

namespace velmora {

class AutoPlay;
struct BettingContext;
struct RoundReport;

// Where the round's steps run. A runner runs its tasks one at a time in the order given; false
// when it takes no more (the program is ending).
struct RoundRunners {
    using Task = std::function<void()>;
    std::function<bool(Task)> play;     // ante and bet, settlement and bet log
    std::function<bool(Task)> reports;  // round reports and statistics
    // A task for the report runner once the wait is over: a timer, the runner goes on meanwhile.
    std::function<bool(std::chrono::milliseconds, Task)> reportsAfter;
};

// The played table's rounds, off the feed's thread. The play runner takes each round in order:
// its ante and bet frame when it opens, its settlement and bet-log line when it ends (so that a
// round is never settled before its own bet went out); the report and, a while later, the
// statistics follow on the report runner, so that a slow service never holds up the next bet. An
// answer that ends play (codes 2, 4, 5) stops it as "停止" does. The play state learns of each
// report due and answered, and of each bet settled, so that a stop can wait for them.
class RoundPlay final : public RoundEvents {
public:
    RoundPlay(BettingContext& context, AutoPlay& autoPlay, RoundRunners runners)
        : context_(context), autoPlay_(autoPlay), runners_(std::move(runners)) {}

    void bettingOpened(const BettingOpened& event) override;
    void roundClosed(const RoundClosed& event) override;

private:
    void report(const RoundReport& settled);

    BettingContext& context_;
    AutoPlay& autoPlay_;
    const RoundRunners runners_;
};

}  // namespace velmora
