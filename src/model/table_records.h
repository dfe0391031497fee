#pragma once

#include "model/round.h"
#include "model/section_lock.h"
#include "model/shared_text.h"
#include "model/side.h"
#include "model/view_state.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {

// The last service answers about bets of one table.
// Written by the ante (play lane) and the round report (report lane).
struct BetTicket {
    std::atomic<std::int32_t> replyCode{0};
    SharedText replyMsg;  // message of the last accepted ante answer or round report
};

// Where a table's shown state is kept (its round, result rows, road, chips, side and status), from
// which its panel is made. Unbound (nullptr) until the main window lays the panels out, and for
// tables that have no panel.
struct TableDisplay {
    TableStore* store = nullptr;
    bool bound() const { return store != nullptr; }
};

// Everything kept about one table. A table's updates run one at a time under updateLock, so the
// plain fields have one writer at a time; fields written from other threads are SharedText or
// atomic.
struct TableSlot {
    // The round the table's updates are about: number and serial of the round last seen betting,
    // the state of the current update, the hands and the result.
    Round round;
    SharedText betReply;  // written by the feed thread (bet replies), read by bet tasks
    std::string tableKey;
    SharedText feedSid;  // written by the feed thread
    std::string name;
    TableDisplay display;
    std::int32_t listRow = 0;
    // Betting rounds seen opening, so that the desk loop can tell a quiet table.
    std::atomic<std::uint32_t> bettingRounds{0};
    std::vector<Side> history;  // the shoe's results, oldest first
    std::string historyCsv;     // the history as the ante request sends it ("B,P,T")
    BetTicket ticket;

    // When the betting of round bettingRound ends, as far as its countdown tells; max() when no
    // countdown is known. Requests for that round's bet are given up then.
    std::string bettingRound;
    std::chrono::steady_clock::time_point bettingEnds =
        std::chrono::steady_clock::time_point::max();

    // Whether the latest update showed the round (round.serial) still open for betting; an ante
    // answer checks it under updateLock before its bet goes out.
    bool bettingOpen = false;
    // A settled round is being reported and its statistics fetched: the table places no bet
    // before that is done, so that the table's next ante always follows its last round's report.
    std::atomic<bool> settling{false};

    // Serialises the updates of this table. Held for one update, which never waits for the
    // network: no service call and no sleep runs under it.
    std::mutex updateLock;
};

struct TableBetState {
    std::string lastRoundNo;
    std::string lastRoundSerial;
    // The round whose serial was no number, once told: one word per round, not one per countdown.
    std::string badSerialRoundNo;
    SectionLock uiLock;
};

}  // namespace velmora
