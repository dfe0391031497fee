#include "betting/betting_context.h"

#include "model/session_state.h"
#include "service/service_channel.h"

#include <string>

namespace velmora {
namespace {

// Texts are UTF-8 inside the program; a path made from one must say so on every platform.
std::filesystem::path utf8Path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

bool StopSignal::waitFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    ++waits_;
    return !changed_.wait_for(lock, duration, [this] { return stopped_; });
}

void StopSignal::requestStop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

std::uint64_t StopSignal::waitsBegun() const {
    std::lock_guard lock(mutex_);
    return waits_;
}

bool StopSignal::stopRequested() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

BettingContext::BettingContext(SessionState& session, const ServiceChannel& service, FeedLink& feed,
                               EventSink& events, UrlOpener& urlOpener, PlayDelays delays)
    : session(session),
      service(service),
      feed(feed),
      events(events),
      urlOpener(urlOpener),
      delays(delays) {}

void BettingContext::setPendingBetRound(int table, BetRound round) {
    std::lock_guard lock(pendingMutex_);
    pendingBetRounds_[table] = std::move(round);
}

std::optional<BetRound> BettingContext::takePendingBetRound(int table) {
    std::lock_guard lock(pendingMutex_);
    const auto found = pendingBetRounds_.find(table);
    if (found == pendingBetRounds_.end()) {
        return std::nullopt;
    }
    BetRound round = std::move(found->second);
    pendingBetRounds_.erase(found);
    return round;
}

std::filesystem::path BettingContext::betLogPath() const {
    return utf8Path(session.tableRuntime.programDir) / utf8Path("Log") / utf8Path("中挂.txt");
}

std::string BettingContext::callService(const std::string& pathAndQuery) const {
    return service.send(pathAndQuery);
}

}  // namespace velmora
