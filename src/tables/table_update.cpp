#include "tables/table_update.h"

#include "model/play_gate.h"
#include "model/session_state.h"
#include "platform/diagnostic_log.h"
#include "tables/road_map.h"
#include "tables/table_text.h"
#include "text/plain_number.h"
#include "text/text_util.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {
namespace {

constexpr std::string_view kNoCards = ",,,,,";

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// The feed's bet replies read the current row from the network thread.
void setListRow(TableSlot& slot, int row) {
    std::atomic_ref<std::int32_t>(slot.listRow).store(row);
}

void handleCards(TableSlot& slot, std::string_view cardsText, TableStore* panel) {
    if (cardsText.empty() || cardsText == kNoCards) {
        return;
    }
    std::array<std::string, 6> cards;
    const auto entries = split(cardsText, ',');
    for (std::size_t i = 0; i < cards.size() && i < entries.size(); ++i) {
        const auto parts = split(entries[i], '.');
        cards[i] = parts.size() == 2 ? cardText(parts[1]) : std::string(entries[i]);
    }
    Round& round = slot.round;
    round.playerCards = cards[0] + cards[2] + cards[4];
    round.bankerCards = cards[1] + cards[3] + cards[5];
    round.playerPoints = handPoints(round.playerCards);
    round.bankerPoints = handPoints(round.bankerCards);
    std::optional<RoundResult> result;
    if (!round.playerCards.empty() && !round.bankerCards.empty()) {
        result = resultOf(round.playerPoints, round.bankerPoints);
        round.result = result->winner;
    }
    if (panel != nullptr) {
        // The hands and their result appear together.
        panel->setCards(slot.listRow, round.playerCards, round.bankerCards, result);
    }
}

void openRound(TableSlot& slot, TableBetState& betState, TableStore* panel) {
    slot.bettingRounds.fetch_add(1);
    betState.lastRoundNo = slot.round.number;
    betState.lastRoundSerial = slot.round.serial;
    const std::string roundInShoe = textAfterLast(betState.lastRoundNo, "-");
    const bool newShoe = roundInShoe == "0" || roundInShoe == "1";
    if (newShoe) {
        // First round of a new shoe. The history text sent with the ante request stays: it is
        // rebuilt from the new shoe's history at the next round end.
        slot.history.clear();
        slot.round.bankerCards.clear();
        slot.round.playerCards.clear();
    }
    if (panel != nullptr) {
        // The new row appears with its round number, never empty.
        setListRow(slot, panel->openRound(slot.round.number, slot.round.serial, newShoe));
    }
    slot.round.result.reset();
}

// A played round whose serial is no plain number gets no ante and no bet: the ante request and the
// bet frame would name another round, or none. Said once per round, and only when it is played.
void refuseRoundSerial(PlayGate& play, int table, TableSlot& slot, TableBetState& betState,
                       TableStore* panel) {
    if (betState.badSerialRoundNo == slot.round.number) {
        return;
    }
    const PlayState state = play.state();
    if (state.phase != PlayPhase::Running || state.desk != table) {
        return;
    }
    betState.badSerialRoundNo = slot.round.number;
    if (panel != nullptr) {
        panel->setStatus("投注失败：局号无效");
    }
    diag::warn("no bet on table {} round {}: its round serial \"{}\" is no plain number", table,
               slot.round.number, slot.round.serial);
}

std::string historyText(const std::vector<Side>& history) {
    std::string joined;
    for (Side side : history) {
        if (!joined.empty()) {
            joined += ',';
        }
        joined += sideLetter(side);
    }
    return joined;
}

// The round's end (its result is final): history and road map, and for the played table the
// settlement of its pending bet, handed on. endingSerial and endingNumber are the "rs" and "rn"
// of the ending update, empty when it has none.
void closeRound(SessionState& session, PlayGate& play, RoundEvents& events, int table,
                TableSlot& slot, const std::string& endingSerial, const std::string& endingNumber) {
    slot.round.phase = RoundPhase::None;
    // Once the shoe has a result, the text holds this shoe's results and grows by one; before,
    // it may still hold the last shoe's, and is made anew.
    const bool textIsThisShoes = !slot.history.empty();
    if (slot.round.result) {
        slot.history.push_back(*slot.round.result);
    }
    if (textIsThisShoes && slot.round.result) {
        slot.historyCsv += ',';
        slot.historyCsv += sideLetter(*slot.round.result);
    } else {
        slot.historyCsv = historyText(slot.history);
    }
    drawRoadMap(session, table);
    // A bet in flight is settled by its own table's round, whatever table is played by then and
    // also while play stops, once.
    if (play.closeBetRound(table)) {
        // The table places no bet until the settlement is reported; whoever settles it ends that.
        slot.settling.store(true);
        events.roundClosed(
            RoundClosed{table, endingSerial, endingNumber, slot.round.serial, slot.round.result});
        return;
    }
    // An accepted ante releases the played table at its round's end (the service picks the next
    // one); code 3 keeps it.
    play.roundDoneOnDesk(table);
}

// The betting of the current round ends when its countdown runs out. An update may have waited in
// the inbox behind a slow one, so it can only tell that the end is no later than its countdown
// says: the earliest end any update of the round gave stands.
void noteBettingEnd(TableSlot& slot, int countdown) {
    const std::int64_t seconds = std::clamp<std::int64_t>(countdown, 0, 3600);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    if (slot.bettingRound != slot.round.number) {
        slot.bettingRound = slot.round.number;
        slot.bettingEnds = end;
    } else {
        slot.bettingEnds = std::min(slot.bettingEnds, end);
    }
}

}  // namespace

