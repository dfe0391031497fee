#include "tables/table_update.h"

#include "betting/bet_outcome.h"
#include "betting/bet_placement.h"
#include "betting/betting_context.h"
#include "model/session_state.h"
#include "session/session_accounting.h"
#include "tables/road_map.h"
#include "tables/table_text.h"
#include "text/json_document.h"
#include "text/text_util.h"

#include <boost/json/monotonic_resource.hpp>

#include <array>
#include <atomic>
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

void handleCards(TableSlot& slot, TablePanelView* panel) {
    if (slot.cardsText.empty() || slot.cardsText == kNoCards) {
        return;
    }
    std::array<std::string, 6> cards;
    const auto entries = split(slot.cardsText, ',');
    for (std::size_t i = 0; i < cards.size() && i < entries.size(); ++i) {
        const auto parts = split(entries[i], '.');
        cards[i] = parts.size() == 2 ? cardText(parts[1]) : std::string(entries[i]);
    }
    slot.playerCards = cards[0] + cards[2] + cards[4];
    slot.bankerCards = cards[1] + cards[3] + cards[5];
    const int row = slot.listRow;
    if (panel != nullptr) {
        panel->setCell(row, 1, slot.playerCards);
        panel->setCell(row, 2, slot.bankerCards);
    }
    slot.playerPoints = handPoints(slot.playerCards);
    slot.bankerPoints = handPoints(slot.bankerCards);
    if (slot.playerCards.empty() || slot.bankerCards.empty()) {
        return;
    }
    std::string result;
    if (slot.playerPoints > slot.bankerPoints) {
        result = std::to_string(slot.playerPoints) + "点:闲赢";
        slot.resultLetter = "P";
    } else if (slot.playerPoints < slot.bankerPoints) {
        result = std::to_string(slot.bankerPoints) + "点:庄赢";
        slot.resultLetter = "B";
    } else {
        result = std::to_string(slot.bankerPoints) + "点:和局";
        slot.resultLetter = "T";
    }
    if (panel != nullptr) {
        panel->setCell(row, 3, std::move(result));
    }
}

void openRound(TableSlot& slot, TableBetState& betState, TablePanelView* panel) {
    betState.lastRoundNo = slot.roundNo;
    betState.lastRoundSerial = slot.roundSerial;
    const std::string roundInShoe = textAfterLast(betState.lastRoundNo, "-");
    if (roundInShoe == "0" || roundInShoe == "1") {
        // First round of a new shoe. The history text sent with the ante request goes too: it
        // describes the shoe that just ended.
        if (panel != nullptr) {
            panel->deleteAllRows();
            panel->clearGrid();
        }
        slot.history.clear();
        slot.historyCsv.clear();
        slot.bankerCards.clear();
        slot.playerCards.clear();
    }
    if (panel != nullptr) {
        panel->setText(TablePanelView::Label::Round,
                       "局号：" + slot.roundNo + "-" + slot.roundSerial);
        const int row = panel->appendRow();
        setListRow(slot, row);
        panel->setCell(row, 0, slot.roundNo);
        panel->makeRowVisible(row);
    }
    slot.resultLetter.clear();
}

std::string joinLetters(std::string_view letters) {
    std::string joined;
    for (char c : letters) {
        if (!joined.empty()) {
            joined += ',';
        }
        joined += c;
    }
    return joined;
}

// The round's end (its result is final): history, road map, and for the played table the
// settlement and report of its pending bet. endingSerial is the ending round's "rs" as far as
// known.
void closeRound(BettingContext& context, int table, TableSlot& slot,
                const std::string& endingSerial) {
    SessionState& session = context.session;
    slot.state.clear();
    slot.history += slot.resultLetter;
    slot.historyCsv = joinLetters(replacePairs(slot.history, {{"3", "T"}, {"1", "B"}, {"2", "P"}}));
    drawRoadMap(session, table);
    if (session.running.load() != 1 || session.selectedDesk.load() != table) {
        return;
    }
    // Only a bet placed on this very round is settled. A side still shown after a tie is no bet,
    // and a bet whose own round ended unseen (feed closed, play stopped) has no known result here.
    if (slot.betPending.load() == 1) {
        const std::string betRound = context.pendingBetRound(table);
        slot.betPending.store(0);
        if (betRound.empty() || betRound == endingSerial) {
            settleBet(context, table,
                      replacePairs(slot.resultLetter, {{"P", "闲"}, {"B", "庄"}, {"T", "和"}}));
            reportRoundResult(context, table, endingSerial, slot.resultLetter);
        } else {
            settleBet(context, table, "");
            reportRoundResult(context, table, betRound, "");
        }
        if (context.stop.waitFor(context.delays.afterSettlement)) {
            if (context.refreshStatistics) {
                context.refreshStatistics();
            } else {
                refreshStatistics(context);
            }
        }
    }
    // An accepted bet releases the table (the service picks the next one); code 3 keeps it.
    if (session.betState.load() == 0) {
        session.deskSelected.store(0);
    }
}

}  // namespace

void processTableUpdate(BettingContext& context, int table, std::uint32_t connectionId) {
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
    TablePanelView* panel = slot->controls.view;
    // The state's values live on this worker's stack for the length of the update; a larger
    // state takes further blocks from the heap, released together at the end.
    unsigned char arenaBuffer[kStateArenaBytes];
    boost::json::monotonic_resource arena(arenaBuffer, sizeof arenaBuffer);
    JsonDocument document(&arena);
    document.parse(text);

    slot->cardsText = document.getText("pk");
    handleCards(*slot, panel);

    slot->state = document.getText("st");
    if (slot->state == "betting") {
        slot->roundNo = document.getText("rn");
        slot->roundSerial = document.getText("rs");
        if (slot->roundNo != betState->lastRoundNo) {
            openRound(*slot, *betState, panel);
        }
    } else if (slot->state == "waiting") {
        const std::string serial = document.getText("rs");
        closeRound(context, table, *slot, serial.empty() ? slot->roundSerial : serial);
    }

    slot->countdown = document.getText("cd");
    if (slot->countdown.empty()) {
        return;
    }
    if (panel != nullptr) {
        panel->setText(TablePanelView::Label::Time, "时间：" + slot->countdown);
    }
    if (session.running.load() == 1 && session.selectedDesk.load() == table &&
        session.deskSelected.load() == 1 && leadingInteger(slot->countdown) > 2 &&
        slot->state == "betting" && slot->betPending.load() == 0) {
        slot->state.clear();
        if (context.placeBet) {
            context.placeBet(table, connectionId);
        } else {
            placeBet(context, table, connectionId);
        }
        if (slot->betPending.load() == 1) {
            context.setPendingBetRound(table, slot->roundSerial);
        }
    }
}

}  // namespace velmora
