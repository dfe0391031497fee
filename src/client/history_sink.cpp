#include "client/history_sink.h"

namespace velmora {
namespace {

// The balance the casino last reported is the one of its answer to this bet: the stake taken, the
// round's payout not yet given. After the settlement a win has given back the stake and the
// profit, a tie the stake; a loss, a refused bet (nothing taken) and an unseen round leave it.
std::optional<Money> balanceAfter(const BetSettledEvent& event, std::optional<Money> reported) {
    if (!reported) {
        return std::nullopt;
    }
    switch (event.outcome) {
        case BetSettledEvent::Outcome::Won:
            return *reported + event.amount + event.profit.value_or(Money());
        case BetSettledEvent::Outcome::Tie:
            return *reported + event.amount;
        default:
            return reported;
    }
}

}  // namespace

void HistorySink::betPlaced(const BetPlacedEvent& event) {
    recorder_.betPlaced(event);
}

void HistorySink::betAnswered(const BetAnsweredEvent& event) {
    if (!answers_([this, event] { recorder_.betAnswered(event); })) {
        recorder_.betAnswered(event);
    }
}

void HistorySink::betSettled(const BetSettledEvent& event) {
    recorder_.betSettled(event, balanceAfter(event, session_.main.account().balance));
}

void HistorySink::statistics(const StatisticsEvent& event) {
    recorder_.statistics(event);
}

void HistorySink::play(const PlayEvent& event) {
    if (event.started()) {
        recorder_.playStarted(session_.main.play().simulated, limitsText(session_.limits.limits()),
                              session_.main.account().phone);
    } else if (event.stopped()) {
        // At Stopped, after the stop's last settlement: every bet of the session is in it. The
        // history keeps the stop's values, not its words.
        StopDetail detail;
        if (event.cause == PlayCause::Limit) {
            detail.limit = session_.limits.hit();
        } else if (event.cause == PlayCause::Service) {
            detail.serviceMessage = event.reason;
        }
        recorder_.playStopped(event.cause, detail, event.leftOpen);
    }
}

}  // namespace velmora
