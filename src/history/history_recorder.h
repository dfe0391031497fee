#pragma once

#include "history/history_store.h"
#include "model/events.h"
#include "model/history_event.h"
#include "model/pending_bet.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Keeps the running program's history: opens the store, writes each session, bet and statistics
// refresh as it happens, on the thread that raised it, one transaction each. A store that cannot
// be opened or written never holds play up: the write is kept in memory (at most kMaxKept of
// them) and the kept writes are tried again, in order, with the next one; the person is told once
// when writing fails and once when it works again.
namespace velmora::history {

// The real store of that file, for writing.
std::unique_ptr<HistoryStore> openHistoryStore(const std::filesystem::path& file);

struct RecorderContext {
    std::function<std::int64_t()> nowMs;            // the wall clock, ms since 1970
    std::function<void(const HistoryEvent&)> tell;  // what the person is told
    // How the store is opened (a test's may set a size limit on its connection).
    std::function<std::unique_ptr<HistoryStore>(const std::filesystem::path&)> openStore =
        openHistoryStore;
};

class HistoryRecorder {
public:
    // The writes kept in memory while the file cannot be written; any beyond are lost (each one
    // in the diagnostic log).
    static constexpr std::size_t kMaxKept = 10000;

    explicit HistoryRecorder(RecorderContext context);
    ~HistoryRecorder();  // close()
    HistoryRecorder(const HistoryRecorder&) = delete;
    HistoryRecorder& operator=(const HistoryRecorder&) = delete;

    // Opens (creating) that file. A damaged one is moved aside (history.sqlite3.corrupt-<time>,
    // with its -wal and -shm) and a new one begun; the bets an earlier run left open or taken
    // become abandoned. Each is told once. False when the file cannot be opened now (told): the
    // writes are kept and the opening is tried again with each.
    bool open(const std::filesystem::path& file);
    // The last try of the kept writes; those still kept are lost (told, each in the diagnostic
    // log). No write is kept after it.
    void close();
    // Every write so far is in the file.
    bool upToDate() const;
    std::size_t kept() const;

    void playStarted(bool simulated, const std::string& limits, const std::string& phone);
    // leftOpen: the bets the stop left unsettled, whose outcome the program will never learn.
    void playStopped(PlayCause cause, const StopDetail& detail,
                     const std::vector<PendingBet>& leftOpen);
    void betPlaced(const BetPlacedEvent& event);
    void betAnswered(const BetAnsweredEvent& event);
    // balance: the balance after it, when known.
    void betSettled(const BetSettledEvent& event, std::optional<Money> balance);
    void statistics(const StatisticsEvent& event);

private:
    struct Write {
        std::string what;  // for the diagnostic log, should it be lost
        std::function<void(HistoryStore&)> run;
    };

    // Keeps the write and writes everything kept, in order; then tells what there is to tell.
    void write(std::string what, std::function<void(HistoryStore&)> run);
    // Under the lock: the store, opened now if it is not yet.
    bool reachStore();
    // Under the lock: the kept writes, each in its own transaction, until one fails.
    bool writeKept();
    void failed(const sqlite::Error& error);
    // The write will not reach the file: said in the diagnostic log, with why.
    void lose(const Write& write, const std::string& why);
    void tellNow();
    std::optional<std::int64_t> findThisRun(HistoryStore& store, int table,
                                            const std::string& roundSerial, bool simulated);

    RecorderContext context_;
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::unique_ptr<HistoryStore> store_;
    std::deque<Write> kept_;
    bool opened_ = false;          // open() was called: writes are wanted
    bool failing_ = false;         // told that writing fails, not yet that it works again
    bool lostTold_ = false;        // told, in this failing spell, that writes are being lost
    std::size_t writtenLate_ = 0;  // kept writes written since writing failed
    std::int64_t session_ = 0;     // the session being written, 0 none
    // The bets of this run are those above this id: a round serial of an earlier run may come
    // again (a simulator started anew), and its row is not this run's bet.
    std::int64_t lastEarlierBet_ = -1;
    std::vector<HistoryEvent> toTell_;  // told once the lock is let go
};

}  // namespace velmora::history
