#pragma once

#include "history/history_recorder.h"
#include "model/events.h"
#include "model/session_state.h"

namespace velmora {

// The core's events as the bet history keeps them: a session from each start to its stop, with
// the limits in force and the account's phone; each bet and its settlement with the balance
// after it; each statistics refresh.
class HistorySink final : public EventSink {
public:
    HistorySink(history::HistoryRecorder& recorder, SessionState& session)
        : recorder_(recorder), session_(session) {}

    void betPlaced(const BetPlacedEvent& event) override;
    void betSettled(const BetSettledEvent& event) override;
    void statistics(const StatisticsEvent& event) override;
    void play(const PlayEvent& event) override;

private:
    history::HistoryRecorder& recorder_;
    SessionState& session_;
};

}  // namespace velmora
