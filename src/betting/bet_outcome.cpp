/*
 * Follows a bet from the casino's answer to the end of its round and passes each step to the
 * table's display, the log and the front-ends' events. handleBetReply() matches a feed answer to
 * the bet in flight; at the round's end a taken bet belongs in settleBet() and a refused or
 * unanswered one in refuseUnsettledBet(). handlePoolInfo() and reportRoundResult() work on tables
 * and rounds without needing a bet. With no display bound, settleBet() does nothing, while the
 * answer, refusal and report functions still send their events.
 */
#include "betting/bet_outcome.h"

#include "betting/bet_log.h"
#include "betting/betting_context.h"
#include "model/session_state.h"
#include "platform/diagnostic_log.h"
#include "service/betting_requests.h"
#include "service/service_client.h"
#include "text/json_document.h"
#include "text/text_util.h"

#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace velmora {
namespace {

int currentRow(TableSlot& slot) {
    // Reads a plain integer atomically; code that changes it at the same time must also go through
    // atomic_ref, or the accesses race.
    return std::atomic_ref<std::int32_t>(slot.listRow).load();
}

// The row of the bet's own round; the table's current row for a bet recorded without one.
int betRow(TableSlot& slot, const PendingBet& bet) {
    return bet.row ? *bet.row : currentRow(slot);
}

// Table number of the first table with that feed key; 0 for none.
int tableWithKey(const SessionState& session, std::string_view key) {
    for (int table = 1; table <= session.tableCount(); ++table) {
        const TableSlot* slot = session.slot(table);
        if (slot != nullptr && slot->tableKey == key) {
            return table;
        }
    }
    return 0;
}

}  // namespace

std::string betReplyText(std::string_view runEor) {
    // An empty code means the bet was taken. Codes not listed below end in the general failure
    // text, so a new code needs no change here to be shown as a refusal.
    if (runEor.empty()) {
        return "投注成功";
    }
    if (runEor == "NOT_ENOUGH_BALANCE") {
        return "余额不足";
    }
    if (runEor == "BET_FAILED" || runEor == "SERVER_BUSY") {
        return "重新下注";
    }
    if (runEor == "MEM_UNDER_BET") {
        return "少于限额";
    }
    return "下注失败";
}

void handleBetReply(BettingContext& context, std::string_view text) {
    SessionState& session = context.session;
    JsonDocument document;
    document.parse(text);
    // The feed names a table in two parts, joined here to the slot's key form: type "A" and code
    // "1" look for "A-1".
    const int table =
        tableWithKey(session, document.getText("gameType") + "-" + document.getText("gameCode"));
    if (table == 0) {
        return;
    }
    const std::string runEor = document.getText("runEor");
    // Only the answer to a bet of ours still in flight counts: anything else on the feed could
    // otherwise mark a bet taken or put any text in place of the balance.
    const std::optional<PendingBet> answered = context.play.answerBet(table, runEor);
    if (!answered) {
        diag::warn("a bet answer for table {} with no bet of ours in flight was ignored", table);
        return;
    }
    TableSlot& slot = *session.slot(table);
    // Round, side and amount come from the recorded bet; the message itself supplies only the
    // error code.
    BetAnsweredEvent event;
    event.table = table;
    event.name = slot.name;
    event.roundSerial = answered->roundSerial;
    event.side = answered->side;
    event.amount = answered->amount;
    event.taken = runEor.empty();
    event.refusal = runEor;
    event.roundNumber = answered->roundNumber;
    // Sent before the balance and the row are updated, so a listener must not count on finding the
    // new values there.
    context.events.betAnswered(event);
    // A taken bet is remembered as its column text, a refused one by its error code.
    slot.betReply.set(runEor.empty() ? betReplyText(runEor) : runEor);
    const std::string credit = document.getText("credit");
    // The hall balance follows only when the main state accepts the text, so an answer without a
    // usable balance leaves both as they were.
    if (session.main.setBalance(credit)) {
        session.hallBalance.set(credit);
    } else {
        diag::warn("the bet answer of table {} carries no balance (\"credit\" {}); kept the last",
                   table, credit.empty() ? "missing" : credit);
    }
    if (!runEor.empty()) {
        diag::warn("the casino refused the bet on table {}: {}", table, runEor);
    }
    if (slot.display.bound()) {
        // The batch lives to the end of this block, so the reply text and the cleared stake both
        // fall within it.
        TableStore::Batch batch(*slot.display.store);
        slot.display.store->setBetReply(currentRow(slot), betReplyText(runEor));
        if (!runEor.empty()) {
            slot.display.store->clearRowStake(currentRow(slot));  // nothing was staked
        }
    }
}

