#pragma once

#include "model/view_state.h"

#include <string_view>

namespace velmora {

class SessionState;

// Cell text and colour of one history letter: "P" -> "闲" blue, "B" -> "庄" red, "T" -> "和"
// green. Any other letter gives an empty text and no colour.
struct RoadCell {
    std::string_view text;
    Rgb colour;
    bool coloured = false;
};
RoadCell roadCellOf(char letter);

// The alignment every written road-map cell gets.
inline constexpr CellAlignment kRoadCellAlignment = CellAlignment::Centre;

// Draws a shoe's history into a road grid, oldest result top-left, column by column, six rows per
// column. Cells after the last result are left as they are; results beyond the grid's capacity are
// not shown.
void drawRoadMap(TablePanelView& panel, std::string_view history);

// Redraws table t's road grid from its history. Tables without a panel are skipped.
void drawRoadMap(SessionState& session, int table);

}  // namespace velmora
