#pragma once

#include "client/client.h"
#include "client/signal.h"
#include "model/events.h"

namespace velmora {

// The core's events, fanned out to the front-end's subscriptions.
class EventHub final : public EventSink {
public:
    void feed(const FeedEvent& event) override { feed_.raise(event); }
    void deskSelected(const DeskSelectedEvent& event) override { deskSelected_.raise(event); }
    void betPlaced(const BetPlacedEvent& event) override { betPlaced_.raise(event); }
    void betSettled(const BetSettledEvent& event) override { betSettled_.raise(event); }
    void roundReported(const RoundReportedEvent& event) override { roundReported_.raise(event); }
    void statistics(const StatisticsEvent& event) override { statistics_.raise(event); }
    void play(const PlayEvent& event) override { play_.raise(event); }
    void message(const UserMessage& event) override { message_.raise(event); }
    void viewChanged(const ViewChange& change) { viewChanged_.raise(change); }
    void commandDone(const CommandDone& done) { commandDone_.raise(done); }

    Signal<FeedEvent> feed_;
    Signal<DeskSelectedEvent> deskSelected_;
    Signal<BetPlacedEvent> betPlaced_;
    Signal<BetSettledEvent> betSettled_;
    Signal<RoundReportedEvent> roundReported_;
    Signal<StatisticsEvent> statistics_;
    Signal<PlayEvent> play_;
    Signal<UserMessage> message_;
    Signal<ViewChange> viewChanged_;
    Signal<CommandDone> commandDone_;
};

}  // namespace velmora
