#pragma once

#include "model/money.h"
#include "model/round.h"
#include "model/side.h"

#include <optional>
#include <string>
#include <vector>

// What a table panel shows, as typed values; its texts are made from them only when a snapshot
// is taken.
namespace velmora {

// A chip total of the feed's pool information: the value as it came (the label shows it so) and
// its amount when it is a number.
struct ChipTotal {
    std::string value;
    std::optional<Money> amount;
    static ChipTotal of(std::string value) {
        std::optional<Money> amount = Money::parse(value);
        return {std::move(value), amount};
    }
    friend bool operator==(const ChipTotal&, const ChipTotal&) = default;
};

// One row of the result list: one round.
struct ResultRow {
    std::string round;  // "rn"
    std::string playerCards;
    std::string bankerCards;
    std::optional<RoundResult> result;
    // The stake of the round's bet in its side's column, from the moment it is placed.
    std::optional<Money> playerStake;
    std::optional<Money> bankerStake;
    std::optional<Money> tieStake;
    std::string betReply;         // the casino's answer to the bet ("投注成功", ...)
    std::optional<Money> profit;  // the settled bet's profit, negative for a loss
    friend bool operator==(const ResultRow&, const ResultRow&) = default;
};

struct TableState {
    std::string title = "Table";
    // The round last opened for betting; both empty before the first.
    std::string roundNumber;
    std::string roundSerial;
    RoundPhase phase = RoundPhase::None;
    std::string phaseText;  // the feed's state as it came, for states the program does not know
    // The countdown last reported; none until the feed tells.
    std::string countdownText;
    std::optional<int> countdown;
    // The live feed was closed or dropped after it had brought data: what the panel shows is no
    // longer live. Cleared when a feed connection is up again.
    bool feedClosed = false;
    std::optional<ChipTotal> bankerChips;  // none until the feed's first pool information
    std::optional<ChipTotal> playerChips;
    std::optional<Side> shownSide;  // the side of the current bet; none shows "无"
    std::string status = "接口状态提示";
    std::vector<ResultRow> rows;
    int visibleRow = -1;
    std::vector<Side> road;  // the shoe's results, oldest first
};

}  // namespace velmora
