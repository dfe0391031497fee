#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace velmora {

class SessionState;
class WorkerPool;

// The per-table update routine (processTableUpdate): pops one document from the table's inbox
// and handles it. It runs with the table's updateLock held and must not take that lock itself.
using TableHandler = std::function<void(int table, std::uint32_t connectionId)>;

// Runs one update of the table: holds the slot's updateLock for the whole run, so the updates
// of one table run one at a time and take their documents from the inbox in queued order,
// while different tables run in parallel. When the table is busy, the update is handed to the
// worker running it, which runs it next; the calling worker returns at once. A handler that
// throws ends only its own run. A table that does not exist is skipped.
void runTableUpdate(SessionState& session, const TableHandler& handler, int table,
                    std::uint32_t connectionId);

// Posts runTableUpdate for (table, connectionId) to the pool. False when the pool refused the
// task; the table's document then stays queued for its next task. The handler is shared, so a
// task that outlives its poster still has a valid routine.
bool postTableUpdate(WorkerPool& pool, SessionState& session,
                     std::shared_ptr<const TableHandler> handler, int table,
                     std::uint32_t connectionId);

// The same for several tables at once (the tables one feed frame updates), posted together.
bool postTableUpdates(WorkerPool& pool, SessionState& session,
                      std::shared_ptr<const TableHandler> handler, std::span<const int> tables,
                      std::uint32_t connectionId);

}  // namespace velmora
