#pragma once

#include "model/events.h"
#include "model/play_gate.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

class MainState;

// Automatic play's state machine: Idle → Starting → Running → Stopping → Stopped, with the bets in
// flight by table. Every change happens here, under one lock, raises one PlayEvent when the phase
// changes, and is published to the window's state in the order made. The tables, the betting and
// the desk loop see it as a PlayGate; the commands drive its phases.
class PlayMachine final : public PlayGate {
public:
    PlayMachine(MainState& main, EventSink& events);
    PlayMachine(const PlayMachine&) = delete;
    PlayMachine& operator=(const PlayMachine&) = delete;

    // "开始": Idle or Stopped → Starting. False, and nothing changes, while play starts, runs or
    // stops: a start before the last stop has closed its session would book in the wrong one.
    bool requestStart();
    // The service granted the start: Starting → Running in that mode. beforeTold runs once the
    // state has changed and before anyone is told or sees it (what must be in place when play is
    // seen running: the start's timer, the run clock). False when a stop came meanwhile (play stays
    // Stopping; the stop closes the session the start opened) and beforeTold does not run.
    bool startGranted(bool simulated, const std::function<void()>& beforeTold = {});
    // The start came to nothing: Starting → back where it was.
    void startFailed();

    enum class StopBegun {
        Began,   // play is Stopping from now on: the caller runs the stop's steps
        Joined,  // a stop already runs: done comes with its end
    };
    // The first act of every stop: Stopping, from any phase (a stop with nothing running still
    // closes the session and the feed). done, if any, runs once play is Stopped.
    StopBegun beginStop(PlayCause cause, std::string reason, std::function<void()> done = {});
    // The stop's bets: done once no bet is in flight (at once when none is); once per stop.
    void whenBetsDone(std::function<void()> done);
    // The stop's bound has passed: the bets still in flight leave play unsettled and are returned.
    std::vector<PendingBet> dropBets();
    // The stop's reports: done once every settled round's report is answered (at once when none
    // is due); once per stop.
    void whenReportsDone(std::function<void()> done);
    // Stopping → Stopped; the event names the bets dropped at the stop's bound, and the stop's
    // waiters run after it.
    void stopDone();
    // The program ends now, whatever runs: Stopped (cause Exit unless a stop gave one); the bets
    // still in flight leave play as they are and are returned; every waiter runs.
    std::vector<PendingBet> abandon();

    // PlayGate
    PlayState state() const override;
    bool selectDesk(int desk) override;
    void dropDesk() override;
    void roundDoneOnDesk(int table) override;
    std::uint64_t beginAnte(int table) override;
    bool playRuns(std::uint64_t run) const override;
    void endAnte(int table, std::uint64_t run, std::optional<AnteOutcome> outcome) override;
    bool holdBet(PendingBet bet, const std::function<void()>& send) override;
    std::optional<PendingBet> answerBet(int table, std::string_view runEor) override;
    std::optional<PendingBet> closeBetRound(int table) override;
    std::optional<PendingBet> answeredBet(int table, std::chrono::milliseconds wait,
                                          const std::function<bool()>& stopped) override;
    void finishBet(int table) override;
    void reportDue(int table, const std::string& roundSerial) override;
    void reportDone(int table, const std::string& roundSerial) override;

private:
    // What one change leaves to do once the state's lock is released.
    struct After {
        std::function<void()> beforeEvent;
        std::optional<PlayEvent> event;
        std::vector<std::function<void()>> calls;
    };
    // Runs change(state, after) under the lock, publishes the state when it changed, raises the
    // event and then makes the calls, in the order of the changes.
    template <typename Change>
    void commit(Change&& change);
    void enter(PlayPhase phase, After& after);  // caller holds mutex_
    void checkWaiters(After& after);            // caller holds mutex_

    MainState& main_;
    EventSink& events_;
    // Held around each change from its start to its event, so that changes are published and
    // told in the order they were made; recursive, since a handler may start another change.
    std::recursive_mutex order_;
    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable answered_;
    PlayState state_;
    PlayPhase beforeStart_ = PlayPhase::Idle;
    std::vector<PendingBet> leftOpen_;
    std::vector<std::function<void()>> stopWaiters_;
    std::function<void()> betsDone_;
    std::function<void()> reportsDone_;
    std::map<std::pair<int, std::string>, int> reportsDue_;  // table and round serial
};

}  // namespace velmora
