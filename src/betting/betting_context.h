#pragma once

#include "model/events.h"
#include "model/side.h"
#include "model/timings.h"
#include "service/service_channel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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

// What the casino said to a bet sent on the feed ("onBet").
enum class CasinoAnswer {
    Awaiting,  // sent, no answer yet
    Taken,     // "runEor" empty: the casino took the stake
    Refused,   // "runEor" named an error: nothing was staked
};

// The round an accepted ante was for, so that its bet is settled against that round and no other,
// and only when the casino took it.
struct BetRound {
    std::string serial;  // "rs"
    std::string number;  // "rn"
    // The bet sent to the casino for that round; false when the ante's decision was not clear
    // enough to stake on (no bet went out, so nothing is settled).
    bool sent = false;
    Side side = Side::Banker;  // when sent
    std::int32_t amount = 0;   // the stake in whole units, when sent
    CasinoAnswer answer = CasinoAnswer::Awaiting;
    std::string runEor;  // the casino's refusal, when refused
    // Held here instead of sent: settled by the same rules, against the simulated balance.
    bool simulated = false;
    // The result-list row of the bet's round, when known: its settlement goes there even when the
    // next round's row has opened meanwhile.
    std::optional<std::int32_t> row;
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

    // Set before the bet goes out, so that the casino's answer always finds it.
    void setPendingBetRound(int table, BetRound round);
    // The round of the table's pending bet, removed: a bet is settled once.
    std::optional<BetRound> takePendingBetRound(int table);
    // The same once a bet sent for it has its casino's answer, or after answerWait (the bet
    // stays unanswered), or at once when the program stops.
    std::optional<BetRound> takeAnsweredBetRound(int table, std::chrono::milliseconds answerWait);
    // The casino's answer to the table's bet in flight (sent, not yet answered): recorded, and
    // true. False when the table has no bet in flight: such an answer is no answer to any bet of
    // ours and must change nothing.
    bool answerBetInFlight(int table, std::string_view runEor);

    // Log/中挂.txt under the program directory; Log/模拟.txt while simulated play runs.
    std::filesystem::path betLogPath() const;
    // After each write of the bet log: the first failure is told to the person at once (a
    // message and a lasting warning in the window's state), a success after failures clears it.
    void noteBetLogWrite(bool written);

    // The answer's text, empty when none came by the deadline (or the service's own limit).
    std::string callService(const std::string& pathAndQuery,
                            ServiceChannel::Deadline deadline = ServiceChannel::kNoDeadline) const;
    // The same with why nothing (complete) arrived.
    ServiceAnswer requestService(
        const std::string& pathAndQuery,
        ServiceChannel::Deadline deadline = ServiceChannel::kNoDeadline) const;
    void show(const UserMessage& message) const { events.message(message); }

private:
    std::atomic<bool> betLogFailing_{false};
    mutable std::mutex pendingMutex_;
    std::condition_variable betAnswered_;
    std::map<int, BetRound> pendingBetRounds_;
};

}  // namespace velmora