void refuseUnsettledBet(BettingContext& context, int table, const PendingBet& bet) {
    TableSlot* slot = context.session.slot(table);
    if (slot == nullptr) {
        return;
    }
    // Any answer other than Awaiting is treated as a refusal below, so a caller must not pass a
    // bet that the casino took.
    const bool unanswered = bet.answer == CasinoAnswer::Awaiting;
    if (slot->display.bound()) {
        TableStore& panel = *slot->display.store;
        TableStore::Batch batch(panel);
        // Cleared in both cases. A refused bet needs nothing more here, because handleBetReply()
        // has already written its reply text and cleared its stake.
        panel.setShownSide(std::nullopt);
        if (unanswered) {
            // Whether anything was staked is not known: no stake is shown as if it were.
            panel.setBetReply(betRow(*slot, bet), std::string(kUnconfirmedBetCell));
            panel.clearRowStake(betRow(*slot, bet));
            panel.setStatus(std::string(kUnconfirmedBetStatus));
        }
    }
    if (unanswered) {
        diag::warn("the bet on table {} round {} was never confirmed by the casino: not settled",
                   table, bet.roundSerial);
    }
    BetSettledEvent event;
    event.table = table;
    event.name = slot->name;
    event.roundSerial = bet.roundSerial;
    event.side = bet.side;
    event.amount = bet.amount;
    event.outcome =
        unanswered ? BetSettledEvent::Outcome::Unanswered : BetSettledEvent::Outcome::Refused;
    event.refusal = bet.runEor;
    context.events.betSettled(event);
}

void handlePoolInfo(SessionState& session, std::string_view text) {
    // Text that is not a JSON object mentions no table: every table's totals become empty.
    boost::system::error_code error;
    // This overload reports malformed text through error instead of throwing, so bad input leaves
    // data null and the loop still runs.
    const boost::json::value root = boost::json::parse(text, error);
    const boost::json::object* data = nullptr;
    if (!error && root.is_object()) {
        if (const auto* member = root.as_object().if_contains("data")) {
            // Gives null when "data" is not an object, which then counts as a message that
            // mentions no table.
            data = member->if_object();
        }
    }
    for (int table = 1; table <= session.tableCount(); ++table) {
        TableSlot* slot = session.slot(table);
        TableBetState* betState = session.betStateOf(table);
        if (slot == nullptr || betState == nullptr || !slot->display.bound()) {
            continue;
        }
        std::string totals;
        if (data != nullptr) {
            if (const auto* member = data->if_contains(slot->tableKey)) {
                // A null member leaves the labels alone, whereas a missing one falls through with
                // empty totals and overwrites them.
                if (member->is_null()) {
                    continue;
                }
                // Turned back into text because the totals are cut out by a text search.
                // serialize() writes no blanks around the colon, which the search patterns depend
                // on.
                totals = boost::json::serialize(*member);
            }
        }
        std::string banker = textBetween(totals, "#引号b1#引号:#引号", "/");
        std::string player = textBetween(totals, "#引号b2#引号:#引号", "/");
        // Taken only once both texts are ready, so the lock covers just the write to the store.
        std::lock_guard lock(betState->uiLock);
        slot->display.store->setChips(ChipTotal::of(banker), ChipTotal::of(player));
    }
}

