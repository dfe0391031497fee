#pragma once

#include "model/events.h"
#include "model/play_gate.h"
#include "model/side.h"
#include "model/timings.h"
#include "service/service_channel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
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

// Everything the table updates, the betting and the session commands need from the rest of the
// program. The composition root builds it with the real collaborators; tests give fakes.
struct BettingContext {
    // files: where the bet log goes; none given: the machine's own file system.
    BettingContext(SessionState& session, PlayGate& play, const ServiceChannel& service,
                   FeedLink& feed, EventSink& events, UrlOpener& urlOpener, PlayDelays delays = {},
                   FileSystem* files = nullptr);
    BettingContext(const BettingContext&) = delete;
    BettingContext& operator=(const BettingContext&) = delete;

    SessionState& session;
    PlayGate& play;  // automatic play's state: read and told through here only
    const ServiceChannel& service;
    FeedLink& feed;
    EventSink& events;
    UrlOpener& urlOpener;  // opens download addresses
    FileSystem& files;     // the bet log's
    StopSignal stop;
    PlayDelays delays;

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
};

}  // namespace velmora
