#pragma once

#include "model/events.h"
#include "model/start_outcome.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace velmora {

struct BettingContext;
class DeskSelection;
class PlayMachine;
class RunClock;
class SessionState;

// What the commands need of the core around them: where the stop's blocking steps run, a timer,
// how long a stop waits for the reports, and the feed's close.
struct PlaySteps {
    // Runs the task on the play lane, after what waits there (a start's "/bet/open"); false when
    // the lane takes no more (the program is ending).
    std::function<bool(std::function<void()>)> onPlayLane;
    // Runs the task once after the wait, on the timers' thread; gives what cancels it.
    std::function<std::function<void()>(std::chrono::milliseconds, std::function<void()>)> after;
    // How long a stop waits for the reports of the rounds already settled.
    std::function<std::chrono::milliseconds()> reportWait;
    // Tears the feed client down (and cancels its reconnects).
    std::function<void()> closeFeed;
};

// The toolbar's commands "开始" and "停止" on the play state machine.
class AutoPlay {
public:
    AutoPlay(BettingContext& context, PlayMachine& machine, RunClock& runClock,
             DeskSelection& deskSelection, PlaySteps steps);

    // The first half of "开始", once the machine is Starting (PlayMachine::requestStart): checks
    // the phone (11 GBK bytes), opens the betting session and, when the service grants it, sets
    // play Running and starts the run-time clock; armed (the start's wait, for finishStart()) runs
    // before play is told to run. Started: finishStart() is due after the start's wait
    // (delays.startWait). Anything else puts the machine back where it was (or leaves it to a
    // stop that came meanwhile).
    StartOutcome beginStart(const std::function<void()>& armed = {});
    // The second half, after the wait, whether or not "停止" came meanwhile: refreshes the
    // statistics and makes sure the desk selection loop runs.
    void finishStart();
    // The whole start with the wait between the halves (ended at once by program exit); Busy when
    // play is not idle. Blocks for the requests and the wait: call it off the GUI thread.
    StartOutcome startAutoPlay();

    // Every stop: Stopping at once (no ante is asked and no bet sent from here on), then, each
    // step on the event that ends the last: the bets the casino took are settled by their rounds'
    // results with the feed kept open (at most the round's remaining betting time plus
    // stopRoundGrace, and stopRoundLimit in all), the settled rounds' reports are answered (at
    // most reportWait), the betting session is closed ("/bet/close") and the feed with it, and
    // play is Stopped. A stop that comes while one runs joins it. done runs once Stopped. Any
    // thread; never waits.
    void stop(PlayCause cause, std::string reason = {}, std::function<void()> done = {});

private:
    void waitForBets();
    void leaveBetsOpen();  // the bets' bound has passed
    void waitForReports();
    // One step of a stop: whenDone is given what to call when the step's event comes; after the
    // bound (none: zero) atBound runs instead. Whichever comes first, once, then next.
    void awaitStep(std::chrono::milliseconds bound,
                   const std::function<void(std::function<void()>)>& whenDone,
                   std::function<void()> atBound, std::function<void()> next);
    void closeSession();
    void closeNow();
    void finishStop();

    BettingContext& context_;
    PlayMachine& machine_;
    RunClock& runClock_;
    DeskSelection& deskSelection_;
    const PlaySteps steps_;
};

// How long a stop waits for the rounds of these bets to end: the longest remaining betting time
// plus the grace, each at most the limit; zero when none is at stake.
std::chrono::milliseconds stopBound(const std::vector<PendingBet>& bets,
                                    std::chrono::steady_clock::time_point now,
                                    std::chrono::milliseconds grace,
                                    std::chrono::milliseconds limit);

// The bets a stop left unsettled, for the person: "第4桌 百家乐4 局号 700001 庄 100".
std::string leftOpenText(const std::vector<PendingBet>& bets, const SessionState& session);

}  // namespace velmora
