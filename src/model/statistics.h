#pragma once

#include "model/money.h"

#include <optional>
#include <string>

namespace velmora {

// One figure of the service's statistics: the text as the service sent it, which the window
// shows, and its amount when that text is one.
struct Figure {
    std::string text;
    std::optional<Money> amount;

    static Figure of(std::string text) {
        Figure figure;
        figure.amount = Money::parse(text);
        figure.text = std::move(text);
        return figure;
    }
    friend bool operator==(const Figure&, const Figure&) = default;
};

struct Statistics {
    Figure todayProfit;    // "Label_今日盈亏"
    Figure monthProfit;    // "Label_本月盈亏"
    Figure totalProfit;    // "Label_累计盈亏"
    Figure todayTurnover;  // "Label_今日流水"
    Figure monthTurnover;  // "Label_本月流水"
    Figure totalTurnover;  // "Label_累计流水"
    Figure maxProfit;      // "Label_最大盈利": the highest of today's profits seen
    friend bool operator==(const Statistics&, const Statistics&) = default;
};

}  // namespace velmora
