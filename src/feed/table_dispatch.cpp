#include "feed/table_dispatch.h"
#include "platform/diagnostic_log.h"

#include "feed/worker_pool.h"
#include "model/session_state.h"

#include <mutex>
#include <utility>
#include <vector>

namespace velmora {

void runTableUpdate(SessionState& session, const TableHandler& handler, int table,
                    std::uint32_t connectionId) {
    TableSlot* slot = session.slot(table);
    if (slot == nullptr || !handler) {
        return;
    }
    // A worker that finds the table busy leaves its run to the worker already running the table
    // instead of blocking on updateLock: blocked workers made the pool grow to its limit and
    // every update cost a round of futex wake-ups.
    {
        std::lock_guard runs(slot->runsLock);
        slot->pendingRuns.push_back(connectionId);
        if (slot->runnerActive) {
            return;
        }
        slot->runnerActive = true;
    }
    for (;;) {
        std::uint32_t runConnection = 0;
        {
            std::lock_guard runs(slot->runsLock);
            if (slot->pendingRuns.empty()) {
                slot->runnerActive = false;
                return;
            }
            runConnection = slot->pendingRuns.front();
            slot->pendingRuns.pop_front();
        }
        std::lock_guard lock(slot->updateLock);
        try {
            handler(table, runConnection);
        } catch (...) {
            // One failed update must not strand the runs handed over to this worker.
            diag::caught("the update of table " + std::to_string(table));
        }
    }
}

bool postTableUpdate(WorkerPool& pool, SessionState& session,
                     std::shared_ptr<const TableHandler> handler, int table,
                     std::uint32_t connectionId) {
    const int tables[] = {table};
    return postTableUpdates(pool, session, std::move(handler), tables, connectionId);
}

bool postTableUpdates(WorkerPool& pool, SessionState& session,
                      std::shared_ptr<const TableHandler> handler, std::span<const int> tables,
                      std::uint32_t connectionId) {
    if (handler == nullptr || !*handler) {
        return false;
    }
    std::vector<WorkerPool::TaskArgs> args;
    args.reserve(tables.size());
    for (const int table : tables) {
        args.push_back({table, static_cast<std::int32_t>(connectionId)});
    }
    // The pool carries two signed 32-bit arguments; the connection id travels bit for bit.
    const WorkerPool::Routine routine = [&session, handler = std::move(handler)](
                                            std::int32_t tableArg, std::int32_t connectionArg) {
        runTableUpdate(session, *handler, tableArg, static_cast<std::uint32_t>(connectionArg));
    };
    return pool.postTasks(routine, args);
}

}  // namespace velmora
