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

BettingContext::BettingContext(SessionState& session, PlayGate& play, const ServiceChannel& service,
                               FeedLink& feed, EventSink& events, UrlOpener& urlOpener,
                               PlayDelays delays, FileSystem* files)
    : session(session),
      play(play),
      service(service),
      feed(feed),
      events(events),
      urlOpener(urlOpener),
      files(files != nullptr ? *files : realFileSystem()),
      delays(delays) {}

std::filesystem::path BettingContext::betLogPath() const {
    // Simulated bets never mix with the record of real ones.
    const char* name = play.state().simulated ? "模拟.txt" : "中挂.txt";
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
