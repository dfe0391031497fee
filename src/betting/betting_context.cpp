#include "betting/betting_context.h"

#include "model/session_state.h"
#include "platform/file_problem.h"
#include "platform/file_system.h"
#include "platform/path_text.h"

#include <algorithm>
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
    return takeAnsweredBetRound(table, std::chrono::milliseconds(0));
}

std::optional<BetRound> BettingContext::takeAnsweredBetRound(int table,
                                                             std::chrono::milliseconds answerWait) {
    std::unique_lock lock(pendingMutex_);
    const auto awaiting = [&] {
        const auto found = pendingBetRounds_.find(table);
        return found != pendingBetRounds_.end() && found->second.sent &&
               found->second.answer == CasinoAnswer::Awaiting;
    };
    const auto until = std::chrono::steady_clock::now() + answerWait;
    // In short slices, so that a stop ends the wait too (it has a signal of its own).
    while (awaiting() && !stop.stopRequested() && std::chrono::steady_clock::now() < until) {
        betAnswered_.wait_until(lock, std::min(until, std::chrono::steady_clock::now() +
                                                          std::chrono::milliseconds(20)));
    }
    const auto found = pendingBetRounds_.find(table);
    if (found == pendingBetRounds_.end()) {
        return std::nullopt;
    }
    BetRound round = std::move(found->second);
    pendingBetRounds_.erase(found);
    return round;
}

bool BettingContext::answerBetInFlight(int table, std::string_view runEor) {
    {
        std::lock_guard lock(pendingMutex_);
        const auto found = pendingBetRounds_.find(table);
        if (found == pendingBetRounds_.end() || !found->second.sent ||
            found->second.answer != CasinoAnswer::Awaiting) {
            return false;
        }
        found->second.answer = runEor.empty() ? CasinoAnswer::Taken : CasinoAnswer::Refused;
        found->second.runEor = std::string(runEor);
    }
    betAnswered_.notify_all();
    return true;
}

std::filesystem::path BettingContext::betLogPath() const {
    // Simulated bets never mix with the record of real ones.
    const char* name = session.main.play().simulated ? "模拟.txt" : "中挂.txt";
    return utf8Path(session.tableRuntime.programDir) / utf8Path("Log") / utf8Path(name);
}

std::string BettingContext::callService(const std::string& pathAndQuery,
                                        ServiceChannel::Deadline deadline) const {
    return service.send(pathAndQuery, deadline);
}

ServiceAnswer BettingContext::requestService(const std::string& pathAndQuery,
                                             ServiceChannel::Deadline deadline) const {
    return service.request(pathAndQuery, deadline);
}

void BettingContext::noteBetLogWrite(bool written) {
    if (written) {
        if (betLogFailing_.exchange(false)) {
            session.main.setBetLogProblem({});
            events.betLog(BetLogEvent{true, {}});
        }
        return;
    }
    const std::filesystem::path path = betLogPath();
    const std::string problem =
        "下注记录 " + pathText(path) + " 无法写入：" + problemText(writeProblem(path));
    session.main.setBetLogProblem(problem);
    if (betLogFailing_.exchange(true)) {
        return;  // told already; the warning stays while it lasts
    }
    events.betLog(BetLogEvent{false, problem});
    events.message(UserMessage{UserMessage::Kind::MessageBox,
                               "下注记录",
                               problem + "。投注照常进行；写入失败的记录只留在诊断日志中。",
                               UserMessage::Icon::Warning,
                               {"确定"}});
}

}  // namespace velmora
