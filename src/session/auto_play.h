#pragma once

#include "model/events.h"
#include "model/start_outcome.h"

#include <functional>
#include <string>

namespace velmora {

struct BettingContext;
class DeskSelection;
class RunClock;

// The toolbar's commands "开始" and "停止". Neither checks whether play already runs.
class AutoPlay {
public:
    // closeFeed tears the feed client down (and cancels its reconnects).
    AutoPlay(BettingContext& context, RunClock& runClock, DeskSelection& deskSelection,
             std::function<void()> closeFeed);

    // The first half of "开始": checks the phone (11 GBK bytes), opens the betting session,
    // switches play on, greys "开始" out and starts the run-time clock. Started when the run has
    // begun: finishStart() is then due after the start's wait (delays.startWait), and the caller
    // announces the run (a PlayEvent) once it has arranged for that.
    StartOutcome beginStart();
    // The second half, after the wait, whether or not "停止" came meanwhile: refreshes the
    // statistics and makes sure the desk selection loop runs.
    void finishStart();

    // Both halves with the wait between them (ended at once by program exit, not by "停止").
    // Blocks for the requests and the wait: call it off the GUI thread.
    StartOutcome startAutoPlay();

    // Closes the betting session, enables "登录平台", closes the feed, switches play off, gives
    // "开始" back and stops the run-time clock. Also run when a bet answer ends play.
    void stopAutoPlay(PlayCause cause = PlayCause::User, std::string reason = {});

private:
    BettingContext& context_;
    RunClock& runClock_;
    DeskSelection& deskSelection_;
    std::function<void()> closeFeed_;
};

}  // namespace velmora
