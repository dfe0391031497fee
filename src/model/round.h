#pragma once

#include "model/side.h"

#include <optional>
#include <string>
#include <string_view>

// One round of a table as the feed reports it, typed: its phase, its countdown, its hands and
// its result.
namespace velmora {

// The feed's round state ("st").
enum class RoundPhase {
    None,     // no state reported
    Initing,  // "initing"
    Betting,  // "betting"
    Dealing,  // "dealing"
    Waiting,  // "waiting": the result is final
    Other,    // any other text
};
RoundPhase roundPhaseOf(std::string_view state);

// The seconds of the feed's countdown ("cd"): none when it is absent; a text that is no number
// counts as 0, as the feed's rules say.
std::optional<int> countdownSeconds(std::string_view countdown);

// The outcome of a round's hands: the winning side and the points of its hand (the banker's on a
// tie).
struct RoundResult {
    int points = 0;
    Side winner = Side::Tie;
    friend bool operator==(const RoundResult&, const RoundResult&) = default;
};

// The result as the result list shows it: "8点:闲赢", "9点:庄赢", "9点:和局".
std::string resultText(const RoundResult& result);

// The outcome of two complete hands' points.
RoundResult resultOf(int playerPoints, int bankerPoints);

// The round a table's updates are about.
struct Round {
    std::string number;  // "rn"
    std::string serial;  // "rs"
    RoundPhase phase = RoundPhase::None;
    std::optional<int> countdown;  // seconds, from the current update only
    std::string playerCards;       // card characters ("0K5")
    std::string bankerCards;
    int playerPoints = 0;
    int bankerPoints = 0;
    std::optional<Side> result;  // once both hands have cards
};

}  // namespace velmora
