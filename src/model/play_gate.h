#pragma once

#include "model/play_state.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// What the tables, the betting and the desk loop ask of automatic play and tell it. The play state
// machine (src/session) implements it: every change of the play state happens there, under its one
// lock. Callable from any thread.
class PlayGate {
public:
    virtual ~PlayGate() = default;

    virtual PlayState state() const = 0;

    // The desk loop: the service chose this table. Taken while play runs with no table selected;
    // false (nothing changes) otherwise.
    virtual bool selectDesk(int desk) = 0;
    // The desk loop: the selection has stood too long; the service is asked again.
    virtual void dropDesk() = 0;
    // A round of the table has ended and has nothing left to settle: while play runs (or stops),
    // when it is the played table, has no bet in flight and its last ante was accepted, the
    // selection is released (the service picks the next table); an answer of code 3 keeps it.
    // Another table's selection stays, and so does the selection of play that is not running.
    virtual void roundDoneOnDesk(int table) = 0;

    // A round of the table opened for betting: the run the ante belongs to, and the table's ante
    // counts as on its way, when play runs on that table, no bet is in flight on any table and no
    // ante is on its way; 0 otherwise.
    virtual std::uint64_t beginAnte(int table) = 0;
    // Whether that run of play still runs: its ante may ask the service (again). An ante under way
    // ends its course when its table is no longer the played one; a stop ends it.
    virtual bool playRuns(std::uint64_t run) const = 0;
    // The table's ante of that run has ended; outcome: its answer's verdict, none when it brought
    // none. An ante of an earlier run changes nothing.
    virtual void endAnte(int table, std::uint64_t run, std::optional<AnteOutcome> outcome) = 0;
    // An accepted ante's decision for its round: kept in flight, and `send` (the bet frame, if
    // any) run under the play lock, while play runs and is still the bet's run; false when a stop
    // (or another start) came first: nothing is kept and nothing sent.
    virtual bool holdBet(PendingBet bet, const std::function<void()>& send) = 0;

    // The casino's answer to the table's bet in flight (sent, not answered yet): kept, and the bet
    // as answered. None when the table has no such bet: the answer is no answer to any bet of
    // ours.
    virtual std::optional<PendingBet> answerBet(int table, std::string_view runEor) = 0;

    // The table's round has ended: its bet in flight, once; none when it has none.
    virtual std::optional<PendingBet> closeBetRound(int table) = 0;
    // The table's bet as it stands once the casino has answered it, or after the wait, or when
    // stopped() turns true; none when the table has no bet in flight.
    virtual std::optional<PendingBet> answeredBet(int table, std::chrono::milliseconds wait,
                                                  const std::function<bool()>& stopped) = 0;
    // The table's bet is settled and its report on its way: it leaves play.
    virtual void finishBet(int table) = 0;

    // The report of a settled round is on its way, and was answered (or given up).
    virtual void reportDue(int table, const std::string& roundSerial) = 0;
    virtual void reportDone(int table, const std::string& roundSerial) = 0;
};

}  // namespace velmora
