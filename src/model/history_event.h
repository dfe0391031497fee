#pragma once

#include "model/history_report.h"

#include <cstddef>
#include <string>
#include <vector>

// What the bet history tells the person while the program runs: typed, worded by each front-end.
namespace velmora {

// Why the history file could not be written (or opened).
enum class HistoryFault {
    Locked,      // another program holds the file's write lock
    Full,        // the disk, or the database's own size limit, is full
    ReadOnly,    // the file or its folder may not be written
    Corrupt,     // the file is damaged
    CannotOpen,  // the file cannot be opened at all (a folder in its place, no access)
    Io,          // the system reported a read or write error
    Other,       // anything else (a file of a newer program's version, ...)
};

struct HistoryEvent {
    enum class Kind {
        // Writing failed: play goes on, the writes are kept in memory (at most 10,000) and tried
        // again with the next write. Told once until it recovers.
        Failing,
        // The kept writes are in the file again.
        Recovered,
        // Writes that will never reach the file (beyond the 10,000 kept, or still kept when the
        // program ended); each is in the diagnostic log.
        Lost,
        // The file was damaged: it was moved aside (with its -wal and -shm) and a new one begun.
        MovedAside,
        // Bets a program left unsettled (open or taken), found at the start: now abandoned.
        Abandoned,
    };
    Kind kind = Kind::Failing;
    std::string file;                          // the history file
    HistoryFault fault = HistoryFault::Other;  // Failing: why
    std::string detail;                        // Failing: SQLite's own words, for the curious
    std::size_t count = 0;        // Failing: writes kept; Recovered: written; Lost: lost
    bool atEnd = false;           // Lost: when the program ended (else: the memory's bound)
    std::string movedTo;          // MovedAside: where the damaged file went
    std::vector<BetRecord> bets;  // Abandoned: the bets, with the state each had
};

}  // namespace velmora
