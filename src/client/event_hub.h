#pragma once

#include "client/client.h"
#include "client/signal.h"
#include "model/events.h"
#include "model/history_event.h"

#include <functional>

namespace velmora {

// The core's events, written to the diagnostic log and fanned out to the front-end's
// subscriptions.
class EventHub final : public EventSink {
public:
    void feed(const FeedEvent& event) override;
    void deskSelected(const DeskSelectedEvent& event) override;
    void deskWait(const DeskWaitEvent& event) override;
    void betPlaced(const BetPlacedEvent& event) override;
    void betAnswered(const BetAnsweredEvent& event) override;
    void betSettled(const BetSettledEvent& event) override;
    void roundReported(const RoundReportedEvent& event) override;
    void statistics(const StatisticsEvent& event) override;
    void betLog(const BetLogEvent& event) override;
    void play(const PlayEvent& event) override;
    void message(const UserMessage& event) override;
    void limitReached(const LimitHit& hit) override;
    void viewChanged(const ViewChange& change) { viewChanged_.raise(change); }
    // What the bet history has to tell: written to the diagnostic log by the history itself.
    void historyChanged(const HistoryEvent& event) { historyEvent_.raise(event); }

    Signal<FeedEvent> feed_;
    Signal<DeskSelectedEvent> deskSelected_;
    Signal<DeskWaitEvent> deskWait_;
    Signal<BetPlacedEvent> betPlaced_;
    Signal<BetSettledEvent> betSettled_;
    Signal<RoundReportedEvent> roundReported_;
    Signal<StatisticsEvent> statistics_;
    Signal<BetLogEvent> betLog_;
    Signal<PlayEvent> play_;
    Signal<UserMessage> message_;
    Signal<ViewChange> viewChanged_;
    Signal<SessionRuleEvent> sessionRule_;
    Signal<HistoryEvent> historyEvent_;

    // The bet history, told before the front-ends: a report asked for on an event includes it.
    // Set before any event is raised.
    EventSink* history = nullptr;
    // The core's own observers, told after the front-ends, so that what they cause (a stop, its
    // completion) reaches a front-end after the event itself. Set before any event is raised.
    std::function<void(const BetSettledEvent&)> afterBetSettled;
    std::function<void(const LimitHit&)> afterLimitReached;
};

}  // namespace velmora
