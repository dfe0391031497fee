/*
 * Hands the table's whole history to its panel's store, once slot and panel are known to exist.
 */
#include "tables/road_map.h"

#include "model/session_state.h"

namespace velmora {

void drawRoadMap(SessionState& session, int table) {
    TableSlot* slot = session.slot(table);
    if (slot == nullptr || !slot->display.bound()) {
        return;
    }
    slot->display.store->setRoad(slot->history);
}

}  // namespace velmora
