#include "history/history_schema.h"

#include <string>

namespace velmora::history {

void createVersion1(sqlite::Database& database) {
    // Amounts and profits in hundredths; times in ms since 1970 (UTC); sides as 'B', 'P', 'T'.
    database.execute(R"(
CREATE TABLE sessions (
    id INTEGER PRIMARY KEY,
    started_ms INTEGER NOT NULL,
    stopped_ms INTEGER,
    cause TEXT,
    reason TEXT NOT NULL DEFAULT '',
    simulated INTEGER NOT NULL,
    limits TEXT NOT NULL DEFAULT '',
    phone TEXT NOT NULL DEFAULT ''
);
CREATE TABLE bets (
    id INTEGER PRIMARY KEY,
    session_id INTEGER REFERENCES sessions(id),
    placed_ms INTEGER NOT NULL,
    settled_ms INTEGER,
    table_number INTEGER NOT NULL,
    table_name TEXT NOT NULL DEFAULT '',
    round_number TEXT NOT NULL DEFAULT '',
    round_serial TEXT NOT NULL DEFAULT '',
    side TEXT NOT NULL,
    amount INTEGER NOT NULL,
    result TEXT,
    status TEXT NOT NULL,
    profit INTEGER NOT NULL DEFAULT 0,
    balance INTEGER,
    simulated INTEGER NOT NULL
);
CREATE TABLE statistics (
    id INTEGER PRIMARY KEY,
    time_ms INTEGER NOT NULL,
    today_profit TEXT NOT NULL,
    month_profit TEXT NOT NULL,
    total_profit TEXT NOT NULL,
    today_turnover TEXT NOT NULL,
    month_turnover TEXT NOT NULL,
    total_turnover TEXT NOT NULL,
    simulated INTEGER NOT NULL
);
PRAGMA user_version = 1;
)");
}

namespace {

// Version 2: each bet's local day, so that the per-day rows and the day ranges are read from an
// index instead of converting every bet's time.
void toVersion2(sqlite::Database& database) {
    database.execute(R"(
ALTER TABLE bets ADD COLUMN day TEXT NOT NULL DEFAULT '';
UPDATE bets SET day = date(placed_ms / 1000, 'unixepoch', 'localtime');
CREATE INDEX bets_by_day ON bets (simulated, day);
CREATE INDEX bets_by_session ON bets (session_id);
CREATE INDEX bets_open ON bets (status) WHERE status = 'open';
PRAGMA user_version = 2;
)");
}

// Version 3: the states a bet goes through (taken, unanswered, abandoned with the state it had),
// found by their round whatever their state; and a session's stop as typed values instead of
// words (the limit reached with its amount and the session's profit, the service's message). The
// earlier rows keep their status words and their worded reasons as they are.
void toVersion3(sqlite::Database& database) {
    database.execute(R"(
ALTER TABLE bets ADD COLUMN abandoned_from TEXT;
DROP INDEX bets_open;
CREATE INDEX bets_unsettled ON bets (status) WHERE status IN ('open', 'taken');
CREATE INDEX bets_by_round ON bets (table_number, round_serial);
ALTER TABLE sessions ADD COLUMN limit_kind TEXT;
ALTER TABLE sessions ADD COLUMN limit_amount INTEGER;
ALTER TABLE sessions ADD COLUMN limit_profit INTEGER;
ALTER TABLE sessions ADD COLUMN limit_asked INTEGER;
ALTER TABLE sessions ADD COLUMN service_message TEXT NOT NULL DEFAULT '';
PRAGMA user_version = 3;
)");
}

}  // namespace

int schemaVersion(sqlite::Database& database) {
    sqlite::Statement query(database, "PRAGMA user_version");
    return query.step() ? static_cast<int>(query.integer(0)) : 0;
}

void migrate(sqlite::Database& database, int to) {
    for (;;) {
        sqlite::Transaction step(database);
        const int version = schemaVersion(database);
        if (version >= to && version <= kSchemaVersion) {
            return;  // the transaction rolls back: nothing was changed
        }
        if (version > kSchemaVersion) {
            throw sqlite::Error("the history is of version " + std::to_string(version) +
                                ", newer than this program's " + std::to_string(kSchemaVersion));
        }
        if (version == 0) {
            createVersion1(database);
        } else if (version == 1) {
            toVersion2(database);
        } else if (version == 2) {
            toVersion3(database);
        }
        step.commit();
    }
}

}  // namespace velmora::history
