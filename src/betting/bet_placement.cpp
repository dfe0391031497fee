#include "betting/bet_placement.h"

#include "betting/betting_context.h"
#include "betting/feed_bet.h"
#include "model/session_state.h"
#include "platform/diagnostic_log.h"
#include "service/betting_requests.h"
#include "service/service_client.h"
#include "service/version_gate.h"
#include "text/json_document.h"

#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

namespace velmora {
namespace {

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

// The stake an accepted ante asks for: "data.money" as a whole JSON number from 1 to the largest
// amount a bet carries. A fraction, an exponent, a text, a negative, zero, an overflow or no value
// is no decision to stake on; capping or rounding it would stake what nobody decided.
std::optional<std::int32_t> stakeOf(const JsonDocument& answer) {
    const boost::json::value* root = answer.value();
    if (root == nullptr || !root->is_object()) {
        return std::nullopt;
    }
    const boost::json::value* data = root->as_object().if_contains("data");
    if (data == nullptr || !data->is_object()) {
        return std::nullopt;
    }
    const boost::json::value* money = data->as_object().if_contains("money");
    if (money == nullptr) {
        return std::nullopt;
    }
    if (const auto* number = money->if_int64();
        number != nullptr && *number >= 1 && *number <= std::numeric_limits<std::int32_t>::max()) {
        return static_cast<std::int32_t>(*number);
    }
    if (const auto* number = money->if_uint64();
        number != nullptr && *number <= std::numeric_limits<std::int32_t>::max()) {
        return static_cast<std::int32_t>(*number);
    }
    return std::nullopt;
}

// Whether the stake stays within the maximum stake. Above it the round is skipped without a record
// (nothing was staked, so the service is not told of it) and the limit ends play.
bool withinMaxStake(BettingContext& context, int table, TableSlot& slot, TableStore& panel,
                    const BettingOpened& opened, Money stake) {
    const SessionLimits::StakeVerdict verdict = context.session.limits.checkStake(stake);
    if (!verdict.hit) {
        return true;
    }
    slot.betPending.store(0);
    {
        TableStore::Batch batch(panel);
        panel.setShownSide(std::nullopt);
        panel.setStatus("超过最大注额 " + verdict.hit->limits.maxStake.text() + "，本局不下注");
    }
    diag::warn("no bet on table {} round {}: {}", table, opened.roundSerial,
               limitCause(*verdict.hit));
    if (verdict.first) {
        context.events.limitReached(*verdict.hit);
    }
    return false;
}

// Whether the round is still open for betting; if so its bet is pending from here on, before the
// table's next update can close the round. Taken under the table's updateLock, so that the round's
// end either comes after this and settles the bet, or came before and no bet goes out.
bool holdBettingRound(TableSlot& slot, const BettingOpened& round) {
    std::lock_guard lock(slot.updateLock);
    const bool open = slot.bettingOpen && slot.round.serial == round.roundSerial &&
                      SteadyClock::now() < round.bettingEnds;
    if (open) {
        slot.betPending.store(1);
    }
    return open;
}

void tooLate(int table, TableStore& panel, const BettingOpened& round, std::string_view when) {
    panel.setStatus(std::string(kAnteTooLateStatus));
    diag::warn("no bet on table {} round {}: the service did not answer before its betting {}",
               table, round.roundSerial, when);
}

bool acceptBet(BettingContext& context, int table, TableSlot& slot, TableStore& panel,
               const ServiceReply& reply, const BettingOpened& opened) {
    SessionState& session = context.session;
    session.betState.store(bet_state::kAccepted);
    slot.ticket.replyMsg.set(reply.msg);
    panel.setStatus("下注接口" + reply.msg + "0");
    const std::string money = reply.document.getJsonText("data.money");
    const std::optional<std::int32_t> stake = stakeOf(reply.document);
    // The round is recorded whatever the decision, so that its end is reported to the service,
    // which has booked the ante; a bet is settled only if one went out and the casino took it.
    BetRound round;
    round.serial = opened.roundSerial;
    round.number = opened.roundNumber;
    // Only this answer's own side is staked on: a side still shown from an earlier round (a tie
    // leaves it) is nobody's decision for this one.
    const std::string betType = reply.document.getJsonText("data.betType");
    const std::optional<Side> side = sideFromCode(betType);
    if (!side) {
        context.setPendingBetRound(table, std::move(round));
        panel.setStatus("下注方向无效: " + betType);
        diag::warn("no bet on table {} round {}: the service named no side (betType {})", table,
                   opened.roundSerial, betType.empty() ? "missing" : betType);
        return true;
    }
    if (!stake) {
        context.setPendingBetRound(table, std::move(round));
        {
            TableStore::Batch batch(panel);
            panel.setShownSide(std::nullopt);
            panel.setStatus("下注金额无效: " + money);
        }
        diag::warn("no bet on table {} round {}: the service asked for the amount {}", table,
                   opened.roundSerial, money.empty() ? "(none)" : money);
        return true;
    }
    if (!withinMaxStake(context, table, slot, panel, opened, Money::fromUnits(*stake))) {
        return false;
    }
    panel.setShownSide(*side);
    std::string roundSerial = opened.roundSerial;
    std::string roundNumber = opened.roundNumber;
    round.sent = true;
    round.side = *side;
    round.amount = *stake;
    // Still the round's own row: the round was still betting when the answer was taken.
    round.row = std::atomic_ref<std::int32_t>(slot.listRow).load();
    const bool simulated = session.main.play().simulated;
    if (simulated) {
        // Nothing goes to the casino: the bet stands as if it had taken it.
        round.simulated = true;
        round.answer = CasinoAnswer::Taken;
    }
    context.setPendingBetRound(table, std::move(round));
    if (simulated) {
        slot.betReply.set(std::string(kSimulatedBetReply));
        panel.setBetReply(std::atomic_ref<std::int32_t>(slot.listRow).load(),
                          std::string(kSimulatedBetReply));
    } else {
        sendFeedBet(context, table, opened.roundSerial, *side, *stake, opened.connectionId);
    }
    const Money amount = Money::fromUnits(*stake);
    session.main.setPendingBet(PendingBet{table, roundSerial, *side, amount});
    context.events.betPlaced(BetPlacedEvent{table, slot.name, std::move(roundSerial), *side, amount,
                                            simulated, std::move(roundNumber)});
    return true;
}

// Codes 2, 3, 4 and 5: no bet this time. The status shows the last accepted answer's message.
void refuseBet(SessionState& session, TableSlot& slot, TableStore& panel, int code,
               int newBetState) {
    slot.betPending.store(0);
    TableStore::Batch batch(panel);
    panel.setStatus("下注接口" + slot.ticket.replyMsg.get() + std::to_string(code));
    panel.setShownSide(std::nullopt);
    session.betState.store(newBetState);
}

// Clears the table's anteInFlight however the ante ends, so that the next betting update may ask
// again.
class AnteInFlight {
public:
    explicit AnteInFlight(TableSlot* slot) : slot_(slot) {}
    ~AnteInFlight() {
        if (slot_ != nullptr) {
            slot_->anteInFlight.store(false);
        }
    }
    AnteInFlight(const AnteInFlight&) = delete;
    AnteInFlight& operator=(const AnteInFlight&) = delete;

private:
    TableSlot* slot_;
};

}  // namespace

AnteResult placeBet(BettingContext& context, const BettingOpened& opened) {
    SessionState& session = context.session;
    const int table = opened.table;
    TableSlot* slot = session.slot(table);
    const AnteInFlight inFlight(slot);
    if (slot == nullptr || !slot->display.bound()) {
        return AnteResult::NoAnswer;
    }
    TableStore& panel = *slot->display.store;
    if (session.limits.reached()) {
        // A limit ended this session's play: its stop is on the way, and no ante may precede it.
        return AnteResult::LimitReached;
    }
    const AnteAnswer answer =
        requestAnte(context,
                    antePath(session.main.serviceAccount(), table, opened.roundSerial,
                             opened.historyCsv, session.main.play().simulated),
                    opened.bettingEnds);
    if (answer.tooLate) {
        tooLate(table, panel, opened, "ended");
        return AnteResult::TooLate;
    }
    const ServiceReply reply = readServiceReply(answer.text);
    if (reply.unknownCode) {
        // An answer, but no verdict: nothing is decided on it, as for any code we do not know.
        diag::warn("ante of table {} round {}: the answer's code is no code: {}", table,
                   opened.roundSerial, answer.text);
        return AnteResult::Other;
    }
    if (!reply.hasCode) {
        // Nothing usable came back: no bet this time; the next betting update asks again.
        panel.setStatus(std::string(kAnteFailedStatus));
        return AnteResult::NoAnswer;
    }
    slot->ticket.replyCode.store(reply.code);
    switch (reply.code) {
        case 0:
            if (!holdBettingRound(*slot, opened)) {
                tooLate(table, panel, opened, "closed");
                return AnteResult::TooLate;
            }
            return acceptBet(context, table, *slot, panel, reply, opened)
                       ? AnteResult::Accepted
                       : AnteResult::LimitReached;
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
        case kVersionGateCode:
            promptVersionGate(reply, UserMessage::Kind::MessageBox, context.events,
                              context.urlOpener);
            return AnteResult::VersionGate;
        default:
            return AnteResult::Other;
    }
}

}  // namespace velmora
