#pragma once

#include "history/history_store.h"
#include "model/events.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Keeps the running program's history: opens the store, writes each session, bet and statistics
// refresh as it happens, on the thread that raised it. A store that cannot be opened or written
// never holds play up: the first failure is told once (a message and a diagnostic-log line) and
// the history is off for the rest of the run.
namespace velmora::history {

struct RecorderContext {
    std::function<std::int64_t()> nowMs;           // the wall clock, ms since 1970
    std::function<void(const UserMessage&)> tell;  // the user's message
};

class HistoryRecorder {
public:
    explicit HistoryRecorder(RecorderContext context);

    // Opens (creating) that file; false, told, when it cannot be.
    bool open(const std::filesystem::path& file);
    bool on() const;

    void playStarted(bool simulated, const std::string& limits, const std::string& phone);
    void playStopped(PlayCause cause, const std::string& reason);
    void betPlaced(const BetPlacedEvent& event);
    // balance: the balance after it, when known.
    void betSettled(const BetSettledEvent& event, std::optional<Money> balance);
    void statistics(const StatisticsEvent& event);

private:
    // Runs a write; on failure the history goes off.
    template <typename Write>
    void write(const char* what, Write&& write);
    void turnOff(const std::string& problem);

    RecorderContext context_;
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::unique_ptr<HistoryStore> store_;
    std::int64_t session_ = 0;
};

}  // namespace velmora::history
