#pragma once

// The played table's round steps for tests of the table updates: the real settlement, report and
// statistics run at once on the caller's thread (the statistics' wait skipped), and a table's part
// of a frame made from its JSON text as the dispatcher makes it.

#include "betting/betting_context.h"
#include "betting/desk_selection.h"
#include "feed/table_dispatch.h"
#include "session/auto_play.h"
#include "session/play_machine.h"
#include "session/round_play.h"
#include "session/run_clock.h"
#include "tables/table_update.h"
#include "text/json_document.h"

#include <functional>
#include <string_view>
#include <utility>

namespace velmora::testing {

inline TableFeedUpdate feedUpdateOf(std::string_view json) {
    JsonDocument document;
    document.parse(json);
    return document.value() == nullptr ? TableFeedUpdate{} : tableFeedUpdateOf(*document.value());
}

inline RoundRunners inlineRoundRunners() {
    const auto now = [](RoundRunners::Task task) {
        task();
        return true;
    };
    return {now, now, [now](std::chrono::milliseconds, RoundRunners::Task task) {
                return now(std::move(task));
            }};
}

// The round play at once: a closed round is settled, reported and its statistics fetched before
// the table's update returns. An opened round goes to `bet`, which stands in for the ante (the real
// one would wait for the table's lock, which the update holds).
class InlineRoundSteps : public RoundEvents {
public:
    // machine: the play state the context's gate is (the stops of the round's answers run on it).
    InlineRoundSteps(BettingContext& context, PlayMachine& machine)
        : context_(context), machine_(machine) {}

    void bettingOpened(const BettingOpened& event) override {
        if (bet) {
            bet(event);
        }
        context_.play.endAnte(event.table, event.run, std::nullopt);
    }
    void roundClosed(const RoundClosed& event) override { play_.roundClosed(event); }

    std::function<void(const BettingOpened&)> bet;

private:
    BettingContext& context_;
    PlayMachine& machine_;
    RunClock runClock_;
    DeskSelection desks_{context_};
    AutoPlay autoPlay_{context_, machine_, runClock_, desks_, {}};
    RoundPlay play_{context_, autoPlay_, inlineRoundRunners()};
};

}  // namespace velmora::testing
