#pragma once

#include "betting/bet_log.h"
#include "model/events.h"
#include "model/play_gate.h"
#include "model/side.h"
#include "model/timings.h"
#include "service/service_channel.h"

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
    // Writes a settled bet's line to the bet log, after the lines that wait for it. A line that
    // cannot be written waits in memory and goes to the diagnostic log at once; the person is told
    // when writing first fails, when the memory's bound is first reached and when the lines that
    // waited are written, and the window's state shows the trouble while it lasts.
    void writeBetLog(std::string_view line, int table, std::string_view roundSerial);
    // Writes the lines that wait, if any (a timer's retry between settlements).
    void retryBetLog();
    // At the program's end: a last try, and the lines still waiting named in the diagnostic log.
    void finishBetLog();

    // The answer's text, empty when none came by the deadline (or the service's own limit).
    std::string callService(const std::string& pathAndQuery,
                            ServiceChannel::Deadline deadline = ServiceChannel::kNoDeadline) const;
    // The same with why nothing (complete) arrived.
    ServiceAnswer requestService(
        const std::string& pathAndQuery,
        ServiceChannel::Deadline deadline = ServiceChannel::kNoDeadline) const;
    void show(const UserMessage& message) const { events.message(message); }

    BetLog betLog;

private:
    void tellBetLog(const BetLog::Result& result);
};

}  // namespace velmora
