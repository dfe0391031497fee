#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// A thin wrapper over SQLite: one connection, statements with bound parameters only (no SQL is
// ever made from values), and a failure as an exception carrying SQLite's message.
namespace velmora::sqlite {

class Error : public std::runtime_error {
public:
    // code: SQLite's result code (SQLITE_BUSY, SQLITE_FULL, ...), extended where it gave one; 0
    // for a failure of ours (a schema this program cannot read).
    explicit Error(const std::string& what, int code = 0) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }
    // SQLite's primary result code (SQLITE_IOERR for every SQLITE_IOERR_*).
    int primaryCode() const { return code_ & 0xff; }

private:
    int code_ = 0;
};

class Database;

// A prepared statement. Parameters are bound by position (1..n); step() moves to the next row.
class Statement {
public:
    Statement(Database& database, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) {
        return bind(index, std::string_view(text));
    }
    Statement& bindNull(int index);
    template <typename T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bindNull(index);
    }

    // True while a row is there to read.
    bool step();
    // Runs it to the end (an insert, an update).
    void run();
    // Ready for another run with new parameters.
    void reset();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;
    std::string text(int column) const;

private:
    Database& database_;
    sqlite3_stmt* statement_ = nullptr;
};

class Database {
public:
    enum class Mode { ReadWrite, ReadOnly };
    // Creates the file in ReadWrite mode when it is not there; ReadOnly needs it.
    Database(const std::filesystem::path& file, Mode mode);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // SQL with no parameters: the schema, the pragmas, BEGIN and COMMIT.
    void execute(std::string_view sql);
    std::int64_t lastInsertId() const;
    int changes() const;

    [[noreturn]] void fail(std::string_view what) const;
    sqlite3* handle() { return db_; }
    // How long a statement waits for another connection's lock before it fails with SQLITE_BUSY.
    void setBusyTimeout(std::chrono::milliseconds wait);

private:
    sqlite3* db_ = nullptr;
};

// A transaction that rolls back unless committed.
class Transaction {
public:
    explicit Transaction(Database& database);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& database_;
    bool done_ = false;
};

}  // namespace velmora::sqlite
