/*
 * Reads and writes the sessions, bets and statistics of one SQLite history file. Opening for
 * writing narrows the file's permissions, sets up the connection and migrates the schema; opening
 * read-only skips these steps, so the report's queries adapt their columns to the version found. A
 * bet's row is inserted once and then moved on by UPDATEs whose WHERE names the states they may
 * start from, and the count of changed rows tells the caller whether the bet was in one of them.
 * Apart from the migration no transaction is begun here, so grouping writes is the caller's part.
 * Reports turn rows into records by column position and pass them to makeReport.
 */
#include "history/history_store.h"

#include "history/history_schema.h"
#include "history/report_figures.h"
#include "platform/diagnostic_log.h"
#include "platform/owner_only_file.h"
#include "platform/path_text.h"

#include <algorithm>
#include <cstdio>

namespace velmora::history {

namespace {

std::string sideText(Side side) {
    return std::string(1, sideLetter(side));
}

// No side stays no value, so a settlement without a result does not store an invented letter.
std::optional<std::string> sideText(const std::optional<Side>& side) {
    return side ? std::optional<std::string>(sideText(*side)) : std::nullopt;
}

std::optional<std::int64_t> hundredths(const std::optional<Money>& amount) {
    return amount ? std::optional<std::int64_t>(amount->hundredths()) : std::nullopt;
}

std::string monthStart(const LocalDay& day) {
    return LocalDay{day.year, day.month, 1}.text();
}

// The exclusive end of a month's range. December is the special case: for a day in December 2024
// it is the first of January 2025, where adding one to the month would give a month 13.
std::string nextMonthStart(const LocalDay& day) {
    return day.month == 12 ? LocalDay{day.year + 1, 1, 1}.text()
                           : LocalDay{day.year, day.month + 1, 1}.text();
}

// The bets' columns; a file of an earlier version (read-only) has no abandoned_from.
std::string betColumns(int version) {
    // The order here is a contract with readBet, which reads by position 0 to 15. A column an
    // older file lacks is selected as NULL so that the positions hold, and a bet without a session
    // comes out with session 0.
    return std::string(
               "id, COALESCE(session_id, 0), placed_ms, settled_ms, table_number, table_name, "
               "round_number, round_serial, side, amount, result, status, profit, balance, "
               "simulated, ") +
           (version >= 3 ? "abandoned_from" : "NULL") + " FROM bets ";
}

BetRecord readBet(const sqlite::Statement& row) {
    BetRecord bet;
    bet.id = row.integer(0);
    bet.session = row.integer(1);
    bet.placedMs = row.integer(2);
    bet.settledMs = row.optionalInteger(3);
    bet.table = static_cast<int>(row.integer(4));
    bet.tableName = row.text(5);
    bet.roundNumber = row.text(6);
    bet.roundSerial = row.text(7);
    // An unrecognised side letter is read as Banker and an unrecognised status word as Unknown, so
    // such a row still yields a record instead of ending the whole read.
    bet.side = sideFromLetter(row.text(8)).value_or(Side::Banker);
    bet.amount = Money::fromHundredths(row.integer(9));
    if (!row.isNull(10)) {
        bet.result = sideFromLetter(row.text(10));
    }
    bet.status = betStatusFromWord(row.text(11)).value_or(BetStatus::Unknown);
    bet.profit = Money::fromHundredths(row.integer(12));
    if (const auto balance = row.optionalInteger(13)) {
        bet.balance = Money::fromHundredths(*balance);
    }
    bet.simulated = row.integer(14) != 0;
    if (!row.isNull(15)) {
        bet.abandonedFrom = betStatusFromWord(row.text(15));
    }
    return bet;
}

// The stored word of a limit kind.
std::string_view limitWord(LimitKind kind) {
    // These words are stored in the rows: changing one makes the rows already written with it read
    // back as having no limit.
    switch (kind) {
        case LimitKind::StopLoss:
            return "stop_loss";
        case LimitKind::TakeProfit:
            return "take_profit";
        case LimitKind::LosingStreak:
            return "losing_streak";
        case LimitKind::MaxStake:
            return "max_stake";
    }
    // Reached only by a value outside the enumerators. With no default in the switch, a compiler
    // can warn when a new kind is left out.
    return "stop_loss";
}

// The inverse of limitWord, found by trying each kind through it, so the spelling stands in one
// place. A kind added to the enum must be added to this list as well, or its rows read back
// without a limit.
std::optional<LimitKind> limitFromWord(std::string_view word) {
    for (LimitKind kind : {LimitKind::StopLoss, LimitKind::TakeProfit, LimitKind::LosingStreak,
                           LimitKind::MaxStake}) {
        if (limitWord(kind) == word) {
            return kind;
        }
    }
    return std::nullopt;
}

// The limit's own figure as stored: an amount in hundredths, the losing streak as its count.
std::int64_t limitAmount(const LimitHit& hit) {
    // One column holds two units: a stop loss of 5.00 is stored as 500, a losing streak of 5 as 5.
    // The kind stored beside it tells which, and readLimit must decode it the same way.
    switch (hit.kind) {
        case LimitKind::StopLoss:
            return hit.limits.stopLoss.hundredths();
        case LimitKind::TakeProfit:
            return hit.limits.takeProfit.hundredths();
        case LimitKind::LosingStreak:
            return hit.limits.maxLosingStreak;
        case LimitKind::MaxStake:
            return hit.limits.maxStake.hundredths();
    }
    return 0;
}

// The limit reached as far as the row keeps it: its kind, its figure, the session's profit and
// the stake asked for.
std::optional<LimitHit> readLimit(const sqlite::Statement& row, int column) {
    // endSession writes the four limit columns together, so the kind alone tells whether a limit
    // was reached.
    if (row.isNull(column)) {
        return std::nullopt;
    }
    const std::optional<LimitKind> kind = limitFromWord(row.text(column));
    if (!kind) {
        return std::nullopt;
    }
    LimitHit hit;
    hit.kind = *kind;
    const std::int64_t amount = row.integer(column + 1);
    switch (*kind) {
        case LimitKind::StopLoss:
            hit.limits.stopLoss = Money::fromHundredths(amount);
            break;
        case LimitKind::TakeProfit:
            hit.limits.takeProfit = Money::fromHundredths(amount);
            break;
        case LimitKind::LosingStreak:
            hit.limits.maxLosingStreak = static_cast<int>(amount);
            // The row has no column for the streak actually reached, so the limit serves for both:
            // a stored 4 gives a maximum of 4 and a tally of 4.
            hit.tally.losingStreak = static_cast<int>(amount);
            break;
        case LimitKind::MaxStake:
            hit.limits.maxStake = Money::fromHundredths(amount);
            break;
    }
    hit.tally.profit = Money::fromHundredths(row.integer(column + 2));
    hit.asked = Money::fromHundredths(row.integer(column + 3));
    return hit;
}

SessionSummary readSession(const sqlite::Statement& row) {
    SessionSummary session;
    session.id = row.integer(0);
    session.startMs = row.integer(1);
    session.stopMs = row.optionalInteger(2);
    if (!row.isNull(3)) {
        session.cause = causeFromWord(row.text(3));
    }
    session.reason = row.text(4);
    session.simulated = row.integer(5) != 0;
    session.limits = row.text(6);
    session.phone = row.text(7);
    // The limit takes columns 8 to 11, which is why the service message is at 12. Both branches of
    // sessionColumns must keep these places.
    session.detail.limit = readLimit(row, 8);
    session.detail.serviceMessage = row.text(12);
    return session;
}

std::string sessionColumns(int version) {
    return std::string("id, started_ms, stopped_ms, cause, reason, simulated, limits, phone, ") +
           (version >= 3 ? "limit_kind, limit_amount, limit_profit, limit_asked, service_message"
                         : "NULL, NULL, NULL, NULL, ''") +
           " FROM sessions ";
}

// The file made its owner's alone before SQLite opens it: SQLite gives the -wal and -shm files it
// makes the database's mode, and an earlier run may have left any of the three wider.
const std::filesystem::path& ownerOnly(const std::filesystem::path& file,
                                       sqlite::Database::Mode mode) {
    if (mode == sqlite::Database::Mode::ReadWrite) {
        // += appends to the name without a separator, giving SQLite's own names for these files:
        // history.sqlite3 becomes history.sqlite3-wal.
        std::filesystem::path wal = file;
        wal += "-wal";
        std::filesystem::path shm = file;
        shm += "-shm";
        // A failure here is logged and the opening goes on.
        if (!makeOwnerOnlyFile(file) || !narrowToOwner(wal) || !narrowToOwner(shm)) {
            diag::warn("bet history: {} (or its -wal, -shm) could not be made its owner's alone",
                       pathText(file));
        }
    }
    return file;
}

}  // namespace

std::string_view causeWord(PlayCause cause) {
    switch (cause) {
        case PlayCause::User:
            return "user";
        case PlayCause::Service:
            return "service";
        case PlayCause::Error:
            return "error";
        case PlayCause::Exit:
            return "exit";
        case PlayCause::Limit:
            return "limit";
        case PlayCause::Rule:
            return "rule";
    }
    return "error";
}

// Works like limitFromWord: a new cause needs its place in this list too, or sessions stopped by
// it read back without a cause.
std::optional<PlayCause> causeFromWord(std::string_view word) {
    for (PlayCause cause : {PlayCause::User, PlayCause::Service, PlayCause::Error, PlayCause::Exit,
                            PlayCause::Limit, PlayCause::Rule}) {
        if (causeWord(cause) == word) {
            return cause;
        }
    }
    return std::nullopt;
}

// ownerOnly runs while the argument for database_ is evaluated, which puts it before SQLite opens
// the file.
HistoryStore::HistoryStore(const std::filesystem::path& file, sqlite::Database::Mode mode)
    : database_(ownerOnly(file, mode), mode) {
    if (mode == sqlite::Database::Mode::ReadWrite) {
        // WAL with NORMAL: a commit survives a killed process (only a power cut may lose the last
        // ones), at a quarter of FULL's cost per insert.
        database_.execute("PRAGMA journal_mode = WAL");
        database_.execute("PRAGMA synchronous = NORMAL");
        database_.execute("PRAGMA foreign_keys = ON");
        migrate(database_);
    }
    // After a migration this holds the current version. A read-only file may be of version 1 or 2
    // and is still accepted; 0 means that no schema was ever made in it. The column lists and the
    // day expression in report() follow this number.
    version_ = schemaVersion(database_);
    if (version_ < 1 || version_ > kSchemaVersion) {
        throw sqlite::Error("the history file has no schema this program reads (version " +
                            std::to_string(version_) + ")");
    }
}

// Compiles the statement at the first use of its slot and reuses it afterwards. The text is
// ignored once the slot is filled, so a slot must belong to one statement. The reset makes it
// ready to run again, and the callers bind all their parameters on each use, so no value of an
// earlier row carries over.
sqlite::Statement& HistoryStore::prepared(std::unique_ptr<sqlite::Statement>& slot,
                                          std::string_view sql) {
    if (!slot) {
        slot = std::make_unique<sqlite::Statement>(database_, sql);
    }
    slot->reset();
    return *slot;
}

std::int64_t HistoryStore::beginSession(const SessionStart& start) {
    sqlite::Statement insert(database_,
                             "INSERT INTO sessions (started_ms, simulated, limits, phone) "
                             "VALUES (?1, ?2, ?3, ?4)");
    insert.bind(1, start.startMs).bind(2, start.simulated ? 1 : 0).bind(3, start.limits);
    insert.bind(4, start.phone).run();
    // SQLite keeps this id per connection, so it must be read before another insert replaces it.
    return database_.lastInsertId();
}

void HistoryStore::endSession(std::int64_t session, std::int64_t stopMs, PlayCause cause,
                              const StopDetail& detail) {
    sqlite::Statement update(
        database_,
        "UPDATE sessions SET stopped_ms = ?2, cause = ?3, limit_kind = ?4, limit_amount = ?5, "
        "limit_profit = ?6, limit_asked = ?7, service_message = ?8 WHERE id = ?1");
    update.bind(1, session).bind(2, stopMs).bind(3, causeWord(cause));
    // Without a limit, parameters 4 to 7 stay unbound, which SQLite takes as NULL. That holds
    // because the statement is built anew for each call, not kept in a slot with earlier values.
    if (const auto& hit = detail.limit) {
        update.bind(4, limitWord(hit->kind)).bind(5, limitAmount(*hit));
        update.bind(6, hit->tally.profit.hundredths()).bind(7, hit->asked.hundredths());
    }
    update.bind(8, detail.serviceMessage).run();
}

std::int64_t HistoryStore::addBet(const BetRecord& bet) {
    sqlite::Statement& insert =
        prepared(addBet_,
                 "INSERT INTO bets (session_id, placed_ms, table_number, table_name, round_number, "
                 "round_serial, side, amount, status, simulated, day) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    // Session 0 means none. It has to become NULL, since the foreign key would refuse an id that
    // no session has; betColumns turns it back into 0.
    insert.bind(1, bet.session > 0 ? std::optional<std::int64_t>(bet.session) : std::nullopt);
    insert.bind(2, bet.placedMs).bind(3, bet.table).bind(4, bet.tableName);
    insert.bind(5, bet.roundNumber).bind(6, bet.roundSerial).bind(7, sideText(bet.side));
    insert.bind(8, bet.amount.hundredths()).bind(9, betStatusWord(bet.status));
    // The day comes from the placing and is not changed by the settlement: a bet placed at 23:59
    // and settled at 00:01 counts for the earlier day.
    insert.bind(10, bet.simulated ? 1 : 0).bind(11, LocalDay::of(bet.placedMs).text()).run();
    return database_.lastInsertId();
}

// Moves only a bet that is still open, so a second answer, or one arriving after the settlement,
// changes no row and returns false.
bool HistoryStore::answerBet(std::int64_t bet, BetStatus status) {
    sqlite::Statement& update =
        prepared(answerBet_, "UPDATE bets SET status = ?2 WHERE id = ?1 AND status = 'open'");
    update.bind(1, bet).bind(2, betStatusWord(status)).run();
    return database_.changes() == 1;
}

// The first settlement wins: it fills settled_ms, so a repeated one matches no row and returns
// false, leaving profit and balance as they were. A bet answered as refused can still be settled;
// an abandoned one cannot.
bool HistoryStore::settleBet(std::int64_t bet, const Settlement& settlement) {
    sqlite::Statement& update =
        prepared(settleBet_,
                 "UPDATE bets SET settled_ms = ?2, status = ?3, result = ?4, "
                 "profit = ?5, balance = ?6 WHERE id = ?1 AND settled_ms IS NULL "
                 "AND status IN ('open', 'taken', 'refused')");
    update.bind(1, bet).bind(2, settlement.settledMs).bind(3, betStatusWord(settlement.status));
    update.bind(4, sideText(settlement.result)).bind(5, settlement.profit.hundredths());
    update.bind(6, hundredths(settlement.balance)).run();
    return database_.changes() == 1;
}

// SQL evaluates the right-hand sides on the row as it was, so abandoned_from receives the old
// status: a taken bet ends as abandoned, from taken.
bool HistoryStore::abandonBet(std::int64_t bet) {
    sqlite::Statement update(database_,
                             "UPDATE bets SET abandoned_from = status, status = 'abandoned' "
                             "WHERE id = ?1 AND status IN ('open', 'taken')");
    update.bind(1, bet).run();
    return database_.changes() == 1;
}

// The rows are read before the update, so the returned records still show the bets as open or
// taken. Both statements must keep the same condition, or the list would differ from what was
// changed. It is also the condition of the index bets_unsettled, which lets SQLite find these rows
// without scanning the table.
std::vector<BetRecord> HistoryStore::abandonUnsettled() {
    std::vector<BetRecord> bets;
    sqlite::Statement query(database_, "SELECT " + betColumns(version_) +
                                           "WHERE status IN ('open', 'taken') ORDER BY id");
    while (query.step()) {
        bets.push_back(readBet(query));
    }
    if (!bets.empty()) {
        database_.execute(
            "UPDATE bets SET abandoned_from = status, status = 'abandoned' "
            "WHERE status IN ('open', 'taken')");
    }
    return bets;
}

// A round serial can occur more than once, and the highest id wins: of rows 12 and 40 for the same
// table, serial and mode, 40 is returned. The row may come from an earlier run, so a caller that
// wants only its own bets must check the id.
std::optional<StoredBet> HistoryStore::findBet(int table, const std::string& roundSerial,
                                               bool simulated) {
    sqlite::Statement& query =
        prepared(findBet_,
                 "SELECT id, status, settled_ms IS NOT NULL FROM bets WHERE table_number = ?1 "
                 "AND round_serial = ?2 AND simulated = ?3 ORDER BY id DESC LIMIT 1");
    query.bind(1, table).bind(2, roundSerial).bind(3, simulated ? 1 : 0);
    std::optional<StoredBet> found;
    if (query.step()) {
        found = StoredBet{query.integer(0),
                          betStatusFromWord(query.text(1)).value_or(BetStatus::Unknown),
                          query.integer(2) != 0};
    }
    query.reset();  // no read stays open between writes
    return found;
}

// Adds a new row at each call and keeps the figures as the text they came in, with no conversion
// to hundredths.
void HistoryStore::addStatistics(std::int64_t timeMs, const StatisticsEvent& figures) {
    sqlite::Statement insert(
        database_,
        "INSERT INTO statistics (time_ms, today_profit, month_profit, total_profit, "
        "today_turnover, month_turnover, total_turnover, simulated) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    insert.bind(1, timeMs).bind(2, figures.todayProfit).bind(3, figures.monthProfit);
    insert.bind(4, figures.totalProfit).bind(5, figures.todayTurnover);
    insert.bind(6, figures.monthTurnover).bind(7, figures.totalTurnover);
    insert.bind(8, figures.simulated ? 1 : 0).run();
}

// Both queries share one numbering of parameters: ?1 the mode, ?2 and ?3 the days, ?4 the session.
// The bets' condition can therefore be nested in the sessions' query and bound by the same code.
HistoryReport HistoryStore::report(const ReportQuery& query, const LocalDay& today) {
    // The range as bound values: [from, to) of days, or one session.
    std::string from;
    // Days are compared as text, and this sorts after every real day of a four-digit year, which
    // leaves Since without an upper end.
    std::string to = "9999-99-99";
    std::int64_t session = -1;
    switch (query.range) {
        case ReportQuery::Range::Today:
            from = today.text();
            // For example 2024-05-03~ sorts after 2024-05-03 and before 2024-05-04, so the range
            // holds exactly one day.
            to = from + "~";  // just above that day's text
            break;
        case ReportQuery::Range::ThisMonth:
            from = monthStart(today);
            to = nextMonthStart(today);
            break;
        case ReportQuery::Range::All:
            break;
        case ReportQuery::Range::Since:
            from = query.since.text();
            break;
        case ReportQuery::Range::Session:
            session = query.session;
            break;
    }
    // Version 1 has no day column: its days are worked out from the times.
    const std::string day =
        version_ >= 2 ? "day" : "date(placed_ms / 1000, 'unixepoch', 'localtime')";
    // One session whatever its mode, or else the mode's bets (of those days). Each form is its
    // own statement, so that All reads the table in order and a range uses the day index.
    std::string where;
    switch (query.range) {
        case ReportQuery::Range::Session:
            where = "WHERE session_id = ?4 ";
            break;
        case ReportQuery::Range::All:
            where = "WHERE simulated = ?1 ";
            break;
        default:
            where = "WHERE simulated = ?1 AND " + day + " >= ?2 AND " + day + " < ?3 ";
            break;
    }
    // Binds just what the chosen form contains: for All the highest parameter is ?1, and SQLite
    // rejects an index above the highest one.
    const auto bindRange = [&](sqlite::Statement& statement) {
        if (query.range == ReportQuery::Range::Session) {
            statement.bind(4, session);
            return;
        }
        statement.bind(1, query.simulated ? 1 : 0);
        if (query.range != ReportQuery::Range::All) {
            statement.bind(2, from).bind(3, to);
        }
    };
    sqlite::Statement bets(database_, "SELECT " + betColumns(version_) + where + "ORDER BY id");
    bindRange(bets);
    std::vector<BetRecord> records;
    while (bets.step()) {
        records.push_back(readBet(bets));
    }
    // In the order they were settled (an open bet at its placing): the streak and the curve
    // follow the settlements.
    const auto bySettlement = [](const BetRecord& a, const BetRecord& b) {
        // A bet placed at 10:00 and settled at 10:05 comes after one placed at 10:02 and settled
        // at 10:03, although its id is lower.
        return a.settledMs.value_or(a.placedMs) < b.settledMs.value_or(b.placedMs);
    };
    // Play settles its bets in the order it places them, so the rows are nearly always in order
    // already: checked in one pass before the records are moved about.
    if (!std::is_sorted(records.begin(), records.end(), bySettlement)) {
        // The sort is stable, so bets with equal times keep the id order of the query.
        std::stable_sort(records.begin(), records.end(), bySettlement);
    }

    // The sessions of the range: those that bet in it, and for All or one session also those
    // with no bet.
    std::string sessionWhere;
    switch (query.range) {
        case ReportQuery::Range::Session:
            sessionWhere = "WHERE id = ?4 ";
            break;
        case ReportQuery::Range::All:
            sessionWhere = "WHERE simulated = ?1 ";
            break;
        default:
            // Bets choose the sessions here, not the start time: a session begun at 23:50
            // yesterday belongs to today's report if it placed a bet at 00:10. Inside the
            // subquery, simulated means the bets' column, and bets without a session match
            // nothing.
            sessionWhere = "WHERE id IN (SELECT DISTINCT session_id FROM bets " + where + ") ";
            break;
    }
    sqlite::Statement sessions(
        database_, "SELECT " + sessionColumns(version_) + sessionWhere + "ORDER BY started_ms, id");
    bindRange(sessions);
    std::vector<SessionSummary> summaries;
    while (sessions.step()) {
        summaries.push_back(readSession(sessions));
    }
    return makeReport(query, std::move(records), std::move(summaries));
}

}  // namespace velmora::history
