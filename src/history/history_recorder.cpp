/*
 * Keeps the history of play in an SQLite file without letting a failing file stop play. Each event
 * becomes a closure in the queue kept_, and writeKept() runs the queue from the front, one
 * transaction per closure. When the file fails, the queue stays and the next write tries it again
 * from the same place. What the outside should hear is gathered in toTell_ under mutex_ and handed
 * over by tellNow() after the unlock. Nothing is written before open(), and close() makes the last
 * try.
 */
#include "history/history_recorder.h"

#include "platform/diagnostic_log.h"
#include "platform/local_time.h"
#include "platform/path_text.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

namespace velmora::history {

namespace {

// While writing fails, a locked file is waited for this long at each try (instead of the usual
// two seconds): each write of play tries again, and none should hold play up for long.
constexpr std::chrono::milliseconds kRetryWait{20};
// Set again once the queue has been written after a failure, and for the last try in close().
constexpr std::chrono::milliseconds kUsualWait{2000};

// Corrupt does more than name the fault: damaged() is built on it, so a code added to that case
// makes reachStore() move the file aside.
HistoryFault faultOf(const sqlite::Error& error) {
    switch (error.primaryCode()) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return HistoryFault::Locked;
        case SQLITE_FULL:
            return HistoryFault::Full;
        case SQLITE_READONLY:
        case SQLITE_PERM:
            return HistoryFault::ReadOnly;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return HistoryFault::Corrupt;
        case SQLITE_CANTOPEN:
            return HistoryFault::CannotOpen;
        case SQLITE_IOERR:
            return HistoryFault::Io;
        default:
            return HistoryFault::Other;
    }
}

bool damaged(const sqlite::Error& error) {
    return faultOf(error) == HistoryFault::Corrupt;
}

// A failure of the write itself, not of the file: trying it again would fail again and hold up
// every write behind it.
bool unwritable(const sqlite::Error& error) {
    // These codes make writeKept() drop the write and go on; with another code it stays at the
    // front of the queue to be tried again.
    switch (error.primaryCode()) {
        case SQLITE_CONSTRAINT:
        case SQLITE_MISMATCH:
        case SQLITE_TOOBIG:
        case SQLITE_RANGE:
            return true;
        default:
            return false;
    }
}

// The damage a reading connection finds in the file's header and schema, if any. Reading only,
// it leaves the -wal and -shm as they are; a file that is not there, or cannot be read for
// another reason, is left to the writer's opening.
std::optional<sqlite::Error> damageOf(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return std::nullopt;
    }
    try {
        sqlite::Database reader(file, sqlite::Database::Mode::ReadOnly);
        // SQLite does not read the file when it opens it, so a query is needed to bring damage to
        // light.
        sqlite::Statement schema(reader, "SELECT count(*) FROM sqlite_master");
        schema.step();
    } catch (const sqlite::Error& failure) {
        if (damaged(failure)) {
            return failure;
        }
    }
    return std::nullopt;
}

std::filesystem::path withSuffix(std::filesystem::path path, std::string_view suffix) {
    path += std::string(suffix);
    return path;
}

// "history.sqlite3.corrupt-20261214-093005" beside the file, local time; "-2", "-3" ... after it
// when that name is taken.
std::filesystem::path asideName(const std::filesystem::path& file, std::int64_t nowMs) {
    const std::tm local = localTime(static_cast<std::time_t>(nowMs / 1000));
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, ".corrupt-%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::filesystem::path name = withSuffix(file, stamp);
    std::error_code error;
    // Each numbered name is built anew from the stamped one, giving "-2" and then "-3", not
    // "-2-3".
    for (int n = 2; std::filesystem::exists(name, error) && n < 1000; ++n) {
        name = withSuffix(withSuffix(file, stamp), "-" + std::to_string(n));
    }
    return name;
}

