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

constexpr std::string_view kNoSide = "无";
constexpr std::string_view kPlayer = "闲";
constexpr std::string_view kBanker = "庄";
constexpr std::string_view kTie = "和";

using Label = TablePanelView::Label;

int currentRow(TableSlot& slot) {
    return std::atomic_ref<std::int32_t>(slot.listRow).load();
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

std::string bankerWinText(std::int64_t amount) {
    // In hundredths, so that the text is exact: an integer stake times 0.95 has two decimals.
    const std::int64_t hundredths = amount * 95;
    const std::uint64_t magnitude =
        hundredths < 0 ? 0 - static_cast<std::uint64_t>(hundredths) : hundredths;
    std::string text = hundredths < 0 ? "-" : "";
    text += std::to_string(magnitude / 100);
    const unsigned fraction = static_cast<unsigned>(magnitude % 100);
    if (fraction != 0) {
        text += '.';
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) {
            text += static_cast<char>('0' + fraction % 10);
        }
    }
    return text;
}

bool isBalanceNumber(std::string_view text) {
    if (text.starts_with('-')) {
        text.remove_prefix(1);
    }
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return !whole.empty() && digits(whole) && digits(fraction) &&
           (point == std::string_view::npos || !fraction.empty());
}

void handleBetReply(BettingContext& context, std::string_view text) {
    SessionState& session = context.session;
    JsonDocument document;
    document.parse(text);
    const int table =
        tableWithKey(session, document.getText("gameType") + "-" + document.getText("gameCode"));
    if (table == 0) {
        return;
    }
    const std::string runEor = document.getText("runEor");
    // Only the answer to a bet of ours still in flight counts: anything else on the feed could
    // otherwise mark a bet taken or put any text in place of the balance.
    if (!context.answerBetInFlight(table, runEor)) {
        diag::warn("a bet answer for table {} with no bet of ours in flight was ignored", table);
        return;
    }
    TableSlot& slot = *session.slot(table);
    // A taken bet is remembered as its column text, a refused one by its error code.
    slot.betReply.set(runEor.empty() ? betReplyText(runEor) : runEor);
    const std::string credit = document.getText("credit");
    if (isBalanceNumber(credit)) {
        session.hallBalance.set(credit);
        session.main.setBalance(credit);
    } else {
        diag::warn("the bet answer of table {} carries no balance (\"credit\" {}); kept the last",
                   table, credit.empty() ? "missing" : credit);
    }
    if (!runEor.empty()) {
        diag::warn("the casino refused the bet on table {}: {}", table, runEor);
    }
    if (slot.controls.bound()) {
        slot.controls.view->setCell(currentRow(slot), 6, betReplyText(runEor));
    }
}

void refuseUnsettledBet(BettingContext& context, int table, const BetRound& bet) {
    TableSlot* slot = context.session.slot(table);
    if (slot == nullptr) {
        return;
    }
    const bool unanswered = bet.answer == CasinoAnswer::Awaiting;
    if (slot->controls.bound()) {
        TablePanelView& panel = *slot->controls.view;
        TablePanelView::Batch batch(panel);
        panel.setText(Label::Xn, std::string(kNoSide));
        if (unanswered) {
            panel.setCell(currentRow(*slot), 6, std::string(kUnconfirmedBetCell));
            panel.setText(Label::Status, std::string(kUnconfirmedBetStatus));
        }
    }
    if (unanswered) {
        diag::warn("the bet on table {} round {} was never confirmed by the casino: not settled",
                   table, bet.serial);
    }
    context.session.view.setPendingBet({});
    BetSettledEvent event;
    event.table = table;
    event.name = slot->name;
    event.roundSerial = bet.serial;
    event.side = bet.side;
    event.amount = bet.amount;
    event.outcome = BetSettledEvent::Outcome::Refused;
    event.refusal = bet.runEor;
    context.events.betSettled(event);
}

