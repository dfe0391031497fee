#include "betting/betting_context.h"

#include "model/session_state.h"
#include "platform/file_system.h"
#include "platform/path_text.h"

#include <string>

namespace velmora {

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
                               EventSink& events, UrlOpener& urlOpener, PlayDelays delays,
                               FileSystem* files)
    : session(session),
      service(service),
      feed(feed),
      events(events),
      urlOpener(urlOpener),
      files(files != nullptr ? *files : realFileSystem()),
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

std::string BettingContext::callService(const std::string& pathAndQuery,
                                        ServiceChannel::Deadline deadline) const {
    return service.send(pathAndQuery, deadline);
}

}  // namespace velmora
