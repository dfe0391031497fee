#pragma once

#include "model/events.h"
#include "service/service_channel.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace velmora {

class FeedLink;
class FileSystem;
class SessionState;
class UrlOpener;

// The program's stop signal: every wait of the automatic play waits on it, so that program exit
// ends them at once instead of sleeping on.
class StopSignal {
public:
    // Waits for the duration; false when the stop came first or had already come.
    bool waitFor(std::chrono::milliseconds duration);
    void requestStop();
    bool stopRequested() const;
    // How many waits have begun, for the rules that count their waits.
    std::uint64_t waitsBegun() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
    std::uint64_t waits_ = 0;
};

// The waits of the automatic play; tests and benchmarks shorten them.
struct PlayDelays {
    std::chrono::milliseconds anteRetry{1000};        // between ante attempts
    std::chrono::milliseconds afterSettlement{1000};  // before the statistics after a round
    std::chrono::milliseconds statisticsRetry{1000};  // between statistics attempts
    std::chrono::milliseconds deskBeforeAsk{600};     // desk loop, before asking the service
    std::chrono::milliseconds deskTurn{1000};         // desk loop, after every turn
    std::chrono::milliseconds startWait{5000};        // start command, before the statistics
    int deskIdleTurnLimit = 1200;  // turns after which a standing table selection is dropped
};

// The round a pending bet was placed on, so that it is settled against that round and no other.
struct BetRound {
    std::string serial;  // "rs"
    std::string number;  // "rn"
};

// Everything the table updates, the betting and the session commands need from the rest of the
// program. The composition root builds it with the real collaborators; tests give fakes.
struct BettingContext {
    // files: where the bet log goes; none given: the machine's own file system.
    BettingContext(SessionState& session, const ServiceChannel& service, FeedLink& feed,
                   EventSink& events, UrlOpener& urlOpener, PlayDelays delays = {},
                   FileSystem* files = nullptr);
    BettingContext(const BettingContext&) = delete;
    BettingContext& operator=(const BettingContext&) = delete;

    SessionState& session;
    const ServiceChannel& service;
    FeedLink& feed;
    EventSink& events;
    UrlOpener& urlOpener;  // opens download addresses
    FileSystem& files;     // the bet log's
    StopSignal stop;
    PlayDelays delays;

    // Guards the maximum-profit comparison of concurrent statistics refreshes.
    std::mutex maxProfitLock;

    void setPendingBetRound(int table, BetRound round);
    // The round of the table's pending bet, removed: a bet is settled once.
    std::optional<BetRound> takePendingBetRound(int table);

    // Log/中挂.txt under the program directory.
    std::filesystem::path betLogPath() const;

    // The answer's text, empty when none came by the deadline (or the service's own limit).
    std::string callService(const std::string& pathAndQuery,
                            ServiceChannel::Deadline deadline = ServiceChannel::kNoDeadline) const;
    void show(const UserMessage& message) const { events.message(message); }

private:
    mutable std::mutex pendingMutex_;
    std::map<int, BetRound> pendingBetRounds_;
};

}  // namespace velmora
