#pragma once

#include "history/sqlite_database.h"

// The history's tables, and the steps from any earlier version (PRAGMA user_version) to the
// current one.
namespace velmora::history {

inline constexpr int kSchemaVersion = 3;

// Version 1: the three tables as first kept.
void createVersion1(sqlite::Database& database);

// Brings the file to at least that version (kSchemaVersion; tests make files of earlier versions
// with an earlier one), one transaction per step; refuses a version newer than this program's (a
// later program wrote it) by throwing.
void migrate(sqlite::Database& database, int to = kSchemaVersion);

// The file's user_version.
int schemaVersion(sqlite::Database& database);

}  // namespace velmora::history