// Moves the damaged file, its -wal and its -shm aside under that name; false when the file
// itself could not be moved.
bool moveAside(const std::filesystem::path& file, const std::filesystem::path& aside) {
    std::error_code error;
    // The file itself goes first: if it cannot be moved, its -wal and -shm stay beside it and
    // still belong to it.
    std::filesystem::rename(file, aside, error);
    if (error) {
        diag::error("bet history: {} could not be moved aside: {}", pathText(file),
                    error.message());
        return false;
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::filesystem::path part = withSuffix(file, suffix);
        std::error_code missing;
        if (std::filesystem::exists(part, missing)) {
            // The suffix goes after the new name, where SQLite looks for these files when the
            // moved one is opened.
            std::filesystem::rename(part, withSuffix(aside, suffix), error);
            if (error) {
                // A -wal left beside a new file would be read into it: removed instead.
                diag::error("bet history: {} could not be moved aside ({}); removed",
                            pathText(part), error.message());
                std::filesystem::remove(part, missing);
            }
        }
    }
    return true;
}

std::string betText(int table, const std::string& roundSerial, Side side, Money amount) {
    return "table " + std::to_string(table) + " round " + roundSerial + " " +
           std::string(sideName(side)) + " " + amount.text();
}

// A bet as it is stored before its settlement.
template <typename Event>
BetRecord betRecord(const Event& event, std::int64_t nowMs) {
    // The session is left unset. Callers fill it in when their write runs, because session_ is set
    // by an earlier write that may itself still be in the queue.
    BetRecord bet;
    bet.placedMs = nowMs;
    bet.table = event.table;
    bet.tableName = event.name;
    bet.roundSerial = event.roundSerial;
    bet.side = event.side;
    bet.amount = event.amount;
    return bet;
}

}  // namespace

std::unique_ptr<HistoryStore> openHistoryStore(const std::filesystem::path& file) {
    return std::make_unique<HistoryStore>(file, sqlite::Database::Mode::ReadWrite);
}

HistoryRecorder::HistoryRecorder(RecorderContext context) : context_(std::move(context)) {}

// After an explicit close() this finds an empty queue and no store. Otherwise it may still call
// context_.tell, so whatever that callback uses must be alive here.
HistoryRecorder::~HistoryRecorder() {
    close();
}

bool HistoryRecorder::open(const std::filesystem::path& file) {
    bool open = false;
    {
        std::lock_guard lock(mutex_);
        file_ = file;
        // Set before the file is reached and kept if that fails: later writes are then queued, and
        // each tries the file again.
        opened_ = true;
        // First of all: the bets an earlier run left without an outcome. A program that ended
        // normally marked its own; these are a killed one's.
        kept_.push_front(
            Write{"abandon the bets an earlier run left unsettled", [this](HistoryStore& store) {
                      // Goes through the queue like other writes, so with a file that is locked
                      // now it runs later, yet still ahead of this run's own bets, which must not
                      // be taken for an earlier run's.
                      std::vector<BetRecord> bets = store.abandonUnsettled();
                      if (!bets.empty()) {
                          diag::warn(
                              "bet history: {} bets an earlier run left "
                              "unsettled are abandoned",
                              bets.size());
                          HistoryEvent event;
                          event.kind = HistoryEvent::Kind::Abandoned;
                          event.file = pathText(file_);
                          event.bets = std::move(bets);
                          // Only noted here, since mutex_ is held; writeKept() takes the entry off
                          // again if the commit fails.
                          toTell_.push_back(std::move(event));
                      }
                  }});
        open = writeKept();
        if (open) {
            diag::info("bet history: {}", pathText(file));
        }
    }
    tellNow();
    return open;
}

void HistoryRecorder::close() {
    {
        std::lock_guard lock(mutex_);
        if (!kept_.empty()) {
            if (store_) {
                store_->database().setBusyTimeout(kUsualWait);  // the last chance
            }
            writeKept();
        }
        if (!kept_.empty()) {
            HistoryEvent event;
            event.kind = HistoryEvent::Kind::Lost;
            event.file = pathText(file_);
            event.count = kept_.size();
            event.atEnd = true;
            // Each lost write gets its own log line, while the outside is told once, with the
            // count.
            for (const Write& write : kept_) {
                lose(write, "still kept when the program ended");
            }
            kept_.clear();
            toTell_.push_back(std::move(event));
        }
        store_.reset();
        opened_ = false;
    }
    tellNow();
}

bool HistoryRecorder::upToDate() const {
    std::lock_guard lock(mutex_);
    return store_ != nullptr && kept_.empty();
}

std::size_t HistoryRecorder::kept() const {
    std::lock_guard lock(mutex_);
    return kept_.size();
}