void processTableUpdate(SessionState& session, PlayGate& play, RoundEvents& events, int table,
                        const TableFeedUpdate& update, std::uint32_t connectionId) {
    TableSlot* slot = session.slot(table);
    TableBetState* betState = session.betStateOf(table);
    if (slot == nullptr || betState == nullptr) {
        return;
    }
    TableStore* panel = slot->display.store;

    handleCards(*slot, update.cards, panel);

    Round& round = slot->round;
    round.phase = roundPhaseOf(update.state);
    if (panel != nullptr && !update.state.empty()) {
        panel->setPhase(round.phase, update.state);
    }
    if (round.phase == RoundPhase::Betting) {
        round.number = update.roundNumber;
        round.serial = update.roundSerial;
        if (round.number != betState->lastRoundNo) {
            openRound(*slot, *betState, panel);
        }
    } else if (round.phase == RoundPhase::Waiting) {
        closeRound(session, play, events, table, *slot, update.roundSerial, update.roundNumber);
    }
    if (!update.state.empty()) {
        // An update without a state (a countdown alone) leaves the round where it was.
        slot->bettingOpen = round.phase == RoundPhase::Betting;
    }

    round.countdown = countdownSeconds(update.countdown);
    if (!round.countdown) {
        return;
    }
    const int seconds = *round.countdown;
    if (panel != nullptr) {
        panel->setCountdown(update.countdown, seconds);
    }
    if (round.phase == RoundPhase::Betting) {
        noteBettingEnd(*slot, seconds);
    }
    // One ante at a time, none while a bet is in flight on any table or the table's last round is
    // still being reported; the play state says whether play runs on this table.
    if (seconds > 2 && round.phase == RoundPhase::Betting && !slot->settling.load()) {
        if (!plainNumber(round.serial)) {
            refuseRoundSerial(play, table, *slot, *betState, panel);
        } else if (const std::uint64_t run = play.beginAnte(table); run != 0) {
            round.phase = RoundPhase::None;
            events.bettingOpened(BettingOpened{table, round.serial, round.number, slot->historyCsv,
                                               slot->bettingEnds, connectionId, run});
        }
    }
}

}  // namespace velmora
