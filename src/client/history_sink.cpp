#include "client/history_sink.h"

namespace velmora {

void HistorySink::betPlaced(const BetPlacedEvent& event) {
    recorder_.betPlaced(event);
}

void HistorySink::betSettled(const BetSettledEvent& event) {
    // Real play's balance is the one the feed last reported.
    recorder_.betSettled(event, session_.main.account().balance);
}

void HistorySink::statistics(const StatisticsEvent& event) {
    recorder_.statistics(event);
}

void HistorySink::play(const PlayEvent& event) {
    if (event.running) {
        recorder_.playStarted(session_.main.play().simulated, limitsText(session_.limits.limits()),
                              session_.main.account().phone);
    } else {
        recorder_.playStopped(event.cause, event.reason);
    }
}

}  // namespace velmora