// Swaps the events out under the lock and calls tell without it, so the callback may itself call
// write() or kept() without locking mutex_ twice. Two threads can be inside tell at the same time.
// With no callback set, the events are dropped.
void HistoryRecorder::tellNow() {
    std::vector<HistoryEvent> events;
    {
        std::lock_guard lock(mutex_);
        events.swap(toTell_);
    }
    if (context_.tell) {
        for (const HistoryEvent& event : events) {
            context_.tell(event);
        }
    }
}

// Makes sure store_ is open, with mutex_ held by the caller. A damaged file is moved aside and a
// new one opened in its place; another failure goes to failed() and gives false, and the next
// write starts over from here.
bool HistoryRecorder::reachStore() {
    if (store_) {
        return true;
    }
    try {
        // Looked at first without writing: a writer's connection to a damaged file would remove
        // its -wal at the close.
        std::optional<sqlite::Error> damage = damageOf(file_);
        if (!damage) {
            try {
                store_ = context_.openStore(file_);
            } catch (const sqlite::Error& error) {
                if (!damaged(error)) {
                    throw;
                }
                // Damage that the reading check did not meet but the opening did takes the same
                // way aside.
                damage = error;
            }
        }
        if (damage) {
            // A damaged file is never written into: it is kept aside for whoever wants to look,
            // and the history begins anew.
            const std::filesystem::path aside = asideName(file_, context_.nowMs());
            diag::error("bet history: {} is damaged ({}); moving it to {}", pathText(file_),
                        damage->what(), pathText(aside));
            if (!moveAside(file_, aside)) {
                // The damaged file is still in place, so no store is opened on it; the catch below
                // reports the damage as an ordinary failure.
                throw *damage;
            }
            HistoryEvent event;
            event.kind = HistoryEvent::Kind::MovedAside;
            event.file = pathText(file_);
            event.movedTo = pathText(aside);
            toTell_.push_back(std::move(event));
            store_ = context_.openStore(file_);
        }
        // Read once, before this run adds a bet; a value below 0 means not read yet. If the
        // highest id is 120, then 120 and below belong to earlier runs and 121 is this run's
        // first. An empty table gives 0.
        if (lastEarlierBet_ < 0) {
            sqlite::Statement last(store_->database(), "SELECT COALESCE(MAX(id), 0) FROM bets");
            lastEarlierBet_ = last.step() ? last.integer(0) : 0;
        }
    } catch (const sqlite::Error& error) {
        // Also drops a store that opened but failed at the query, so that no bet is written while
        // lastEarlierBet_ is unread.
        store_.reset();
        failed(error);
        return false;
    }
    // A store first opened during a failure gets the short wait as well, until the queue is
    // through.
    if (failing_) {
        store_->database().setBusyTimeout(kRetryWait);
    }
    return true;
}

// Runs the kept writes in order until none is left or the file fails; the caller holds mutex_. The
// order matters: a bet's write reads the session_ that the session's start has set, and a
// settlement looks for the row its bet has added.
bool HistoryRecorder::writeKept() {
    if (!reachStore()) {
        return false;
    }
    while (!kept_.empty()) {
        // A write that fails changes nothing, in the file or here.
        const std::int64_t session = session_;
        const std::size_t telling = toTell_.size();
        try {
            sqlite::Transaction transaction(store_->database());
            kept_.front().run(*store_);
            transaction.commit();
        } catch (const sqlite::Error& error) {
            // Besides the file, the queued writes change only session_ and toTell_. A write that
            // changes another member needs it put back here too, or its second run would start
            // from a half-made state.
            session_ = session;
            toTell_.resize(telling);
            if (unwritable(error)) {
                lose(kept_.front(), error.what());
                kept_.pop_front();
                continue;
            }
            failed(error);
            return false;
        }
        kept_.pop_front();
        // A renewed failure does not reset the count. If 2 of 5 kept writes go through before the
        // file locks again, and a sixth joins the 3 left, recovery reports 6.
        if (failing_) {
            ++writtenLate_;
        }
    }
    // Reached only with an empty queue, so recovery is not announced while writes are still
    // waiting.
    if (failing_) {
        failing_ = false;
        // Lets the next failure tell of its first loss again.
        lostTold_ = false;
        store_->database().setBusyTimeout(kUsualWait);
        diag::info("bet history: writing works again; {} kept writes written", writtenLate_);
        HistoryEvent event;
        event.kind = HistoryEvent::Kind::Recovered;
        event.file = pathText(file_);
        event.count = std::exchange(writtenLate_, 0);
        toTell_.push_back(std::move(event));
    }
    return true;
}

