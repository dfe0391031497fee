#pragma once

#include "history/history_recorder.h"
#include "model/events.h"
#include "model/session_state.h"

#include <functional>

namespace velmora {

// The core's events as the bet history keeps them: a session from each start to its stop, with
// the limits in force, the account's phone and the stop's cause; each bet from its sending through
// the casino's answer to its settlement, with the balance after it; each statistics refresh.
class HistorySink final : public EventSink {
public:
    // Runs a write elsewhere (false: it could not, and the write is done here).
    using Poster = std::function<bool(std::function<void()>)>;

    HistorySink(history::HistoryRecorder& recorder, SessionState& session, Poster answers)
        : recorder_(recorder), session_(session), answers_(std::move(answers)) {}

    void betPlaced(const BetPlacedEvent& event) override;
    // Written through the poster given for the answers.
    void betAnswered(const BetAnsweredEvent& event) override;
    void betSettled(const BetSettledEvent& event) override;
    void statistics(const StatisticsEvent& event) override;
    void play(const PlayEvent& event) override;

private:
    history::HistoryRecorder& recorder_;
    SessionState& session_;
    Poster answers_;
};

}  // namespace velmora
