#pragma once

#include "model/bet_log_trouble.h"
#include "model/desk_wait.h"
#include "model/money.h"
#include "model/play_limits.h"
#include "model/play_state.h"
#include "model/side.h"
#include "model/user_message.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the core tells about itself while it runs: the feed's state, the automatic play's steps and
// the messages for the user. Plain values, raised on the thread that did the work.
namespace velmora {

enum class FeedState {
    Connecting,     // a connection is being dialled
    Connected,      // the WebSocket upgrade succeeded
    HallLoginDone,  // the hall answered the login with the user's information
    Dropped,        // an established connection ended
    Reconnecting,   // the next attempt is due after retryIn
    Closed,         // the feed was closed on purpose (stop, exit)
};

struct FeedEvent {
    FeedState state = FeedState::Connecting;
    std::string url;
    std::uint32_t connectionId = 0;
    std::chrono::milliseconds retryIn{0};
    std::string reason;  // why an attempt failed or a link dropped, when known
};

struct DeskSelectedEvent {
    int table = 0;
    std::string name;
};

struct BetPlacedEvent {
    int table = 0;
    std::string name;
    std::string roundSerial;
    Side side = Side::Banker;
    Money amount;
    bool simulated = false;   // held here, not sent to the casino
    std::string roundNumber;  // the shoe's round as the table shows it ("1-14"), when known
};

// The casino's answer to a bet of ours in flight ("onBet"): it took the stake, or refused it.
struct BetAnsweredEvent {
    int table = 0;
    std::string name;
    std::string roundSerial;
    Side side = Side::Banker;
    Money amount;
    bool taken = false;
    std::string refusal;      // not taken: the casino's "runEor"
    std::string roundNumber;  // the shoe's round as the table shows it, when known
};

struct BetSettledEvent {
    // Refused: the casino refused the bet; Unanswered: it never answered it by the round's end.
    // Neither won nor lost anything.
    enum class Outcome { Won, Lost, Tie, Unknown, Refused, Unanswered };
    int table = 0;
    std::string name;
    std::string roundSerial;
    Side side = Side::Banker;
    std::optional<Side> result;  // the round's side, none when it ended unseen
    Money amount;
    std::optional<Money> profit;  // won or lost (negative); none for a tie, unknown or refused
    Outcome outcome = Outcome::Unknown;
    std::string refusal;  // Refused: the casino's "runEor"
    bool simulated = false;
    std::optional<Money> simulatedBalance;  // simulated: the balance after this settlement
};

struct RoundReportedEvent {
    int table = 0;
    std::string roundSerial;
    std::string resultLetter;  // "B", "P", "T" or empty
    int code = 0;              // the service's answer
    std::string message;
};

struct StatisticsEvent {
    std::string todayProfit;
    std::string monthProfit;
    std::string totalProfit;
    std::string todayTurnover;
    std::string monthTurnover;
    std::string totalTurnover;
    std::string maxProfit;
    bool simulated = false;  // the figures of simulated play
};

// Whether the bet log (Log/中挂.txt) can be written, raised once for each change: a line first
// fails (it waits in memory), the memory's bound is first reached (later lines are dropped from it,
// and kept in the diagnostic log only), and the waiting lines were written after all. Play goes on
// throughout.
struct BetLogEvent {
    enum class Change { Failing, Dropping, Recovered };
    Change change = Change::Failing;
    BetLogTrouble trouble;    // as it stands; Recovered: as it stood before the lines went in
    std::size_t written = 0;  // Recovered: the lines that had waited, now in the file
    bool writable() const { return change == Change::Recovered; }
};

// A change of the play state, raised once per change by the play state machine: the phase it
// entered and the one it left, why (Stopping and Stopped), and for Stopped the bets the stop left
// unsettled (taken by the casino, their round's end unseen by the stop's bound or the program's
// end; they stay unsettled in the history).
struct PlayEvent {
    PlayPhase phase = PlayPhase::Idle;
    PlayPhase from = PlayPhase::Idle;
    PlayCause cause = PlayCause::User;
    std::string reason;
    std::vector<PendingBet> leftOpen;
    // Play began (Running), or ended (Stopped after a stop, or straight from Running when the
    // program ended); a start that came to nothing is neither.
    bool started() const { return phase == PlayPhase::Running; }
    bool stopped() const {
        return phase == PlayPhase::Stopped &&
               (from == PlayPhase::Stopping || from == PlayPhase::Running);
    }
};

// Where the core's events go. Every method does nothing unless overridden, so a part that has
// nothing to say about some event needs no code for it.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void feed(const FeedEvent&) {}
    virtual void deskSelected(const DeskSelectedEvent&) {}
    virtual void deskWait(const DeskWaitEvent&) {}
    virtual void betPlaced(const BetPlacedEvent&) {}
    virtual void betAnswered(const BetAnsweredEvent&) {}
    virtual void betSettled(const BetSettledEvent&) {}
    virtual void roundReported(const RoundReportedEvent&) {}
    virtual void statistics(const StatisticsEvent&) {}
    virtual void betLog(const BetLogEvent&) {}
    virtual void play(const PlayEvent&) {}
    virtual void message(const UserMessage&) {}
    // A play limit was reached while placing a bet (the maximum stake).
    virtual void limitReached(const LimitHit&) {}
};

// For callers that want none of the events.
inline EventSink& ignoredEvents() {
    static EventSink sink;
    return sink;
}

}  // namespace velmora
