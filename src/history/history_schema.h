#pragma once

#include "history/sqlite_database.h"

// The history's tables, and the steps from any earlier version (PRAGMA user_version) to the
// current one.
namespace velmora::history {

inline constexpr int kSchemaVersion = 2;

// Version 1: the three tables as first kept. Tests make a file of that version with it.
void createVersion1(sqlite::Database& database);

// Brings the file to kSchemaVersion, one transaction per step; refuses a newer version (a later
// program wrote it) by throwing.
void migrate(sqlite::Database& database);

// The file's user_version.
int schemaVersion(sqlite::Database& database);

}  // namespace velmora::history
