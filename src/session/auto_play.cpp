/*
 * Carries out the start and stop commands of play on top of PlayMachine. A start runs in two
 * halves with a wait between them: beginStart opens the session and has the machine grant the run,
 * finishStart sets the desk selection going. A stop is a chain of callbacks, waitForBets to
 * waitForReports to closeSession to finishStop, where awaitStep moves on at the step's event or
 * its time bound. The machine's phase decides who may act, so a start overtaken by a stop backs
 * out and leaves the closing to that stop.
 */
#include "session/auto_play.h"

#include "betting/betting_context.h"
#include "betting/desk_selection.h"
#include "model/session_state.h"
#include "platform/diagnostic_log.h"
#include "session/play_machine.h"
#include "session/run_clock.h"
#include "session/session_accounting.h"
#include "text/encodings.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

namespace velmora {
namespace {

constexpr std::size_t kPhoneBytes = 11;

// A step of a stop that ends on whichever comes first, its event or its bound; once.
struct StepEnd {
    std::atomic<bool> ended{false};
    std::function<void()> cancelBound;
    // The atomic exchange gives true to the first caller alone, even when the timer and the event
    // arrive on two threads at once.
    bool end() { return !ended.exchange(true); }
};

// Must pick the same bets as the machine's own test for what a stop waits for; otherwise the bound
// would be worked out for other bets than those awaited.
std::vector<PendingBet> awaitedBets(const PlayState& state) {
    std::vector<PendingBet> bets;
    for (const auto& [table, bet] : state.bets) {
        if (bet.sent && bet.answer != CasinoAnswer::Refused) {
            bets.push_back(bet);
        }
    }
    return bets;
}

}  // namespace

// The rounds run side by side, so the longest wait counts, not the sum. With a grace of 3000 ms
// and a limit of 60000 ms, bets with 5000 ms left and with betting already over need 8000 and 3000
// ms, which gives 8000.
std::chrono::milliseconds stopBound(const std::vector<PendingBet>& bets,
                                    std::chrono::steady_clock::time_point now,
                                    std::chrono::milliseconds grace,
                                    std::chrono::milliseconds limit) {
    std::chrono::milliseconds bound{0};
    for (const PendingBet& bet : bets) {
        std::chrono::milliseconds wait = limit;
        // A time point of max() means that no end of betting is known; such a bet gets the whole
        // limit.
        if (bet.bettingEnds != std::chrono::steady_clock::time_point::max()) {
            // Rounding up keeps a started millisecond from being cut off the wait.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(bet.bettingEnds - now);
            wait = std::min(limit, std::max(left, std::chrono::milliseconds(0)) + grace);
        }
        bound = std::max(bound, wait);
    }
    return bound;
}

std::string leftOpenText(const std::vector<PendingBet>& bets, const SessionState& session) {
    std::string text;
    for (const PendingBet& bet : bets) {
        if (!text.empty()) {
            text += "；";
        }
        text += "第" + std::to_string(bet.table) + "桌";
        // A table without a slot in the session is still listed, by its number alone.
        if (const TableSlot* slot = session.slot(bet.table)) {
            text += " " + slot->name;
        }
        text += " 局号 " + bet.roundSerial + " " + std::string(sideName(bet.side)) + " " +
                bet.amount.text();
    }
    return text;
}

AutoPlay::AutoPlay(BettingContext& context, PlayMachine& machine, RunClock& runClock,
                   DeskSelection& deskSelection, PlaySteps steps)
    : context_(context),
      machine_(machine),
      runClock_(runClock),
      deskSelection_(deskSelection),
      steps_(std::move(steps)) {}

StartOutcome AutoPlay::beginStart(const std::function<void()>& armed) {
    SessionState& session = context_.session;
    // The length is all that is checked. Eleven ASCII digits make 11 bytes, while full-width
    // digits take two bytes each in GBK and fail.
    if (utf8ToGbk(session.main.account().phone).size() != kPhoneBytes) {
        context_.show(timedMessage("请填写正确的手机号"));
        machine_.startFailed();
        return StartOutcome::BadPhone;
    }
    if (openBetSession(context_) != 0) {  // no verdict is no start either
        machine_.startFailed();
        return StartOutcome::Refused;
    }
    // The simulated balance is in place before play is told to have started.
    session.main.startSessionBalance();
    // The callback runs only when the start is granted, so a stop that came first leaves the clock
    // untouched.
    const bool granted = machine_.startGranted(session.main.betMode().simulated, [&] {
        runClock_.start();
        if (armed) {
            armed();
        }
    });
    // Not granted: a stop came while the service answered; it closes the session just opened.
    return granted ? StartOutcome::Started : StartOutcome::Stopping;
}

void AutoPlay::finishStart() {
    refreshStatistics(context_);
    deskSelection_.start();
}

StartOutcome AutoPlay::startAutoPlay() {
    if (!machine_.requestStart()) {
        return StartOutcome::Busy;
    }
    const StartOutcome begun = beginStart();
    if (begun != StartOutcome::Started) {
        return begun;
    }
    // A wait cut short ends the start here, without the statistics refresh or the desk selection.
    if (!context_.stop.waitFor(context_.delays.startWait)) {
        return StartOutcome::Stopping;
    }
    finishStart();
    return StartOutcome::Started;
}

void AutoPlay::stop(PlayCause cause, std::string reason, std::function<void()> done) {
    // Only the call that began the stop runs its steps. A joining call has its done queued in the
    // machine, so the session is not closed twice.
    if (machine_.beginStop(cause, std::move(reason), std::move(done)) ==
        PlayMachine::StopBegun::Began) {
        waitForBets();
    }
}

void AutoPlay::waitForBets() {
    const std::vector<PendingBet> bets = awaitedBets(machine_.state());
    const PlayDelays& delays = context_.delays;
    const auto bound = stopBound(bets, std::chrono::steady_clock::now(), delays.stopRoundGrace,
                                 delays.stopRoundLimit);
    if (!bets.empty()) {
        diag::info("stopping: waiting up to {} ms for the rounds of the bets in flight ({})",
                   bound.count(), bets.size());
    }
    awaitStep(
        bound, [this](std::function<void()> done) { machine_.whenBetsDone(std::move(done)); },
        [this] { leaveBetsOpen(); }, [this] { waitForReports(); });
}

void AutoPlay::leaveBetsOpen() {
    // Dropping the bets also satisfies the machine's bets-done condition, so that callback fires
    // during this call. It finds the step already ended by the bound and does nothing, and the
    // chain goes on once.
    const std::vector<PendingBet> left = machine_.dropBets();
    // The last bet may have been settled just as the bound ran out.
    if (left.empty()) {
        return;
    }
    const std::string bets = leftOpenText(left, context_.session);
    diag::warn("stopping: the rounds of these bets did not end in time; not settled: {}", bets);
    context_.show(
        UserMessage{UserMessage::Kind::MessageBox,
                    "停止",
                    "以下投注在停止前未开奖，未能结算，也未上报；历史记录中保留为未结算：" + bets,
                    UserMessage::Icon::Warning,
                    {"确定"}});
}

void AutoPlay::waitForReports() {
    const std::chrono::milliseconds wait =
        steps_.reportWait ? steps_.reportWait() : std::chrono::milliseconds(0);
    awaitStep(
        wait, [this](std::function<void()> done) { machine_.whenReportsDone(std::move(done)); },
        [] { diag::warn("stopping: the service did not answer every round report in time"); },
        [this] { closeSession(); });
}

// The next step runs on whichever thread ended this one, the timer's or that of the change that
// met the condition. The shared StepEnd lives as long as either callback does.
void AutoPlay::awaitStep(std::chrono::milliseconds bound,
                         const std::function<void(std::function<void()>)>& whenDone,
                         std::function<void()> atBound, std::function<void()> next) {
    auto end = std::make_shared<StepEnd>();
    // The timer is set before whenDone because whenDone may call back at once and then needs
    // cancelBound to be in place. With a zero bound or no timer, only the event can end the step.
    if (bound.count() > 0 && steps_.after) {
        end->cancelBound = steps_.after(bound, [end, atBound, next] {
            if (end->end()) {
                atBound();
                next();
            }
        });
    }
    whenDone([end, next] {
        if (!end->end()) {
            return;
        }
        if (end->cancelBound) {
            end->cancelBound();
        }
        next();
    });
}

void AutoPlay::closeSession() {
    if (!steps_.onPlayLane) {
        closeNow();  // no lane of its own (a test's): here and now
        return;
    }
    // On the play lane: after a start's "/bet/open" that is still on its way. A lane that takes
    // no more belongs to a program that is ending: its end settles play.
    steps_.onPlayLane([this] { closeNow(); });
}

void AutoPlay::closeNow() {
    diag::info("stopping: closing the betting session");
    // The session is closed while the feed is still up, and play is reported stopped after both.
    closeBetSession(context_);
    if (steps_.closeFeed) {
        steps_.closeFeed();
    }
    finishStop();
}

void AutoPlay::finishStop() {
    // stopDone comes last: it runs the stop's waiters and lets a new start in, which must find the
    // clock stopped and the desk wait cleared.
    runClock_.stop();
    context_.session.main.setDeskWait({});
    machine_.stopDone();
}

}  // namespace velmora
