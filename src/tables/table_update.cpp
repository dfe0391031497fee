#include "tables/table_update.h"

#include "betting/bet_outcome.h"
#include "betting/betting_context.h"
#include "model/session_state.h"
#include "tables/road_map.h"
#include "tables/table_text.h"
#include "text/json_document.h"
#include "text/text_util.h"

#include <boost/json/monotonic_resource.hpp>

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
constexpr std::size_t kStateArenaBytes = 4096;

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

// Whether a round end concerns the pending bet's round. The ending update names its round by
// serial, by number or both; either one that it carries must match. An update that names neither
// is taken to end the round the table last saw.
bool endsBetRound(const BetRound& bet, std::string_view endingSerial, std::string_view endingNumber,
                  std::string_view lastSerial) {
    if (endingSerial.empty() && endingNumber.empty()) {
        return lastSerial == bet.serial;
    }
    return (!endingSerial.empty() && endingSerial == bet.serial) ||
           (!endingNumber.empty() && endingNumber == bet.number);
}

// The round's end (its result is final): history, road map, and for the played table the
// settlement and report of its pending bet. endingSerial and endingNumber are the "rs" and "rn"
// of the ending update, empty when it has none.
void closeRound(BettingContext& context, RoundActions& actions, int table, TableSlot& slot,
                std::string_view endingSerial, std::string_view endingNumber) {
    SessionState& session = context.session;
    slot.round.phase = RoundPhase::None;
    if (slot.round.result) {
        slot.history.push_back(*slot.round.result);
    }
    slot.historyCsv = historyText(slot.history);
    drawRoadMap(session, table);
    if (session.running.load() != 1 || session.selectedDesk.load() != table) {
        return;
    }
    // Only a bet placed on this very round is settled, and only once. A side still shown after a
    // tie is no bet, and a bet whose own round ended unseen (feed closed, play stopped) has no
    // known result here.
    if (slot.betPending.exchange(0) == 1) {
        const std::optional<BetRound> bet = context.takePendingBetRound(table);
        const std::string betSerial =
            bet ? bet->serial
                : std::string(endingSerial.empty() ? std::string_view(slot.round.serial)
                                                   : endingSerial);
        const bool thisRound =
            !bet || endsBetRound(*bet, endingSerial, endingNumber, slot.round.serial);
        const std::optional<Side> result = thisRound ? slot.round.result : std::nullopt;
        if (bet && bet->sent && bet->answer != CasinoAnswer::Taken) {
            // Nothing was staked (or nobody said it was): no win, no loss, no bet-log line.
            refuseUnsettledBet(context, table, *bet);
        } else if (bet && bet->sent) {
            settleBet(context, table, *bet, result);
        }
        // A decision that was not staked on, or none recorded, is only reported. The service
        // booked the ante and expects the round's result, whatever became of the bet.
        reportRoundResult(context, table, betSerial, result);
        if (context.stop.waitFor(context.delays.afterSettlement)) {
            actions.refreshStatistics();
        }
    }
    // An accepted bet releases the table (the service picks the next one); code 3 keeps it.
    if (session.betState.load() == 0) {
        session.deskSelected.store(0);
    }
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

void processTableUpdate(BettingContext& context, RoundActions& actions, int table,
                        std::uint32_t connectionId) {
    SessionState& session = context.session;
    TableSlot* slot = session.slot(table);
    TableBetState* betState = session.betStateOf(table);
    if (slot == nullptr || betState == nullptr) {
        return;
    }
    std::string text;
    if (!slot->inbox.popText(text)) {
        return;
    }
    TableStore* panel = slot->display.store;
    // The state's values live on this worker's stack for the length of the update; a larger
    // state takes further blocks from the heap, released together at the end.
    unsigned char arenaBuffer[kStateArenaBytes];
    boost::json::monotonic_resource arena(arenaBuffer, sizeof arenaBuffer);
    JsonDocument document(&arena);
    document.parse(text);

    handleCards(*slot, document.getText("pk"), panel);

    Round& round = slot->round;
    std::string state = document.getText("st");
    round.phase = roundPhaseOf(state);
    if (panel != nullptr && !state.empty()) {
        panel->setPhase(round.phase, std::move(state));
    }
    if (round.phase == RoundPhase::Betting) {
        round.number = document.getText("rn");
        round.serial = document.getText("rs");
        if (round.number != betState->lastRoundNo) {
            openRound(*slot, *betState, panel);
        }
    } else if (round.phase == RoundPhase::Waiting) {
        closeRound(context, actions, table, *slot, document.getText("rs"), document.getText("rn"));
    }

    std::string countdown = document.getText("cd");
    round.countdown = countdownSeconds(countdown);
    if (!round.countdown) {
        return;
    }
    const int seconds = *round.countdown;
    if (panel != nullptr) {
        panel->setCountdown(std::move(countdown), seconds);
    }
    if (round.phase == RoundPhase::Betting) {
        noteBettingEnd(*slot, seconds);
    }
    if (session.running.load() == 1 && session.selectedDesk.load() == table &&
        session.deskSelected.load() == 1 && seconds > 2 && round.phase == RoundPhase::Betting &&
        slot->betPending.load() == 0) {
        round.phase = RoundPhase::None;
        actions.placeBet(table, connectionId);
    }
}

}  // namespace velmora
