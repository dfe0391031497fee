#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace velmora {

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

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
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

// A message for the user, rendered by the windows.
struct UserMessage {
    enum class Kind {
        Dialog,        // the UI kit's dialog with one button "确定"
        MessageBox,    // a plain message box
        TimedMessage,  // the timed message box captioned "友情提醒" that closes itself
    };
    Kind kind = Kind::Dialog;
    std::string caption;
    std::string text;
};

// Sends a service request (path and query, for example "/bet/ante?userId=..."); gives the answer
// text, empty when nothing came back.
using ServiceSend = std::function<std::string(const std::string& pathAndQuery)>;
// Sends one message on a feed connection.
using FeedSend = std::function<void(std::string_view text, std::uint32_t connectionId)>;

// Everything the table updates, the betting and the session commands need from the rest of the
// program. The composition root fills it; tests put fakes in.
struct BettingContext {
    explicit BettingContext(SessionState& session) : session(session) {}
    BettingContext(const BettingContext&) = delete;
    BettingContext& operator=(const BettingContext&) = delete;

    SessionState& session;
    StopSignal stop;
    PlayDelays delays;
    ServiceSend service;                              // empty: every request fails
    FeedSend feed;                                    // empty: nothing is sent
    std::function<void(const UserMessage&)> message;  // empty: not shown
    UrlOpener* urlOpener = nullptr;                   // opens download addresses
    std::function<void()> stopAutoPlay;               // the stop command, for codes 2 and 4
    std::function<void(int table, std::uint32_t connectionId)> placeBet;  // empty: placeBet
    std::function<void()> refreshStatistics;  // empty: refreshStatistics

    // Guards the maximum-profit comparison of concurrent statistics refreshes.
    std::mutex maxProfitLock;

    // The round serial each table's pending bet was placed on, so that it is settled against that
    // round and no other. Empty when none was recorded.
    void setPendingBetRound(int table, std::string roundSerial);
    std::string pendingBetRound(int table) const;

    // Log/中挂.txt under the program directory.
    std::filesystem::path betLogPath() const;

    std::string callService(const std::string& pathAndQuery) const {
        return service ? service(pathAndQuery) : std::string();
    }
    void show(UserMessage message) const {
        if (this->message) {
            this->message(message);
        }
    }

private:
    mutable std::mutex pendingMutex_;
    std::map<int, std::string> pendingBetRounds_;
};

}  // namespace velmora