void handlePoolInfo(SessionState& session, std::string_view text) {
    // Text that is not a JSON object mentions no table: every table's totals become empty.
    boost::system::error_code error;
    const boost::json::value root = boost::json::parse(text, error);
    const boost::json::object* data = nullptr;
    if (!error && root.is_object()) {
        if (const auto* member = root.as_object().if_contains("data")) {
            data = member->if_object();
        }
    }
    for (int table = 1; table <= session.tableCount(); ++table) {
        TableSlot* slot = session.slot(table);
        TableBetState* betState = session.betStateOf(table);
        if (slot == nullptr || betState == nullptr || !slot->controls.bound()) {
            continue;
        }
        std::string totals;
        if (data != nullptr) {
            if (const auto* member = data->if_contains(slot->tableKey)) {
                if (member->is_null()) {
                    continue;
                }
                totals = boost::json::serialize(*member);
            }
        }
        const std::string banker = textBetween(totals, "#引号b1#引号:#引号", "/");
        const std::string player = textBetween(totals, "#引号b2#引号:#引号", "/");
        TablePanelView& panel = *slot->controls.view;
        {
            std::lock_guard lock(betState->uiLock);
            panel.setText(Label::BankerChips, "本桌庄筹码：" + banker);
        }
        {
            std::lock_guard lock(betState->uiLock);
            panel.setText(Label::PlayerChips, "本桌闲筹码：" + player);
        }
    }
}

void settleBet(BettingContext& context, int table, std::string_view result,
               std::string_view roundSerial) {
    TableSlot* slot = context.session.slot(table);
    if (slot == nullptr || !slot->controls.bound()) {
        return;
    }
    TablePanelView& panel = *slot->controls.view;
    const std::string side = panel.text(Label::Xn);
    if (side == kNoSide) {
        return;
    }
    BetSettledEvent settled;
    settled.table = table;
    settled.name = slot->name;
    settled.roundSerial = std::string(roundSerial);
    settled.side = side;
    settled.result = std::string(result);
    settled.amount = slot->betAmount;
    MainView& view = context.session.view;
    if (result == kTie) {
        // The side stays shown, and nothing is won or lost.
        settled.outcome = BetSettledEvent::Outcome::Tie;
        view.setPendingBet({});
        context.events.betSettled(settled);
        return;
    }
    if (result.empty()) {
        // No cards were seen: the outcome is unknown, so the bet is neither won nor lost here.
        panel.setText(Label::Xn, std::string(kNoSide));
        view.setPendingBet({});
        context.events.betSettled(settled);
        return;
    }
    const int row = currentRow(*slot);
    const std::string amount = std::to_string(slot->betAmount);
    std::string profit;
    {
        TablePanelView::Batch batch(panel);
        if (side == kBanker) {
            panel.setCell(row, 5, amount);
        } else if (side == kPlayer) {
            panel.setCell(row, 4, amount);
        }
        panel.setText(Label::Xn, std::string(kNoSide));
        if (slot->betAmount != 0) {
            if (result != side) {
                profit = "-" + amount;
            } else {
                profit = result == kPlayer ? amount : bankerWinText(slot->betAmount);
            }
            panel.setCell(row, 7, profit);
        }
    }
    view.setPendingBet({});
    if (slot->betAmount == 0) {
        return;
    }
    settled.profit = profit;
    settled.outcome =
        result == side ? BetSettledEvent::Outcome::Won : BetSettledEvent::Outcome::Lost;
    const std::string line = result == side ? slot->name + "中奖----------盈利为:" + profit
                                            : slot->name + "未中奖----------亏损为:" + amount;
    const bool written = appendLogLine(line, context.betLogPath(), context.files);
    if (!written) {
        // The record itself is kept here, so that it can be put back by hand.
        diag::error("bet log: the line of table {} round {} could not be written: {}", table,
                    roundSerial, line);
    }
    context.noteBetLogWrite(written);
    context.events.betSettled(settled);
}

void reportRoundResult(BettingContext& context, int table) {
    if (const TableSlot* slot = context.session.slot(table)) {
        reportRoundResult(context, table, slot->roundSerial, slot->resultLetter);
    }
}

void reportRoundResult(BettingContext& context, int table, std::string_view roundSerial,
                       std::string_view resultLetter) {
    TableSlot* slot = context.session.slot(table);
    if (slot == nullptr) {
        return;
    }
    const ServiceReply reply = readServiceReply(context.callService(
        userLotteryPath(context.session.main.account(), table, roundSerial, resultLetter)));
    if (!reply.hasCode) {
        diag::warn("round report of table {} round {}: no answer from the service", table,
                   roundSerial);
    }
    slot->ticket.replyCode = reply.code;
    slot->ticket.replyMsg = reply.msg;
    if (slot->controls.bound()) {
        slot->controls.view->setText(Label::Status, "用户开奖接口" + reply.msg);
    }
    context.events.roundReported(RoundReportedEvent{
        table, std::string(roundSerial), std::string(resultLetter), reply.code, reply.msg});
}

}  // namespace velmora
