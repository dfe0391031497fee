#include "tables/road_map.h"

#include "model/session_state.h"

namespace velmora {

void drawRoadMap(SessionState& session, int table) {
    TableSlot* slot = session.slot(table);
    if (slot == nullptr || !slot->controls.bound()) {
        return;
    }
    slot->controls.view->setRoad(slot->history);
}

}  // namespace velmora
