#include "feed/table_dispatch.h"

#include "app/session_state.h"
#include "feed/worker_pool.h"

#include <mutex>
#include <utility>

namespace velmora {

void runTableUpdate(SessionState& session, const TableHandler& handler, int table,
                    std::uint32_t connectionId) {
    TableSlot* slot = session.slot(table);
    if (slot == nullptr || !handler) {
        return;
    }
    std::lock_guard lock(slot->updateLock);
    handler(table, connectionId);
}

bool postTableUpdate(SessionState& session, std::shared_ptr<const TableHandler> handler, int table,
                     std::uint32_t connectionId) {
    WorkerPool* pool = session.workerPool.get();
    if (pool == nullptr || handler == nullptr || !*handler) {
        return false;
    }
    // The pool carries two signed 32-bit arguments; the connection id travels bit for bit.
    auto task = [&session, handler = std::move(handler)](std::int32_t tableArg,
                                                         std::int32_t connectionArg) {
        runTableUpdate(session, *handler, tableArg, static_cast<std::uint32_t>(connectionArg));
    };
    return pool->postTask(std::move(task), table, static_cast<std::int32_t>(connectionId));
}

}  // namespace velmora