void settleBet(BettingContext& context, int table, const PendingBet& bet,
               std::optional<Side> result) {
    TableSlot* slot = context.session.slot(table);
    if (slot == nullptr || !slot->display.bound()) {
        return;
    }
    TableStore& panel = *slot->display.store;
    const Money stake = bet.amount;
    BetSettledEvent settled;
    settled.table = table;
    settled.name = slot->name;
    settled.roundSerial = bet.roundSerial;
    settled.side = bet.side;
    settled.result = result;
    settled.amount = stake;
    settled.simulated = bet.simulated;
    MainState& main = context.session.main;
    // An empty result does not compare equal to Tie, so an unknown outcome passes on to the next
    // check.
    if (result == Side::Tie) {
        // The side stays shown, and nothing is won or lost.
        settled.outcome = BetSettledEvent::Outcome::Tie;
        context.events.betSettled(settled);
        return;
    }
    // The event's outcome is left at its default here, and no row is settled and no log line
    // written.
    if (!result) {
        // No cards were seen: the outcome is unknown, so the bet is neither won nor lost here.
        panel.setShownSide(std::nullopt);
        context.events.betSettled(settled);
        return;
    }
    // Missing and tie results have returned above, so the dereference is valid and the result is
    // banker or player.
    const bool won = *result == bet.side;
    std::optional<Money> profit;
    // A stake of 200 gives 190 for a banker win, 200 for a player win and -200 for a loss. A zero
    // stake leaves profit empty, which is different from a profit of zero.
    if (bet.amount != Money()) {
        // A banker win pays 95 percent of the stake; a bet on the tie never wins here.
        profit = !won ? -stake : bet.side == Side::Banker ? stake.percent(95) : stake;
    }
    {
        // The block ends the batch before the log is written and the event goes out.
        TableStore::Batch batch(panel);
        // Uses the row stored with the bet, since the table's current row may already belong to a
        // later round.
        panel.settleRow(betRow(*slot, bet), bet.side, stake, profit);
        panel.setShownSide(std::nullopt);
    }
    // A bet with no stake ends here: its row is settled and its side cleared, but neither a log
    // line nor an event follows.
    if (!profit) {
        return;
    }
    settled.profit = profit;
    settled.outcome = won ? BetSettledEvent::Outcome::Won : BetSettledEvent::Outcome::Lost;
    // The balance is moved first and read afterwards, so the event carries the amount after this
    // bet. For a bet that is not simulated, no balance is touched here.
    if (bet.simulated) {
        main.moveSimulatedBalance(*profit);
        settled.simulatedBalance = main.serviceAccount().balance;
    }
    // A win logs the profit and a loss logs the stake as a positive amount: losing 200 is written
    // as 200, not -200.
    const std::string line = won ? slot->name + "中奖----------盈利为:" + profit->text()
                                 : slot->name + "未中奖----------亏损为:" + stake.text();
    context.writeBetLog(line, table, bet.roundSerial);
    context.events.betSettled(settled);
}

void reportRoundResult(BettingContext& context, int table, std::string_view roundSerial,
                       std::optional<Side> result) {
    TableSlot* slot = context.session.slot(table);
    if (slot == nullptr) {
        return;
    }
    // An unknown result becomes an empty string, both in the request and in the event.
    const std::string resultLetter = result ? std::string(1, sideLetter(*result)) : std::string();
    const ServiceReply reply = readServiceReply(context.callService(
        userLotteryPath(context.session.main.serviceAccount(), table, roundSerial, resultLetter)));
    // A missing answer is only logged. The code and message of the reply are still stored, shown
    // and sent on, so the event goes out for failed reports too.
    if (!reply.hasCode) {
        diag::warn("round report of table {} round {}: no answer from the service", table,
                   roundSerial);
    }
    slot->ticket.replyCode.store(reply.code);
    slot->ticket.replyMsg.set(reply.msg);
    if (slot->display.bound()) {
        slot->display.store->setStatus("用户开奖接口" + reply.msg);
    }
    context.events.roundReported(
        RoundReportedEvent{table, std::string(roundSerial), resultLetter, reply.code, reply.msg});
}

}  // namespace velmora
