#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::sim {

using SimClock = std::chrono::steady_clock;

enum class FrameKind { text, binary, ping, pong, close };

// A frame the simulator received from a client.
struct ReceivedFrame {
    std::uint64_t connectionId = 0;
    FrameKind kind = FrameKind::text;
    std::string text;  // payload (a message's full text, or a control frame's payload)
    SimClock::time_point time;
};

// One TCP connection the simulator accepted and what became of it.
struct ConnectionRecord {
    std::uint64_t id = 0;
    bool refused = false;   // closed at accept (fault switch)
    bool stalled = false;   // TLS done, upgrade never answered (fault switch)
    bool upgraded = false;  // WebSocket handshake completed
    bool closed = false;
    std::string target;  // request target of the upgrade, e.g. "/fxLive/fxLB?gameType=h5multi3"
    std::string sid;     // sid of its accepted hall login
    bool loggedIn = false;
};

// The true outcome of one round, recorded when the round reaches "waiting".
struct RoundOutcome {
    std::string tableKey;
    std::string rn;
    std::string rs;
    std::string pk;  // final "pk" text
    int playerPoints = 0;
    int bankerPoints = 0;
    char result = 'T';  // 'P', 'B' or 'T'
    int shoe = 0;       // shoe number of the table, from 1
    int roundInShoe = 0;
};

// One stake of a bet message and, once the round ended, its settlement. Amounts in cents.
struct BetRecord {
    std::uint64_t connectionId = 0;
    std::string tableKey;
    std::string roundSerial;  // as sent by the client
    std::string side;         // "b1" banker, "b2" player, "b3" tie
    std::int64_t stakeCents = 0;
    std::string runEor;  // empty when taken
    bool settled = false;
    char result = 0;                 // the round's result letter once settled
    std::int64_t returnedCents = 0;  // paid back at settlement, stake included (0 on a loss)
};

// A table's betting state as it left in an "onUpdateGameInfo" message.
struct BettingStateSent {
    std::string tableKey;
    std::string rs;
    int cd = 0;
    SimClock::time_point time;  // when the message was made, right before it is sent
};

// Everything the simulator has seen and done; read by tests through CasinoRecords.
struct CasinoLog {
    std::vector<ConnectionRecord> connections;
    std::vector<ReceivedFrame> frames;
    std::vector<RoundOutcome> rounds;
    std::vector<BetRecord> bets;
    std::vector<std::string> jsonPingsSent;  // texts of the {"ping":...} messages sent
    std::vector<std::string> pingEchoes;     // received messages carrying a "ping" member
    std::uint64_t wsPingsSent = 0;
    std::int64_t balanceCents = 0;
    std::uint64_t updatesSent = 0;              // "onUpdateGameInfo" messages sent, all connections
    std::vector<BettingStateSent> bettingSent;  // with CasinoSimOptions::recordBettingStates
};

// Thread-safe holder of the log, with a wait for a condition.
class CasinoRecords {
public:
    using Predicate = std::function<bool(const CasinoLog&)>;

    // Changes the log under its lock and wakes waiters.
    void update(const std::function<void(CasinoLog&)>& change);

    CasinoLog snapshot() const;

    // Reads the log under its lock without copying it.
    template <typename F>
    auto read(F&& reader) const {
        std::lock_guard lock(mutex_);
        return reader(static_cast<const CasinoLog&>(log_));
    }

    // Waits until pred holds (checked under the lock at each change), or the timeout passes.
    bool waitFor(const Predicate& pred, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    CasinoLog log_;
};

// Money in cents as the feed's credit text: "1000", "1142.5", "1142.55".
std::string centsText(std::int64_t cents);

}  // namespace velmora::sim
