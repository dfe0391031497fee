#include "betting/betting_context.h"

#include "model/session_state.h"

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
    return !changed_.wait_for(lock, duration, [this] { return stopped_; });
}

void StopSignal::requestStop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

bool StopSignal::stopRequested() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

void BettingContext::setPendingBetRound(int table, std::string roundSerial) {
    std::lock_guard lock(pendingMutex_);
    pendingBetRounds_[table] = std::move(roundSerial);
}

std::string BettingContext::pendingBetRound(int table) const {
    std::lock_guard lock(pendingMutex_);
    const auto found = pendingBetRounds_.find(table);
    return found == pendingBetRounds_.end() ? std::string() : found->second;
}

std::filesystem::path BettingContext::betLogPath() const {
    return utf8Path(session.tableRuntime.programDir) / utf8Path("Log") / utf8Path("中挂.txt");
}

}  // namespace velmora
