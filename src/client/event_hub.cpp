/*
 * Turns each of the core's events into a diagnostic log line and hands it on. The usual path
 * through a method is the log line first, then the history if one is set, then the matching
 * signal, and for a settled bet the core's own hook last. Answered bets and reached limits take a
 * shorter path, with no log line and no signal. The hub takes no lock and does its work on the
 * caller's thread, so the history pointer and the hooks must be in place before the first event.
 */
#include "client/event_hub.h"

#include "platform/diagnostic_log.h"
#include "platform/file_problem.h"

namespace velmora {
namespace {

// Completes the phrase "stopped by ..." in the play log lines. The switch has no default: a cause
// added without a case here falls through to the empty text, and the line then names nobody.
const char* causeText(PlayCause cause) {
    switch (cause) {
        case PlayCause::User:
            return "the user";
        case PlayCause::Service:
            return "the service";
        case PlayCause::Error:
            return "an error";
        case PlayCause::Exit:
            return "the program's exit";
        case PlayCause::Limit:
            return "a play limit";
        case PlayCause::Rule:
            return "a rule of the run";
    }
    return "";
}

// Ends the settlement's log line. Unknown and Unanswered differ: the first is a settlement that
// moves no money, the second a bet whose answer never came and that stays unsettled.
const char* outcomeText(BetSettledEvent::Outcome outcome) {
    switch (outcome) {
        case BetSettledEvent::Outcome::Won:
            return "won";
        case BetSettledEvent::Outcome::Lost:
            return "lost";
        case BetSettledEvent::Outcome::Tie:
            return "tie, nothing won or lost";
        case BetSettledEvent::Outcome::Unknown:
            return "round ended unseen, nothing won or lost";
        case BetSettledEvent::Outcome::Refused:
            return "refused by the casino, nothing won or lost";
        case BetSettledEvent::Outcome::Unanswered:
            return "never answered by the casino, not settled";
    }
    return "";
}

}  // namespace

void EventHub::feed(const FeedEvent& event) {
    // count() drops the unit, so the "ms" in the lines below is right only while retryIn is held
    // in milliseconds.
    const auto retry = event.retryIn.count();
    switch (event.state) {
        case FeedState::Connecting:
            diag::info("feed: connecting to {}", event.url);
            break;
        case FeedState::Connected:
            diag::info("feed: connected to {} (connection {})", event.url, event.connectionId);
            break;
        // feedEventOf never yields this state, so it does not come by way of the feed status
        // relay.
        case FeedState::HallLoginDone:
            diag::info("feed: hall login done on connection {}", event.connectionId);
            break;
        case FeedState::Dropped:
            // A drop may be followed by an attempt without any wait: 1500 logs "reconnecting in
            // 1500 ms", 0 logs "reconnecting at once".
            if (retry > 0) {
                diag::warn("feed: connection {} dropped ({}); reconnecting in {} ms",
                           event.connectionId, event.reason, retry);
            } else {
                diag::warn("feed: connection {} dropped ({}); reconnecting at once",
                           event.connectionId, event.reason);
            }
            break;
        case FeedState::Reconnecting:
            // No zero case is needed for events from feedEventOf, which picks this state only when
            // retryIn is above 0.
            diag::warn("feed: connecting to {} failed ({}); next attempt in {} ms", event.url,
                       event.reason, retry);
            break;
        case FeedState::Closed:
            // The colon is written only with a reason, so a plain close reads "feed: closed".
            diag::info("feed: closed{}{}", event.reason.empty() ? "" : ": ", event.reason);
            break;
    }
    feed_.raise(event);
}

void EventHub::deskSelected(const DeskSelectedEvent& event) {
    diag::info("desk selected: table {} ({})", event.table, event.name);
    deskSelected_.raise(event);
}

void EventHub::deskWait(const DeskWaitEvent& event) {
    // The finished line goes in as an argument, not as the format, so braces in its text are not
    // read as placeholders.
    diag::warn("{}", deskWaitLine(event));
    deskWait_.raise(event);
}

void EventHub::betPlaced(const BetPlacedEvent& event) {
    diag::info("bet placed: table {} round {}: {} on {}", event.table, event.roundSerial,
               event.amount.text(), sideName(event.side));
    if (history) {
        history->betPlaced(event);
    }
    betPlaced_.raise(event);
}

// Kept for the history alone: front-ends have no signal for an answer and hear of the bet again
// when it is settled.
void EventHub::betAnswered(const BetAnsweredEvent& event) {
    if (history) {
        history->betAnswered(event);
    }
}

void EventHub::betSettled(const BetSettledEvent& event) {
    // Result and profit are optional. A missing result reads "unknown"; a missing profit drops
    // both its label and its figure, and the conditional keeps the empty optional from being
    // dereferenced.
    diag::info("bet settled: table {} round {}: {} on {}, result {}: {}{}{}", event.table,
               event.roundSerial, event.amount.text(), sideName(event.side),
               event.result ? sideName(*event.result) : "unknown", outcomeText(event.outcome),
               event.profit ? ", profit " : "", event.profit ? event.profit->text() : "");
    if (history) {
        history->betSettled(event);
    }
    betSettled_.raise(event);
    // Runs before betSettled returns, so a slow observer holds up the thread that settled the bet.
    if (afterBetSettled) {
        afterBetSettled(event);
    }
}

// Only the core's hook hears of a limit; without one the hit is dropped silently.
void EventHub::limitReached(const LimitHit& hit) {
    if (afterLimitReached) {
        afterLimitReached(hit);
    }
}

void EventHub::roundReported(const RoundReportedEvent& event) {
    diag::info("round reported: table {} round {} result {}: code {} {}", event.table,
               event.roundSerial, event.resultLetter.empty() ? "none" : event.resultLetter,
               event.code, event.message);
    roundReported_.raise(event);
}

void EventHub::statistics(const StatisticsEvent& event) {
    // The placeholders are filled by position, so the arguments must keep the order today, month,
    // total, first for profit and then for turnover.
    diag::info("statistics: profit today {} month {} total {}, turnover today {} month {} total {}",
               event.todayProfit, event.monthProfit, event.totalProfit, event.todayTurnover,
               event.monthTurnover, event.totalTurnover);
    if (history) {
        history->statistics(event);
    }
    statistics_.raise(event);
}

void EventHub::betLog(const BetLogEvent& event) {
    const BetLogTrouble& trouble = event.trouble;
    // Each change reads its own counts: Failing the bound, Dropping the lines waiting, Recovered
    // those written and lost. With written 40 and dropped 5, the last one logs 40 lines written
    // and 5 not kept.
    switch (event.change) {
        case BetLogEvent::Change::Failing:
            diag::error(
                "the bet log {} cannot be written ({}): its lines wait in memory, at most {}",
                trouble.file, problemText(trouble.cause), trouble.bound);
            break;
        case BetLogEvent::Change::Dropping:
            diag::error(
                "the bet log {} still cannot be written ({}) and {} lines wait: later "
                "lines are kept in this log only",
                trouble.file, problemText(trouble.cause), trouble.waiting);
            break;
        case BetLogEvent::Change::Recovered:
            diag::info(
                "the bet log can be written again: {} lines that waited were written, {} "
                "were not kept",
                event.written, trouble.dropped);
            break;
    }
    betLog_.raise(event);
}

void EventHub::play(const PlayEvent& event) {
    const std::string_view separator = event.reason.empty() ? "" : ": ";
    switch (event.phase) {
        case PlayPhase::Starting:
            diag::info("automatic play starting");
            break;
        case PlayPhase::Running:
            diag::info("automatic play started");
            break;
        case PlayPhase::Stopping:
            diag::info("automatic play stopping by {}{}{}", causeText(event.cause), separator,
                       event.reason);
            break;
        case PlayPhase::Idle:
        case PlayPhase::Stopped:
            // A play that ends while still starting never ran, so the log gives no cause; the
            // event still carries it to the history and the subscribers.
            if (event.from == PlayPhase::Starting) {
                diag::info("automatic play did not start");
            } else {
                // With cause Limit, reason "x" and two open bets this reads "automatic play
                // stopped by a play limit: x; 2 bets left unsettled".
                diag::info("automatic play stopped by {}{}{}{}", causeText(event.cause), separator,
                           event.reason,
                           event.leftOpen.empty() ? std::string()
                                                  : "; " + std::to_string(event.leftOpen.size()) +
                                                        " bets left unsettled");
            }
            break;
    }
    // Passed on for every phase; HistorySink picks out the start and the stop itself.
    if (history) {
        history->play(event);
    }
    play_.raise(event);
}

void EventHub::message(const UserMessage& event) {
    diag::info("told the user: {} {}", event.caption, event.text);
    message_.raise(event);
}

}  // namespace velmora
