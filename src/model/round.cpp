/*
 * Turns the feed's texts and the hands' points into the typed phase, countdown and result of a
 * round, and words a result for display. The functions keep no state.
 */
#include "model/round.h"

#include "text/text_util.h"

#include <algorithm>
#include <limits>

namespace velmora {

// The match is exact, including case; an unlisted text becomes Other, while an empty one means no
// state was reported.
RoundPhase roundPhaseOf(std::string_view state) {
    if (state.empty()) {
        return RoundPhase::None;
    }
    if (state == "betting") {
        return RoundPhase::Betting;
    }
    if (state == "dealing") {
        return RoundPhase::Dealing;
    }
    if (state == "waiting") {
        return RoundPhase::Waiting;
    }
    if (state == "initing") {
        return RoundPhase::Initing;
    }
    return RoundPhase::Other;
}

std::optional<int> countdownSeconds(std::string_view countdown) {
    if (countdown.empty()) {
        return std::nullopt;
    }
    // Clamped before the cast, so a number beyond int's range becomes its nearest limit instead of
    // wrapping.
    return static_cast<int>(std::clamp<std::int64_t>(leadingInteger(countdown),
                                                     std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

std::string resultText(const RoundResult& result) {
    const char* outcome = result.winner == Side::Player   ? "点:闲赢"
                          : result.winner == Side::Banker ? "点:庄赢"
                                                          : "点:和局";
    return std::to_string(result.points) + outcome;
}

// Plain comparison of the points: 6 against 7 gives 7 and Banker.
RoundResult resultOf(int playerPoints, int bankerPoints) {
    if (playerPoints > bankerPoints) {
        return {playerPoints, Side::Player};
    }
    if (playerPoints < bankerPoints) {
        return {bankerPoints, Side::Banker};
    }
    return {bankerPoints, Side::Tie};
}

}  // namespace velmora
