#pragma once

namespace velmora {

class SessionState;

// Shows table t's history on its road grid (oldest result top-left, column by column, six rows per
// column; results beyond the grid's capacity are not shown). Tables without a panel are skipped.
void drawRoadMap(SessionState& session, int table);

}  // namespace velmora