// Logs each failure, but queues the Failing event only for the first one until writing recovers,
// so that repeated tries do not repeat the message. store_ may be null here, when the opening
// itself failed.
void HistoryRecorder::failed(const sqlite::Error& error) {
    diag::error("bet history: {} cannot be written ({} writes kept): {}", pathText(file_),
                kept_.size(), error.what());
    if (failing_) {
        return;
    }
    failing_ = true;
    writtenLate_ = 0;
    if (store_) {
        store_->database().setBusyTimeout(kRetryWait);
    }
    HistoryEvent event;
    event.kind = HistoryEvent::Kind::Failing;
    event.file = pathText(file_);
    event.fault = faultOf(error);
    event.detail = error.what();
    event.count = kept_.size();
    toTell_.push_back(std::move(event));
}

// Only logs; taking the write out of kept_ and telling the outside are left to the caller.
void HistoryRecorder::lose(const Write& write, const std::string& why) {
    diag::error("bet history: a write is lost ({}): {}", why, write.what);
}

// Queues one write and tries the whole queue at once, so in normal running the write is in the
// file on return. The closure may also run much later, in another call or at close(), and must
// hold copies of all it needs.
void HistoryRecorder::write(std::string what, std::function<void(HistoryStore&)> run) {
    {
        std::lock_guard lock(mutex_);
        if (!opened_) {
            return;  // no history in this run (no Log folder), or closed
        }
        // A full queue gets one more try, which may make room. If it does not, the new write is
        // the one given up, since those already kept may be what later ones build on.
        if (kept_.size() >= kMaxKept) {
            writeKept();
        }
        if (kept_.size() >= kMaxKept) {
            lose(Write{what, {}}, "10,000 writes were kept already");
            // Each loss is logged, but only the first is told until writing recovers; its count is
            // therefore 1.
            if (!lostTold_) {
                lostTold_ = true;
                HistoryEvent event;
                event.kind = HistoryEvent::Kind::Lost;
                event.file = pathText(file_);
                event.count = 1;
                toTell_.push_back(std::move(event));
            }
        } else {
            kept_.push_back(Write{std::move(what), std::move(run)});
            writeKept();
        }
    }
    tellNow();
}

// Treats a match from an earlier run as none, so that run's bets are not changed: with
// lastEarlierBet_ at 120, a match with id 120 gives nothing and 121 is returned. Call it only from
// inside a queued write, when reachStore() has set that limit.
std::optional<std::int64_t> HistoryRecorder::findThisRun(HistoryStore& store, int table,
                                                         const std::string& roundSerial,
                                                         bool simulated) {
    const std::optional<StoredBet> found = store.findBet(table, roundSerial, simulated);
    if (!found || found->id <= lastEarlierBet_) {
        return std::nullopt;
    }
    return found->id;
}

void HistoryRecorder::playStarted(bool simulated, const std::string& limits,
                                  const std::string& phone) {
    // The time is taken now and not when the write runs, so a write that was kept still records
    // when play began.
    const SessionStart start{context_.nowMs(), simulated, limits, phone};
    write("session start",
          [this, start](HistoryStore& store) { session_ = store.beginSession(start); });
}

void HistoryRecorder::playStopped(PlayCause cause, const StopDetail& detail,
                                  const std::vector<PendingBet>& leftOpen) {
    const std::int64_t now = context_.nowMs();
    std::string what = "session stop (" + std::string(causeWord(cause)) + ")";
    // The bets are named in the text because it is all the log shows if this write is lost.
    for (const PendingBet& bet : leftOpen) {
        what += "; abandoned " + betText(bet.table, bet.roundSerial, bet.side, bet.amount);
    }
    write(std::move(what), [this, cause, detail, leftOpen, now](HistoryStore& store) {
        // The bets play gave up on: the program will not learn their outcome.
        for (const PendingBet& left : leftOpen) {
            std::optional<std::int64_t> id =
                findThisRun(store, left.table, left.roundSerial, left.simulated);
            // A bet with no row in this run gets one first, so that there is something to abandon;
            // its placing time is then the time of the stop.
            if (!id) {
                BetRecord bet;
                bet.session = session_;
                bet.placedMs = now;
                bet.table = left.table;
                bet.roundSerial = left.roundSerial;
                bet.roundNumber = left.roundNumber;
                bet.side = left.side;
                bet.amount = left.amount;
                bet.simulated = left.simulated;
                bet.status = left.taken() ? BetStatus::Taken : BetStatus::Open;
                id = store.addBet(bet);
            }
            store.abandonBet(*id);
        }
        // 0 means that no session is stored as running, as when the write of its start was lost;
        // the bets above are abandoned all the same.
        if (session_ != 0) {
            store.endSession(session_, now, cause, detail);
            session_ = 0;
        }
    });
}

