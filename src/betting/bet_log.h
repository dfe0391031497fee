#pragma once

#include "model/bet_log_trouble.h"
#include "model/events.h"
#include "platform/file_system.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The text of a log line: local date and time as "YYYY-MM-DD HH:MM:SS", three blanks, message.
std::string logLineText(std::string_view message, std::chrono::system_clock::time_point when);

// Appends one time-stamped line (UTF-8 message, written as GBK with CRLF) at the end of the file,
// creating the file when it does not exist. Each line is one write under a process-wide lock, so
// lines of tables that settle at the same time never mix. False when the line could not be
// written (it is then lost; the caller goes on).
bool appendLogLine(std::string_view message, const std::filesystem::path& path,
                   FileSystem& files = realFileSystem());

// The program's bet log: a line that cannot be written (a full disk, a read-only folder) is not
// lost but waits in memory, stamped with its own time, and the lines that wait go to their files
// in order before the next line, or at retry(), once writing works again. At most `bound` lines
// wait; a line beyond them is dropped (the caller keeps it in the diagnostic log) and counted.
// Thread-safe; lines are written one caller at a time.
class BetLog {
public:
    static constexpr std::size_t kMaxWaitingLines = 5000;

    explicit BetLog(FileSystem& files, std::size_t bound = kMaxWaitingLines);

    enum class Fate {
        Written,  // in the file, after every line that waited
        Waiting,  // kept in memory
        Dropped,  // not kept: bound lines wait already
    };
    struct Result {
        Fate fate = Fate::Written;
        std::optional<BetLogEvent> change;     // what the person is to be told now, if anything
        std::optional<BetLogTrouble> trouble;  // as it stands after; none when nothing waits
    };

    Result write(std::string_view message, const std::filesystem::path& path,
                 std::chrono::system_clock::time_point when = std::chrono::system_clock::now());
    // Writes the lines that wait, in order, as far as the files take them.
    Result retry();
    // True from a line that could not be written until every line that waited is written.
    bool failing() const;
    // The lines that wait, UTF-8 with their time stamps, oldest first.
    std::vector<std::string> waitingLines() const;

private:
    struct Line {
        std::filesystem::path path;
        std::string text;   // UTF-8, stamped
        std::string bytes;  // as the file takes it: GBK, CRLF
    };
    // Writes the waiting lines in order, consecutive lines of one file in one append; true when
    // none is left. Caller holds mutex_.
    bool flushLocked();
    void noteFailureLocked(const std::filesystem::path& path);
    // Ends the failure: every line that waited is written. Caller holds mutex_.
    BetLogEvent recoveredLocked();
    Result resultLocked(Fate fate, std::optional<BetLogEvent> change) const;

    FileSystem& files_;
    const std::size_t bound_;
    mutable std::mutex mutex_;  // guards everything below
    std::deque<Line> waiting_;
    bool failing_ = false;
    bool droppingTold_ = false;
    std::size_t dropped_ = 0;      // since the failure began
    std::size_t writtenLate_ = 0;  // waiting lines written since the failure began
    BetLogTrouble trouble_;        // file and cause of the latest failure
};

}  // namespace velmora
