/*
 * Holds the values behind the window in one MainValues guarded by a mutex, and tells a shared
 * ChangeTracker which parts have changed. Getters return copies made under the lock. Setters hand
 * a small edit and a mask of window parts to change(), which stores the result, marks the parts
 * and notifies if the tracker asks for it. Simulated play keeps its own balance and statistics
 * beside the real ones, so neither overwrites the other.
 */
#include "model/main_state.h"

#include "text/text_util.h"

#include <utility>

namespace velmora {

MainState::MainState(std::shared_ptr<ChangeTracker> tracker) : tracker_(std::move(tracker)) {}

// The edit is applied to a copy and the whole values are compared, so an edit that alters nothing
// neither marks nor notifies. It runs exactly once, which lets setters move their arguments into
// it. It runs under mutex_, so it must work on the MainValues it is given and not call the
// getters, which take the same mutex.
template <typename Change>
void MainState::change(unsigned part, Change&& apply) {
    bool due = false;
    {
        std::lock_guard lock(mutex_);
        MainValues next = values_;
        apply(next);
        if (next == values_) {
            return;
        }
        values_ = std::move(next);
        // Marking under the lock keeps the mark in step with the values just stored.
        due = tracker_->mark(0, part);
    }
    // Notifying waits until the lock is released, so that whoever is told can read the new values
    // through the getters.
    if (due) {
        tracker_->notify(0, part);
    }
}

// One copy under one lock: use it where several fields must agree, since a change may fall between
// two separate getter calls.
MainValues MainState::values() const {
    std::lock_guard lock(mutex_);
    return values_;
}

Account MainState::account() const {
    std::lock_guard lock(mutex_);
    return values_.account;
}

FeedChoice MainState::feedChoice() const {
    std::lock_guard lock(mutex_);
    return values_.feedChoice;
}

PlayState MainState::play() const {
    std::lock_guard lock(mutex_);
    return values_.play;
}

std::string MainState::titleTail() const {
    std::lock_guard lock(mutex_);
    return values_.titleTail;
}

void MainState::setUserId(std::string userId) {
    change(window_part::kAccount, [&](MainValues& v) { v.account.userId = std::move(userId); });
}

void MainState::setPhone(std::string phone) {
    change(window_part::kAccount, [&](MainValues& v) { v.account.phone = std::move(phone); });
}

// Returns what Account::setBalance said of the text, not whether anything changed: the edit sets
// it before change() compares, so it holds even when the values turn out equal.
bool MainState::setBalance(std::string sent) {
    bool taken = false;
    change(window_part::kAccount,
           [&](MainValues& v) { taken = v.account.setBalance(std::move(sent)); });
    return taken;
}

void MainState::setToken(std::string token) {
    change(window_part::kToken, [&](MainValues& v) { v.feedChoice.token = std::move(token); });
}

void MainState::chooseChannel(int channel) {
    change(window_part::kChannel, [&](MainValues& v) { v.feedChoice.choose(channel); });
}

// The mode and principal are read here, so setBetMode has to come first; a later mode change does
// not touch a balance already started. Clearing first keeps a real session from inheriting the
// balance of an earlier simulated one.
void MainState::startSessionBalance() {
    change(window_part::kAccount, [](MainValues& v) {
        v.simulatedBalance.reset();
        if (v.betMode.simulated) {
            v.simulatedBalance = v.betMode.principal;
        }
    });
}

void MainState::setBetMode(BetMode mode) {
    change(window_part::kCommands, [&](MainValues& v) { v.betMode = mode; });
}

// The profit is signed: with a balance of 10000, a profit of -200 leaves 9800. With no simulated
// balance started, the edit does nothing and no part is marked.
void MainState::moveSimulatedBalance(Money profit) {
    change(window_part::kAccount, [&](MainValues& v) {
        if (v.simulatedBalance) {
            *v.simulatedBalance += profit;
        }
    });
}

BetMode MainState::betMode() const {
    std::lock_guard lock(mutex_);
    return values_.betMode;
}

// Puts the simulated balance into a copy, so the stored account keeps the real one. Both
// conditions are needed: a simulated balance stays stored after its play ends, and the play state
// decides whether it counts.
Account MainState::serviceAccount() const {
    std::lock_guard lock(mutex_);
    Account account = values_.account;
    if (values_.play.simulated && values_.simulatedBalance) {
        account.setBalance(values_.simulatedBalance->text());
    }
    return account;
}

// change() takes its mask before the edit runs, so the parts are worked out first by comparing the
// current state with the new one.
void MainState::setPlay(PlayState play) {
    const PlayState before = this->play();
    unsigned parts = 0;
    if (before.phase != play.phase || before.cause != play.cause || before.reason != play.reason) {
        parts |= window_part::kCommands;
    }
    // Compares simulated play in progress rather than the bare flag: the end of a simulated run
    // counts as a change, a differing flag between two states that are not running does not.
    if ((before.running() && before.simulated) != (play.running() && play.simulated)) {
        // The title and the balance the service is told change with simulated play.
        parts |= window_part::kCommands | window_part::kAccount | window_part::kTitle;
    }
    if (before.desk != play.desk || before.lastDesk != play.lastDesk) {
        parts |= window_part::kDesk;
    }
    if (before.bets != play.bets) {
        parts |= window_part::kPendingBet;
    }
    // A difference in a field not compared above must still be marked, so it goes under kOther
    // instead of an empty mask.
    change(parts == 0 ? window_part::kOther : parts,
           [&](MainValues& v) { v.play = std::move(play); });
}

void MainState::setDeskWait(DeskWait wait) {
    change(window_part::kDesk, [&](MainValues& v) { v.deskWait = wait; });
}

void MainState::setConnectingFeed(bool connecting) {
    change(window_part::kCommands, [&](MainValues& v) { v.connectingFeed = connecting; });
}

namespace {

// The six figures of one statistics answer, as sent.
void fill(Statistics& s, std::string todayProfit, std::string monthProfit, std::string totalProfit,
          std::string todayTurnover, std::string monthTurnover, std::string totalTurnover) {
    // maxProfit is not among the six and is left alone, so a new answer keeps the maximum that
    // raiseMaxProfit reached.
    s.todayProfit = Figure::of(std::move(todayProfit));
    s.monthProfit = Figure::of(std::move(monthProfit));
    s.totalProfit = Figure::of(std::move(totalProfit));
    s.todayTurnover = Figure::of(std::move(todayTurnover));
    s.monthTurnover = Figure::of(std::move(monthTurnover));
    s.totalTurnover = Figure::of(std::move(totalTurnover));
}

}  // namespace

void MainState::setStatistics(std::string todayProfit, std::string monthProfit,
                              std::string totalProfit, std::string todayTurnover,
                              std::string monthTurnover, std::string totalTurnover) {
    change(window_part::kStatistics, [&](MainValues& v) {
        fill(v.statistics, std::move(todayProfit), std::move(monthProfit), std::move(totalProfit),
             std::move(todayTurnover), std::move(monthTurnover), std::move(totalTurnover));
    });
}

void MainState::setSimulatedStatistics(std::string todayProfit, std::string monthProfit,
                                       std::string totalProfit, std::string todayTurnover,
                                       std::string monthTurnover, std::string totalTurnover) {
    change(window_part::kStatistics, [&](MainValues& v) {
        fill(v.simulatedStatistics, std::move(todayProfit), std::move(monthProfit),
             std::move(totalProfit), std::move(todayTurnover), std::move(monthTurnover),
             std::move(totalTurnover));
    });
}

// Replaces the maximum only when today's figure is strictly greater by leadingInteger; on a tie
// the earlier text stays. The maximum in force is returned either way, as the edit runs even when
// nothing changes.
std::string MainState::raiseMaxProfit(std::string_view todayProfit) {
    std::string shown;
    change(window_part::kStatistics, [&](MainValues& v) {
        Figure& max = v.statistics.maxProfit;
        if (leadingInteger(todayProfit) > leadingInteger(max.text)) {
            max = Figure::of(std::string(todayProfit));
        }
        shown = max.text;
    });
    return shown;
}

void MainState::setRunSeconds(int seconds) {
    change(window_part::kRunTime, [&](MainValues& v) { v.runSeconds = seconds; });
}

void MainState::setTitleTail(std::string tail) {
    change(window_part::kTitle, [&](MainValues& v) { v.titleTail = std::move(tail); });
}

std::optional<BetLogTrouble> MainState::betLogTrouble() const {
    std::lock_guard lock(mutex_);
    return values_.betLogTrouble;
}

void MainState::setBetLogTrouble(std::optional<BetLogTrouble> trouble) {
    change(window_part::kWarnings, [&](MainValues& v) { v.betLogTrouble = std::move(trouble); });
}

// Both go in with one edit, so a reader of values() cannot see new limits beside an old tally.
void MainState::setLimitFigures(PlayLimits limits, SessionTally tally) {
    change(window_part::kStatistics, [&](MainValues& v) {
        v.limits = limits;
        v.tally = tally;
    });
}

}  // namespace velmora
