#pragma once

#include "model/table_feed_update.h"

#include <cstdint>
#include <functional>

namespace boost::json {
class value;
}

namespace velmora {

class SessionState;

// The per-table update routine (processTableUpdate). It runs with the table's updateLock held
// and must not take that lock itself.
using TableHandler =
    std::function<void(int table, const TableFeedUpdate& update, std::uint32_t connectionId)>;

// The members of one table's part of a frame that its update reads. A part that is not an object
// reads as an update with every member empty.
TableFeedUpdate tableFeedUpdateOf(const boost::json::value& part);

// Runs one update of the table with the slot's updateLock held, so that the updates of one table
// never overlap, whoever calls. A handler that throws ends only its own update. A table that does
// not exist is skipped.
void runTableUpdate(SessionState& session, const TableHandler& handler, int table,
                    const TableFeedUpdate& update, std::uint32_t connectionId);

}  // namespace velmora
