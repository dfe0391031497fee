/*
 * Paces play with a stoppable wait, passes requests to the service and keeps the bet log's
 * condition visible. A stop is permanent, since the flag is set here and not cleared, so a wait
 * begun after it returns at once. The results of writing and retrying the log go through
 * tellBetLog, which updates the window's state before it raises the event.
 */
#include "betting/betting_context.h"

#include "model/session_state.h"
#include "platform/diagnostic_log.h"
#include "platform/file_system.h"
#include "platform/path_text.h"

#include <algorithm>
#include <string>

namespace velmora {

// The predicate's value is negated, so true means the time ran out without a stop; a wait of 0 ms
// still returns false once stopped. A spurious wake-up rechecks the flag and sleeps on.
bool StopSignal::waitFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    ++waits_;
    return !changed_.wait_for(lock, duration, [this] { return stopped_; });
}

void StopSignal::requestStop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a waiter between its check and its sleep cannot miss the
        // notification.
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

// betLog takes this->files, as the parameter may be null; files must stay declared before betLog,
// or the log would get an unset reference.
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
      delays(delays),
      betLog(this->files) {}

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

void BettingContext::writeBetLog(std::string_view line, int table, std::string_view roundSerial) {
    const BetLog::Result result = betLog.write(line, betLogPath());
    switch (result.fate) {
        case BetLog::Fate::Written:
            break;
        case BetLog::Fate::Waiting:
            // Here too at once: the memory is lost if the program ends before the file mends.
            diag::error("bet log: the line of table {} round {} waits in memory ({} waiting): {}",
                        table, roundSerial, result.trouble ? result.trouble->waiting : 0, line);
            break;
        case BetLog::Fate::Dropped:
            diag::error(
                "bet log: the line of table {} round {} is not kept ({} lines wait already) and "
                "is recorded here only: {}",
                table, roundSerial, result.trouble ? result.trouble->bound : 0, line);
            break;
    }
    tellBetLog(result);
}

void BettingContext::retryBetLog() {
    tellBetLog(betLog.retry());
}

void BettingContext::finishBetLog() {
    tellBetLog(betLog.retry());
    // Read after the retry, so lines it managed to write are not listed.
    const std::vector<std::string> left = betLog.waitingLines();
    if (left.empty()) {
        return;
    }
    diag::error("the program ends with {} lines of the bet log unwritten:", left.size());
    for (const std::string& line : left) {
        diag::error("bet log line unwritten: {}", line);
    }
}

// Trouble without a change refreshes the window's state, with no event; a change without trouble
// hands the state an empty value, which is how an ended trouble is taken off.
void BettingContext::tellBetLog(const BetLog::Result& result) {
    if (!result.trouble && !result.change) {
        return;  // all written, as before: nothing changed
    }
    session.main.setBetLogTrouble(result.trouble);
    if (result.change) {
        events.betLog(*result.change);
    }
}

}  // namespace velmora
