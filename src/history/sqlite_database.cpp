/*
 * Opens a SQLite connection, runs statements on it and turns failing result codes into exceptions.
 * A statement is prepared once, then bound, stepped and reset for each further use, and it reports
 * its failures through the connection it was made from. That connection must therefore outlive its
 * statements and transactions. A transaction takes the write lock at its start and is undone on
 * scope exit unless its commit succeeded.
 */
#include "history/sqlite_database.h"

#include <sqlite3.h>

namespace velmora::sqlite {

Database::Database(const std::filesystem::path& file, Mode mode) {
    const int flags =
        mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // SQLite takes UTF-8 file names on every system.
    const std::u8string name = file.u8string();
    const int code = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db_,
                                     flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        // A failed open usually still leaves a handle, which holds the message. Both values are
        // copied before the close, and the close happens here because a throwing constructor gets
        // no destructor call.
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
        const int extended = db_ ? sqlite3_extended_errcode(db_) : code;
        sqlite3_close(db_);
        db_ = nullptr;
        throw Error("cannot open " + std::string(name.begin(), name.end()) + ": " + message,
                    extended);
    }
    sqlite3_extended_result_codes(db_, 1);
    // A writer holding the file briefly (a commit of another run) is waited for, not an error.
    sqlite3_busy_timeout(db_, 2000);
}

void Database::setBusyTimeout(std::chrono::milliseconds wait) {
    sqlite3_busy_timeout(db_, static_cast<int>(wait.count()));
}

Database::~Database() {
    sqlite3_close_v2(db_);
}

void Database::execute(std::string_view sql) {
    char* message = nullptr;
    const std::string text(sql);
    const int code = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        const std::string what = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        throw Error(what, sqlite3_extended_errcode(db_));
    }
}

std::int64_t Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const {
    return sqlite3_changes(db_);
}

void Database::fail(std::string_view what) const {
    throw Error(std::string(what) + ": " + sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

Statement::Statement(Database& database, std::string_view sql) : database_(database) {
    // The length is passed, so the view needs no terminating zero. Only the first statement in the
    // text is compiled.
    if (sqlite3_prepare_v2(database.handle(), sql.data(), static_cast<int>(sql.size()), &statement_,
                           nullptr) != SQLITE_OK) {
        database.fail("prepare");
    }
}

Statement::~Statement() {
    sqlite3_finalize(statement_);
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) {
        database_.fail("bind");
    }
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may die before step().
    if (sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        database_.fail("bind");
    }
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (sqlite3_bind_null(statement_, index) != SQLITE_OK) {
        database_.fail("bind");
    }
    return *this;
}

bool Statement::step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) {
        return true;
    }
    if (code == SQLITE_DONE) {
        return false;
    }
    database_.fail("step");
}

void Statement::run() {
    while (step()) {
    }
    // Ends the finished statement and drops its parameters, so the next use must bind them all
    // again.
    reset();
}

void Statement::reset() {
    sqlite3_reset(statement_);
    // A reset alone keeps the old bindings; clearing them makes a parameter left unbound NULL
    // instead of the previous run's value.
    sqlite3_clear_bindings(statement_);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

std::optional<std::int64_t> Statement::optionalInteger(int column) const {
    return isNull(column) ? std::nullopt : std::optional<std::int64_t>(integer(column));
}

std::string Statement::text(int column) const {
    // The text is fetched before its byte count, since the fetch may convert the value. NULL comes
    // back as an empty string; isNull() tells the two apart.
    const auto* bytes = sqlite3_column_text(statement_, column);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                               static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                 : std::string();
}

Transaction::Transaction(Database& database) : database_(database) {
    // IMMEDIATE takes the write lock now, so waiting for another writer happens here and not at
    // the first write inside.
    database_.execute("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (!done_) {
        try {
            database_.execute("ROLLBACK");
        } catch (const Error&) {
            // Nothing was committed; the next statement reports the connection's state.
        }
    }
}

void Transaction::commit() {
    database_.execute("COMMIT");
    // Reached only when COMMIT did not throw; after a failed one the destructor still rolls back.
    done_ = true;
}

}  // namespace velmora::sqlite
