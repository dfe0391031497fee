/*
 * Writes time-stamped bet lines to files and keeps lines that fail until a later write succeeds.
 * write() first empties the queue through flushLocked(), then appends its own line; if either step
 * fails, the line is queued or, at the bound, dropped and counted. retry() runs the same flush
 * without a new line. Appends also take the process-wide logMutex(), and where both locks are
 * needed mutex_ comes first; keep that order to avoid a deadlock.
 */
#include "betting/bet_log.h"

#include "platform/file_problem.h"
#include "platform/local_time.h"
#include "platform/path_text.h"
#include "text/encodings.h"

#include <ctime>
#include <mutex>

namespace velmora {
namespace {

std::mutex& logMutex() {
    // Created on first use and shared by appendLogLine() and the BetLog objects, so their appends
    // exclude each other even on the same file.
    static std::mutex mutex;
    return mutex;
}

std::string fileBytes(std::string_view stampedLine) {
    return utf8ToGbk(stampedLine) + "\r\n";
}

}  // namespace

std::string logLineText(std::string_view message, std::chrono::system_clock::time_point when) {
    const std::tm local = localTime(std::chrono::system_clock::to_time_t(when));
    char stamp[32];
    // The stamp takes 19 characters plus the terminator, which fits the buffer; the returned
    // length leaves the terminator out.
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string line(stamp, length);
    line += "   ";
    line += message;
    return line;
}

bool appendLogLine(std::string_view message, const std::filesystem::path& path, FileSystem& files) {
    const std::string bytes = fileBytes(logLineText(message, std::chrono::system_clock::now()));
    std::lock_guard lock(logMutex());
    return files.appendFile(path, bytes);
}

BetLog::BetLog(FileSystem& files, std::size_t bound) : files_(files), bound_(bound) {
    // Set once here: noteFailureLocked() changes only file and cause, so each reported trouble
    // carries the bound.
    trouble_.bound = bound;
}

BetLog::Result BetLog::write(std::string_view message, const std::filesystem::path& path,
                             std::chrono::system_clock::time_point when) {
    Line line{path, logLineText(message, when), {}};
    line.bytes = fileBytes(line.text);
    std::lock_guard lock(mutex_);
    // Taken before anything changes, because it decides below whether this call starts, continues
    // or ends a failure.
    const bool wasFailing = failing_;
    // The lines that wait go first: the file keeps the order in which bets settled.
    if (flushLocked()) {
        bool written = false;
        {
            std::lock_guard files(logMutex());
            written = files_.appendFile(line.path, line.bytes);
        }
        if (written) {
            std::optional<BetLogEvent> recovered;
            if (wasFailing) {
                recovered = recoveredLocked();
            }
            return resultLocked(Fate::Written, recovered);
        }
        noteFailureLocked(line.path);
    }
    // Reached when older lines could not be flushed or when this line's own append failed. In the
    // first case the new line is not tried, as it would overtake the older ones.
    Fate fate = Fate::Waiting;
    if (waiting_.size() < bound_) {
        waiting_.push_back(std::move(line));
    } else {
        fate = Fate::Dropped;
        ++dropped_;
    }
    std::optional<BetLogEvent> change;
    // Each stage is told once per failure: the first failed line reports Failing, the first drop
    // in a later call reports Dropping, and further failures report no change.
    if (!wasFailing) {
        change = BetLogEvent{BetLogEvent::Change::Failing, {}, 0};
    } else if (fate == Fate::Dropped && !droppingTold_) {
        droppingTold_ = true;
        change = BetLogEvent{BetLogEvent::Change::Dropping, {}, 0};
    }
    // Must be set before resultLocked(), which fills in the trouble only while failing; the
    // dereference below relies on it.
    failing_ = true;
    Result result = resultLocked(fate, change);
    if (result.change) {
        result.change->trouble = *result.trouble;
    }
    return result;
}

BetLog::Result BetLog::retry() {
    std::lock_guard lock(mutex_);
    if (!failing_) {
        return resultLocked(Fate::Written, std::nullopt);
    }
    // A flush may succeed in part: runs already appended have left the queue, and the next attempt
    // starts at the run that failed.
    if (!flushLocked()) {
        return resultLocked(Fate::Waiting, std::nullopt);
    }
    return resultLocked(Fate::Written, recoveredLocked());
}

bool BetLog::failing() const {
    std::lock_guard lock(mutex_);
    return failing_;
}

std::vector<std::string> BetLog::waitingLines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    lines.reserve(waiting_.size());
    for (const Line& line : waiting_) {
        lines.push_back(line.text);
    }
    return lines;
}

bool BetLog::flushLocked() {
    while (!waiting_.empty()) {
        // One append for the run of lines of one file: a recovery after thousands of lines costs
        // one write and one flush to the disk, not one each.
        const std::filesystem::path& path = waiting_.front().path;
        std::size_t run = 0;
        std::string bytes;
        // Only neighbours with the same path are joined: lines for files A, A, B, A become three
        // appends, AA, B and A.
        while (run < waiting_.size() && waiting_[run].path == path) {
            bytes += waiting_[run].bytes;
            ++run;
        }
        bool written = false;
        {
            std::lock_guard files(logMutex());
            written = files_.appendFile(path, bytes);
        }
        if (!written) {
            noteFailureLocked(path);
            return false;
        }
        // Lines leave the queue only after their append succeeded. path refers into the front
        // line, so it must not be used after this.
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(run));
        writtenLate_ += run;
    }
    return true;
}

void BetLog::noteFailureLocked(const std::filesystem::path& path) {
    trouble_.file = pathText(path);
    trouble_.cause = writeProblem(path);
}

BetLogEvent BetLog::recoveredLocked() {
    // Built before the counters are reset below, since the event carries the totals of the failure
    // that ends here.
    BetLogEvent recovered{BetLogEvent::Change::Recovered, trouble_, writtenLate_};
    recovered.trouble.waiting = 0;
    recovered.trouble.dropped = dropped_;
    failing_ = false;
    droppingTold_ = false;
    dropped_ = 0;
    writtenLate_ = 0;
    return recovered;
}

BetLog::Result BetLog::resultLocked(Fate fate, std::optional<BetLogEvent> change) const {
    Result result;
    result.fate = fate;
    result.change = std::move(change);
    if (failing_) {
        // The counts go into a copy; trouble_ itself is not kept up to date with them.
        BetLogTrouble trouble = trouble_;
        trouble.waiting = waiting_.size();
        trouble.dropped = dropped_;
        result.trouble = trouble;
    }
    return result;
}

}  // namespace velmora
