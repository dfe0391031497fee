#include "betting/bet_placement.h"

#include "betting/betting_context.h"
#include "betting/feed_bet.h"
#include "model/session_state.h"
#include "platform/diagnostic_log.h"
#include "platform/url_opener.h"
#include "service/betting_requests.h"
#include "service/service_client.h"
#include "text/text_util.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>
#include <string>

namespace velmora {
namespace {

using Label = TablePanelView::Label;

using SteadyClock = std::chrono::steady_clock;

struct AnteAnswer {
    std::string text;      // empty when none came
    bool tooLate = false;  // the round's betting ended first
};

// Up to kAnteAttempts requests while the answer is empty, waiting between them, until the round's
// betting ends; empty when none answered or the program is stopping.
AnteAnswer requestAnte(BettingContext& context, const std::string& path,
                       SteadyClock::time_point bettingEnds) {
    const auto late = [&] { return SteadyClock::now() >= bettingEnds; };
    for (int attempt = 1; attempt <= kAnteAttempts && !late(); ++attempt) {
        std::string text = context.callService(path, bettingEnds);
        if (!text.empty()) {
            return {std::move(text), false};
        }
        if (attempt == kAnteAttempts) {
            break;
        }
        auto wait = context.delays.anteRetry;
        if (bettingEnds != SteadyClock::time_point::max()) {
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(bettingEnds -
                                                                               SteadyClock::now()));
        }
        if (!context.stop.waitFor(std::max(wait, std::chrono::milliseconds(0)))) {
            break;
        }
    }
    return {{}, late()};
}

std::string sideOfBetType(std::string_view betType) {
    if (betType == "2") {
        return "闲";
    }
    if (betType == "1") {
        return "庄";
    }
    if (betType == "3") {
        return "和";
    }
    return {};
}

bool isSide(std::string_view text) {
    return text == "闲" || text == "庄" || text == "和";
}

void acceptBet(BettingContext& context, int table, TableSlot& slot, TablePanelView& panel,
               const ServiceReply& reply, std::uint32_t connectionId) {
    SessionState& session = context.session;
    session.betState.store(bet_state::kAccepted);
    slot.ticket.replyMsg = reply.msg;
    slot.betPending.store(1);
    panel.setText(Label::Status, "下注接口" + slot.ticket.replyMsg + "0");
    const std::string side = sideOfBetType(reply.document.getJsonText("data.betType"));
    if (!side.empty()) {
        panel.setText(Label::Xn, side);
    }
    slot.ticket.betMoney = reply.document.getJsonText("data.money");
    slot.betAmount = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(leadingInteger(slot.ticket.betMoney), INT32_MIN, INT32_MAX));
    const std::string shownSide = panel.text(Label::Xn);
    if (!isSide(shownSide)) {
        return;
    }
    std::string roundSerial;
    if (TableBetState* betState = session.betStateOf(table)) {
        // Waits while the chip labels are being written.
        std::lock_guard wait(betState->uiLock);
        roundSerial = betState->lastRoundSerial;
    }
    sendFeedBet(context, table, shownSide, std::to_string(slot.betAmount), connectionId);
    if (slot.betAmount <= 0) {
        return;  // nothing was sent
    }
    session.view.setPendingBet(PendingBet{table, roundSerial, shownSide, slot.betAmount});
    context.events.betPlaced(
        BetPlacedEvent{table, slot.name, std::move(roundSerial), shownSide, slot.betAmount});
}

// Codes 2, 3, 4 and 5: no bet this time. The status shows the last accepted answer's message.
void refuseBet(SessionState& session, TableSlot& slot, TablePanelView& panel, int code,
               int newBetState) {
    slot.betPending.store(0);
    panel.setText(Label::Status, "下注接口" + slot.ticket.replyMsg + std::to_string(code));
    panel.setText(Label::Xn, "无");
    session.betState.store(newBetState);
}

}  // namespace

AnteResult placeBet(BettingContext& context, int table, std::uint32_t connectionId) {
    SessionState& session = context.session;
    TableSlot* slot = session.slot(table);
    if (slot == nullptr || !slot->controls.bound()) {
        return AnteResult::NoAnswer;
    }
    TablePanelView& panel = *slot->controls.view;
    const AnteAnswer answer = requestAnte(
        context, antePath(accountFields(session.view), table, slot->roundSerial, slot->historyCsv),
        slot->bettingEnds);
    if (answer.tooLate) {
        panel.setText(Label::Status, std::string(kAnteTooLateStatus));
        diag::warn(
            "no bet on table {} round {}: the service did not answer before its betting "
            "ended",
            table, slot->roundSerial);
        return AnteResult::TooLate;
    }
    const ServiceReply reply = readServiceReply(answer.text);
    if (!reply.hasCode) {
        // Nothing usable came back: no bet this time; the next betting update asks again.
        panel.setText(Label::Status, std::string(kAnteFailedStatus));
        return AnteResult::NoAnswer;
    }
    slot->ticket.replyCode = reply.code;
    switch (reply.code) {
        case 0:
            acceptBet(context, table, *slot, panel, reply, connectionId);
            return AnteResult::Accepted;
        case 5:
            session.running.store(0);
            refuseBet(session, *slot, panel, 5, bet_state::kStopped5);
            context.events.play(PlayEvent{false, PlayCause::Service, reply.msg});
            return AnteResult::PlayEnded;
        case 4:
        case 2:
            session.running.store(0);
            refuseBet(session, *slot, panel, reply.code,
                      reply.code == 4 ? bet_state::kStopped4 : bet_state::kStopped2);
            return AnteResult::StopPlay;
        case 3:
            refuseBet(session, *slot, panel, 3, bet_state::kKeepTable);
            return AnteResult::KeepTable;
        case kVersionGateCode: {
            const VersionGate gate = versionGate(reply);
            context.show(UserMessage{UserMessage::Kind::MessageBox,
                                     gate.dialog.caption,
                                     gate.dialog.text,
                                     UserMessage::Icon::Information,
                                     {gate.dialog.button}});
            if (!gate.openUrl.empty()) {
                openWebAddress(context.urlOpener, gate.openUrl);
            }
            return AnteResult::VersionGate;
        }
        default:
            return AnteResult::Other;
    }
}

}  // namespace velmora
