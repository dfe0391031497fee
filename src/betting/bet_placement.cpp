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
AnteAnswer requestAnte(BettingContext& context, const std::string& path, std::uint64_t run,
                       SteadyClock::time_point bettingEnds) {
    const auto late = [&] { return SteadyClock::now() >= bettingEnds; };
    for (int attempt = 1; attempt <= kAnteAttempts && !late(); ++attempt) {
        if (!context.play.playRuns(run)) {
            break;  // a stop began: no further ante is asked
        }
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
bool withinMaxStake(BettingContext& context, int table, TableStore& panel,
                    const BettingOpened& opened, Money stake) {
    const SessionLimits::StakeVerdict verdict = context.session.limits.checkStake(stake);
    if (!verdict.hit) {
        return true;
    }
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

void tooLate(int table, TableStore& panel, const BettingOpened& round, std::string_view when) {
    panel.setStatus(std::string(kAnteTooLateStatus));
    diag::warn("no bet on table {} round {}: the service did not answer before its betting {}",
               table, round.roundSerial, when);
}

// What holding the round's bet came to.
enum class Hold { Held, Closed, NotPlaying };

// Keeps the decision in flight for its round and sends its frame, if the round is still open for
// betting and play still runs. Under the table's updateLock, so that the round's end either comes
// after this and settles the bet, or came before and nothing goes out; the play state checks that
// play runs right before the frame goes out.
Hold holdRound(BettingContext& context, TableSlot& slot, const BettingOpened& round, PendingBet bet,
               const std::function<void()>& send) {
    std::lock_guard lock(slot.updateLock);
    const bool open = slot.bettingOpen && slot.round.serial == round.roundSerial &&
                      SteadyClock::now() < round.bettingEnds;
    if (!open) {
        return Hold::Closed;
    }
    // Still the round's own row: the round is still betting.
    bet.row = slot.listRow;
    return context.play.holdBet(std::move(bet), send) ? Hold::Held : Hold::NotPlaying;
}

AnteResult acceptBet(BettingContext& context, int table, TableSlot& slot, TableStore& panel,
                     const ServiceReply& reply, const BettingOpened& opened) {
    slot.ticket.replyMsg.set(reply.msg);
    const std::string money = reply.document.getJsonText("data.money");
    const std::optional<std::int32_t> stake = stakeOf(reply.document);
    // Only this answer's own side is staked on: a side still shown from an earlier round (a tie
    // leaves it) is nobody's decision for this one.
    const std::string betType = reply.document.getJsonText("data.betType");
    const std::optional<Side> side = sideFromCode(betType);
    if (side && stake && !withinMaxStake(context, table, panel, opened, Money::fromUnits(*stake))) {
        return AnteResult::LimitReached;
    }
    // The round is kept whatever the decision, so that its end is reported to the service, which
    // has booked the ante; a bet is settled only if one went out and the casino took it.
    PendingBet bet;
    bet.table = table;
    bet.roundSerial = opened.roundSerial;
    bet.run = opened.run;
    bet.roundNumber = opened.roundNumber;
    bet.bettingEnds = opened.bettingEnds;
    const bool staked = side && stake;
    const bool simulated = context.play.state().simulated;
    std::function<void()> send;
    if (staked) {
        bet.sent = true;
        bet.side = *side;
        bet.amount = Money::fromUnits(*stake);
        bet.simulated = simulated;
        if (simulated) {
            // Nothing goes to the casino: the bet stands as if it had taken it.
            bet.answer = CasinoAnswer::Taken;
        } else {
            send = [&] {
                sendFeedBet(context, table, opened.roundSerial, *side, *stake, opened.connectionId);
            };
        }
    }
    // The bet shows in its round's row while it waits, not only once settled: written before the
    // frame goes, so that the casino's refusal, which may come at once, clears it after.
    const int row = std::atomic_ref<std::int32_t>(slot.listRow).load();
    if (staked) {
        panel.placeRow(row, *side, Money::fromUnits(*stake));
    }
    switch (holdRound(context, slot, opened, std::move(bet), send)) {
        case Hold::Closed:
            if (staked) {
                panel.clearRowStake(row);
            }
            tooLate(table, panel, opened, "closed");
            return AnteResult::TooLate;
        case Hold::NotPlaying:
            if (staked) {
                panel.clearRowStake(row);
            }
            diag::info("no bet on table {} round {}: play is stopping", table, opened.roundSerial);
            return AnteResult::NotPlaying;
        case Hold::Held:
            break;
    }
    panel.setStatus("下注接口" + reply.msg + "0");
    if (!side) {
        panel.setStatus("下注方向无效: " + betType);
        diag::warn("no bet on table {} round {}: the service named no side (betType {})", table,
                   opened.roundSerial, betType.empty() ? "missing" : betType);
        return AnteResult::Accepted;
    }
    if (!stake) {
        {
            TableStore::Batch batch(panel);
            panel.setShownSide(std::nullopt);
            panel.setStatus("下注金额无效: " + money);
        }
        diag::warn("no bet on table {} round {}: the service asked for the amount {}", table,
                   opened.roundSerial, money.empty() ? "(none)" : money);
        return AnteResult::Accepted;
    }
    const Money amount = Money::fromUnits(*stake);
    {
        TableStore::Batch batch(panel);
        panel.setShownSide(*side);
        if (simulated) {
            slot.betReply.set(std::string(kSimulatedBetReply));
            panel.setBetReply(row, std::string(kSimulatedBetReply));
        }
    }
    context.events.betPlaced(BetPlacedEvent{table, slot.name, opened.roundSerial, *side, amount,
                                            simulated, opened.roundNumber});
    return AnteResult::Accepted;
}

// Codes 2, 3, 4 and 5: no bet this time. The status shows the last accepted answer's message.
void refuseBet(TableSlot& slot, TableStore& panel, int code) {
    TableStore::Batch batch(panel);
    panel.setStatus("下注接口" + slot.ticket.replyMsg.get() + std::to_string(code));
    panel.setShownSide(std::nullopt);
}

// Ends the table's ante in the play state however the ante ends, with the answer's verdict when
// it brought one, so that the next betting update may ask again.
class AnteEnd {
public:
    AnteEnd(PlayGate& play, int table, std::uint64_t run) : play_(play), table_(table), run_(run) {}
    ~AnteEnd() { play_.endAnte(table_, run_, outcome); }
    AnteEnd(const AnteEnd&) = delete;
    AnteEnd& operator=(const AnteEnd&) = delete;

    std::optional<AnteOutcome> outcome;

private:
    PlayGate& play_;
    int table_;
    std::uint64_t run_;
};

}  // namespace

AnteResult placeBet(BettingContext& context, const BettingOpened& opened, std::string* stopReason) {
    SessionState& session = context.session;
    const int table = opened.table;
    AnteEnd ante(context.play, table, opened.run);
    TableSlot* slot = session.slot(table);
    if (slot == nullptr || !slot->display.bound()) {
        return AnteResult::NoAnswer;
    }
    TableStore& panel = *slot->display.store;
    if (session.limits.reached()) {
        // A limit ended this session's play: its stop is on the way, and no ante may precede it.
        return AnteResult::LimitReached;
    }
    if (!context.play.playRuns(opened.run)) {
        return AnteResult::NotPlaying;  // a stop began while the round waited for the play lane
    }
    const AnteAnswer answer =
        requestAnte(context,
                    antePath(session.main.serviceAccount(), table, opened.roundSerial,
                             opened.historyCsv, context.play.state().simulated),
                    opened.run, opened.bettingEnds);
    if (answer.tooLate) {
        tooLate(table, panel, opened, "ended");
        return AnteResult::TooLate;
    }
    if (answer.text.empty() && !context.play.playRuns(opened.run)) {
        return AnteResult::NotPlaying;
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
            ante.outcome = AnteOutcome::Accepted;
            return acceptBet(context, table, *slot, panel, reply, opened);
        case 2:
        case 4:
        case 5:
            // Play ends as "停止" ends it; the caller runs the stop.
            ante.outcome = anteOutcomeOf(reply.code);
            refuseBet(*slot, panel, reply.code);
            if (stopReason != nullptr) {
                *stopReason = reply.msg;
            }
            return AnteResult::StopPlay;
        case 3:
            ante.outcome = AnteOutcome::KeepTable;
            refuseBet(*slot, panel, 3);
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
