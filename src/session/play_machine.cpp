/*
 * Keeps the state of automatic play and passes each change of it on to the window state and the
 * event sink. The modifying methods hand a small function to commit, which applies it under the
 * lock, checks whether a stop's waiters can go on, and then publishes, raises the event and makes
 * the calls. A run number ties antes and bets to the start they belong to, so late results of an
 * earlier run are recognised. During a stop the bets and the due reports are the two conditions
 * that the stop's steps wait on, and stopDone or abandon ends it.
 */
#include "session/play_machine.h"

#include "model/main_state.h"

#include <algorithm>
#include <chrono>

namespace velmora {
namespace {

// A bet a stop waits for: the casino took it, or its answer is still awaited.
bool awaited(const PendingBet& bet) {
    return bet.sent && bet.answer != CasinoAnswer::Refused;
}

bool anyAwaited(const PlayState& state) {
    return std::any_of(state.bets.begin(), state.bets.end(),
                       [](const auto& entry) { return awaited(entry.second); });
}

}  // namespace

PlayMachine::PlayMachine(MainState& main, EventSink& events) : main_(main), events_(events) {}

// order_ is held through publishing and telling, mutex_ only while the state changes. Handlers can
// therefore read the state or start another change, but change itself runs with mutex_ held and
// must not call a method that locks it again.
template <typename Change>
void PlayMachine::commit(Change&& change) {
    After after;
    {
        std::lock_guard order(order_);
        std::optional<PlayState> published;
        {
            std::lock_guard lock(mutex_);
            // The copy tells whether anything changed; a refused request publishes nothing.
            const PlayState before = state_;
            change(after);
            // Checked after every change, so whichever one settles the last bet or answers the
            // last report releases the stop.
            checkWaiters(after);
            if (!(state_ == before)) {
                published = state_;
            }
        }
        if (after.beforeEvent) {
            after.beforeEvent();
        }
        if (published) {
            main_.setPlay(std::move(*published));
        }
        if (after.event) {
            events_.play(*after.event);
        }
    }
    // What waited for this change goes on without any of the machine's locks.
    for (auto& call : after.calls) {
        if (call) {
            call();
        }
    }
}

// Copies cause and reason out of the state, so a caller must set both before entering the phase.
// Fields added to the event, such as leftOpen, are filled in afterwards.
void PlayMachine::enter(PlayPhase phase, After& after) {
    PlayEvent event;
    event.phase = phase;
    event.from = state_.phase;
    event.cause = state_.cause;
    event.reason = state_.reason;
    state_.phase = phase;
    after.event = std::move(event);
}

void PlayMachine::checkWaiters(After& after) {
    if (state_.phase != PlayPhase::Stopping) {
        return;
    }
    // Refused and unsent bets do not hold up a stop. The exchange empties the slot, so the
    // callback is made once.
    if (betsDone_ && !anyAwaited(state_)) {
        after.calls.push_back(std::exchange(betsDone_, {}));
    }
    if (reportsDone_ && reportsDue_.empty()) {
        after.calls.push_back(std::exchange(reportsDone_, {}));
    }
}

bool PlayMachine::requestStart() {
    bool taken = false;
    commit([&](After& after) {
        if (!state_.idle()) {
            return;
        }
        // Remembered so that a failed start returns to Idle or Stopped, whichever it came from.
        beforeStart_ = state_.phase;
        enter(PlayPhase::Starting, after);
        taken = true;
    });
    return taken;
}

bool PlayMachine::startGranted(bool simulated, const std::function<void()>& beforeTold) {
    bool granted = false;
    commit([&](After& after) {
        if (state_.phase != PlayPhase::Starting) {
            return;
        }
        after.beforeEvent = beforeTold;
        state_.simulated = simulated;
        // The new number makes playRuns, endAnte and holdBet turn away anything that still carries
        // the previous run's.
        ++state_.run;
        state_.cause = PlayCause::User;
        state_.reason.clear();
        enter(PlayPhase::Running, after);
        granted = true;
    });
    return granted;
}

void PlayMachine::startFailed() {
    commit([&](After& after) {
        // If a stop has taken over meanwhile, the phase is no longer Starting and must stay as it
        // is.
        if (state_.phase == PlayPhase::Starting) {
            enter(beforeStart_, after);
        }
    });
}

PlayMachine::StopBegun PlayMachine::beginStop(PlayCause cause, std::string reason,
                                              std::function<void()> done) {
    StopBegun begun = StopBegun::Joined;
    commit([&](After& after) {
        // Queued before the phase is looked at, so a call that joins a running stop is also told
        // of its end.
        if (done) {
            stopWaiters_.push_back(std::move(done));
        }
        if (state_.phase == PlayPhase::Stopping) {
            return;
        }
        // Only the stop that begins sets cause and reason; a joining one does not overwrite them.
        state_.cause = cause;
        state_.reason = std::move(reason);
        betsDone_ = {};
        reportsDone_ = {};
        leftOpen_.clear();
        enter(PlayPhase::Stopping, after);
        begun = StopBegun::Began;
    });
    return begun;
}

void PlayMachine::whenBetsDone(std::function<void()> done) {
    // commit checks the waiters right after this is stored, so with no bet in flight the callback
    // is made before whenBetsDone returns.
    commit([&](After&) { betsDone_ = std::move(done); });
}

std::vector<PendingBet> PlayMachine::dropBets() {
    std::vector<PendingBet> dropped;
    commit([&](After&) {
        for (auto it = state_.bets.begin(); it != state_.bets.end();) {
            // Bets with nothing at stake stay in the map until stopDone clears it.
            if (awaited(it->second)) {
                dropped.push_back(it->second);
                it = state_.bets.erase(it);
            } else {
                ++it;
            }
        }
        // Kept for the Stopped event that stopDone raises later.
        leftOpen_.insert(leftOpen_.end(), dropped.begin(), dropped.end());
    });
    return dropped;
}

void PlayMachine::whenReportsDone(std::function<void()> done) {
    commit([&](After&) { reportsDone_ = std::move(done); });
}

void PlayMachine::stopDone() {
    commit([&](After& after) {
        if (state_.phase != PlayPhase::Stopping) {
            return;  // the program ended it first
        }
        // What is left had nothing at stake: refused bets and decisions that were not staked on.
        state_.bets.clear();
        state_.anteTable = 0;
        reportsDue_.clear();
        betsDone_ = {};
        reportsDone_ = {};
        enter(PlayPhase::Stopped, after);
        // enter has just created the event, so the bets can be attached; the exchange leaves the
        // list empty for the next stop.
        after.event->leftOpen = std::exchange(leftOpen_, {});
        for (auto& waiter : std::exchange(stopWaiters_, {})) {
            after.calls.push_back(std::move(waiter));
        }
    });
}

std::vector<PendingBet> PlayMachine::abandon() {
    std::vector<PendingBet> left;
    commit([&](After& after) {
        for (const auto& [table, bet] : state_.bets) {
            if (awaited(bet)) {
                left.push_back(bet);
            }
        }
        // Bets dropped at a stop's bound that no event has named yet are returned as well, ahead
        // of those still in flight.
        left.insert(left.begin(), leftOpen_.begin(), leftOpen_.end());
        leftOpen_.clear();
        state_.bets.clear();
        state_.anteTable = 0;
        reportsDue_.clear();
        betsDone_ = {};
        reportsDone_ = {};
        // When play is already idle there is no second Stopped event, but the waiters below still
        // run.
        if (!state_.idle()) {
            // A stop under way keeps its own cause and reason.
            if (state_.phase != PlayPhase::Stopping) {
                state_.cause = PlayCause::Exit;
                state_.reason.clear();
            }
            enter(PlayPhase::Stopped, after);
            after.event->leftOpen = left;
        }
        for (auto& waiter : std::exchange(stopWaiters_, {})) {
            after.calls.push_back(std::move(waiter));
        }
    });
    // Wakes the threads in answeredBet, whose bets are now gone.
    answered_.notify_all();
    return left;
}

PlayState PlayMachine::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

bool PlayMachine::selectDesk(int desk) {
    bool taken = false;
    commit([&](After&) {
        // Desk 0 stands for no desk, and a desk already chosen must be dropped before another can
        // be taken.
        if (state_.phase != PlayPhase::Running || state_.desk != 0 || desk == 0) {
            return;
        }
        state_.desk = desk;
        state_.lastDesk = desk;
        taken = true;
    });
    return taken;
}

void PlayMachine::dropDesk() {
    // lastDesk is left alone, so the previous choice is still known.
    commit([&](After&) { state_.desk = 0; });
}

void PlayMachine::roundDoneOnDesk(int table) {
    {
        // Most round ends are of tables nobody plays: no change, no lock order to take.
        std::lock_guard lock(mutex_);
        if (state_.desk != table || table == 0) {
            return;
        }
    }
    commit([&](After&) {
        // Looked at again because the state may have changed between the two locks. The desk is
        // released only when its last ante was accepted and no bet of that table remains;
        // otherwise the selection stands.
        if (state_.running() && state_.desk == table && state_.lastAnte == AnteOutcome::Accepted &&
            !state_.bets.contains(table)) {
            state_.desk = 0;
        }
    });
}

// Gives the run number that the caller hands back to endAnte, or 0 when refused. A bet held at any
// table, or an ante still open, blocks a new one.
std::uint64_t PlayMachine::beginAnte(int table) {
    const auto mayBegin = [&] {
        return state_.phase == PlayPhase::Running && state_.desk == table && table != 0 &&
               state_.bets.empty() && state_.anteTable == 0;
    };
    {
        // Asked at every countdown of every table: a refusal takes no more than a look.
        std::lock_guard lock(mutex_);
        if (!mayBegin()) {
            return 0;
        }
    }
    std::uint64_t run = 0;
    // The test is repeated because another thread may have begun an ante since the first look.
    commit([&](After&) {
        if (mayBegin()) {
            state_.anteTable = table;
            run = state_.run;
        }
    });
    return run;
}

bool PlayMachine::playRuns(std::uint64_t run) const {
    std::lock_guard lock(mutex_);
    return state_.phase == PlayPhase::Running && state_.run == run;
}

void PlayMachine::endAnte(int table, std::uint64_t run, std::optional<AnteOutcome> outcome) {
    commit([&](After&) {
        // An ante from an earlier run must not touch the outcome or the open ante of the present
        // one.
        if (run != state_.run) {
            return;
        }
        // Without an outcome the ante is still closed, and lastAnte keeps its earlier value.
        if (outcome) {
            state_.lastAnte = *outcome;
        }
        if (state_.anteTable == table) {
            state_.anteTable = 0;
        }
    });
}

bool PlayMachine::holdBet(PendingBet bet, const std::function<void()>& send) {
    bool held = false;
    commit([&](After&) {
        // The last look before the frame goes out: a stop that began first sends nothing.
        if (state_.phase != PlayPhase::Running || bet.table == 0 || bet.run != state_.run) {
            return;
        }
        // Read before the bet is moved into the map.
        const int table = bet.table;
        state_.bets[table] = std::move(bet);
        // The bet is recorded first, so an answer finds it however quickly it comes. send runs
        // with mutex_ held: a stop cannot slip in between, and send must not call back into the
        // machine.
        if (send) {
            send();
        }
        held = true;
    });
    return held;
}

std::optional<PendingBet> PlayMachine::answerBet(int table, std::string_view runEor) {
    std::optional<PendingBet> answered;
    commit([&](After&) {
        const auto found = state_.bets.find(table);
        // Only the first answer to a sent bet counts; a repeated one gives nullopt and leaves the
        // stored result alone.
        if (found == state_.bets.end() || !found->second.sent ||
            found->second.answer != CasinoAnswer::Awaiting) {
            return;
        }
        // An empty runEor means the casino took the bet; any text is kept as the refusal.
        found->second.answer = runEor.empty() ? CasinoAnswer::Taken : CasinoAnswer::Refused;
        found->second.runEor = std::string(runEor);
        answered = found->second;
    });
    if (answered) {
        answered_.notify_all();
    }
    return answered;
}

std::optional<PendingBet> PlayMachine::closeBetRound(int table) {
    {
        std::lock_guard lock(mutex_);
        if (!state_.bets.contains(table)) {
            return std::nullopt;
        }
    }
    std::optional<PendingBet> closing;
    commit([&](After&) {
        const auto found = state_.bets.find(table);
        // The flag hands the closing of a round to one caller; a second call for the same bet gets
        // nullopt.
        if (found == state_.bets.end() || found->second.closing) {
            return;
        }
        found->second.closing = true;
        closing = found->second;
    });
    return closing;
}

std::optional<PendingBet> PlayMachine::answeredBet(int table, std::chrono::milliseconds wait,
                                                   const std::function<bool()>& stopped) {
    // Waits on mutex_ alone, without order_, so the change that brings the answer can go through
    // meanwhile.
    std::unique_lock lock(mutex_);
    const auto awaitingAnswer = [&] {
        // Looked up afresh each time, since the bet may be erased while the wait has released the
        // lock.
        const auto found = state_.bets.find(table);
        return found != state_.bets.end() && found->second.sent &&
               found->second.answer == CasinoAnswer::Awaiting;
    };
    const auto until = std::chrono::steady_clock::now() + wait;
    // In short slices, so that the caller's own stop ends the wait too.
    while (awaitingAnswer() && !(stopped && stopped()) &&
           std::chrono::steady_clock::now() < until) {
        answered_.wait_until(lock, std::min(until, std::chrono::steady_clock::now() +
                                                       std::chrono::milliseconds(20)));
    }
    const auto found = state_.bets.find(table);
    if (found == state_.bets.end()) {
        return std::nullopt;
    }
    // After a timeout or a stop this may be a bet whose answer is still Awaiting, so the caller
    // has to check it.
    return found->second;
}

void PlayMachine::finishBet(int table) {
    // During a stop, erasing the last awaited bet is what lets the stop go on to the reports.
    commit([&](After&) { state_.bets.erase(table); });
}

void PlayMachine::reportDue(int table, const std::string& roundSerial) {
    // Counted per table and round: two reports due for one round need two reportDone calls before
    // the entry goes.
    commit([&](After&) { ++reportsDue_[{table, roundSerial}]; });
}

void PlayMachine::reportDone(int table, const std::string& roundSerial) {
    commit([&](After&) {
        const auto found = reportsDue_.find({table, roundSerial});
        // The entry is erased at zero because a stop waits for the map to be empty. An unknown
        // round is ignored.
        if (found != reportsDue_.end() && --found->second <= 0) {
            reportsDue_.erase(found);
        }
    });
}

}  // namespace velmora