void HistoryRecorder::betPlaced(const BetPlacedEvent& event) {
    BetRecord bet = betRecord(event, context_.nowMs());
    bet.roundNumber = event.roundNumber;
    bet.simulated = event.simulated;
    // Held here, a simulated bet stands as if the casino had taken it.
    bet.status = event.simulated ? BetStatus::Taken : BetStatus::Open;
    write("bet sent: " + betText(bet.table, bet.roundSerial, bet.side, bet.amount),
          [this, bet](HistoryStore& store) mutable {
              // The casino's answer may have been written first: the bet is there then.
              if (findThisRun(store, bet.table, bet.roundSerial, bet.simulated)) {
                  // Leaves the row alone, so an answer or a settlement already stored is not set
                  // back to the status of a bet just sent.
                  return;
              }
              bet.session = session_;
              store.addBet(bet);
          });
}

void HistoryRecorder::betAnswered(const BetAnsweredEvent& event) {
    BetRecord bet = betRecord(event, context_.nowMs());
    bet.roundNumber = event.roundNumber;
    bet.status = event.taken ? BetStatus::Taken : BetStatus::Refused;
    write(std::string(event.taken ? "bet taken: " : "bet refused: ") +
              betText(bet.table, bet.roundSerial, bet.side, bet.amount),
          [this, bet](HistoryStore& store) mutable {
              const std::optional<StoredBet> found =
                  store.findBet(bet.table, bet.roundSerial, bet.simulated);
              // The same limit as in findThisRun(), checked here directly because the status of
              // the found bet is needed as well as its id.
              if (!found || found->id <= lastEarlierBet_) {
                  bet.session = session_;
                  store.addBet(bet);
              } else if (found->status == BetStatus::Open) {
                  store.answerBet(found->id, bet.status);
              }
              // Otherwise the round's end came first: its settlement stands.
          });
}

void HistoryRecorder::betSettled(const BetSettledEvent& event, std::optional<Money> balance) {
    BetRecord bet = betRecord(event, context_.nowMs());
    bet.simulated = event.simulated;
    Settlement settlement;
    // Both times are the moment of this event. The placing time counts only if the bet has to be
    // added below; a row already there receives the settlement alone.
    settlement.settledMs = bet.placedMs;
    settlement.status = betStatusOf(event.outcome);
    settlement.result = event.result;
    settlement.profit = event.profit.value_or(Money());
    // A simulated bet takes the balance carried by its event, a real one the balance handed in by
    // the caller.
    settlement.balance = event.simulated ? event.simulatedBalance : balance;
    write("bet " + std::string(betStatusWord(settlement.status)) + ": " +
              betText(bet.table, bet.roundSerial, bet.side, bet.amount) + " profit " +
              settlement.profit.text(),
          [this, bet, settlement](HistoryStore& store) mutable {
              // Looked up when the write runs, not when it is queued: the bet's own write may
              // still be waiting ahead of this one.
              std::optional<std::int64_t> id =
                  findThisRun(store, bet.table, bet.roundSerial, bet.simulated);
              if (!id) {
                  // Nothing was written of it before (its sending was lost): kept all the same.
                  bet.session = session_;
                  id = store.addBet(bet);
              }
              store.settleBet(*id, settlement);
          });
}

void HistoryRecorder::statistics(const StatisticsEvent& event) {
    const std::int64_t now = context_.nowMs();
    // Both are copied into the closure, as the caller's event may be gone by the time a kept write
    // runs.
    write("statistics", [now, event](HistoryStore& store) { store.addStatistics(now, event); });
}

}  // namespace velmora::history
