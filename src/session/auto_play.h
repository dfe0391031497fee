#pragma once

#include <functional>

namespace velmora {

struct BettingContext;
class DeskSelection;
class RunClock;

// What "开始" came to.
enum class StartOutcome {
    BadPhone,  // the phone is not 11 bytes: the timed message was shown, nothing sent
    Refused,   // "/bet/open" answered a code other than 0: its message was shown
    Started,   // the run started and its statistics were fetched
    Stopping,  // the run started but the program began to exit during the start's wait
};

// The toolbar's commands "开始" and "停止". Neither checks whether play already runs.
class AutoPlay {
public:
    // closeFeed tears the feed client down (and cancels its reconnects).
    AutoPlay(BettingContext& context, RunClock& runClock, DeskSelection& deskSelection,
             std::function<void()> closeFeed);

    // Checks the phone (11 GBK bytes), opens the betting session, switches play on, greys "开始"
    // out, starts the run-time clock, waits (startWait, ended at once by program exit, not by
    // "停止"), refreshes the statistics and makes sure the desk selection loop runs. Blocks for
    // the requests and the wait: call it off the GUI thread.
    StartOutcome startAutoPlay();

    // Closes the betting session, enables "登录平台", closes the feed, switches play off, gives
    // "开始" back and stops the run-time clock. Also run by a bet answer that ends play.
    void stopAutoPlay();

private:
    BettingContext& context_;
    RunClock& runClock_;
    DeskSelection& deskSelection_;
    std::function<void()> closeFeed_;
};

}  // namespace velmora
