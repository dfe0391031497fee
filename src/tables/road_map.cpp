#include "tables/road_map.h"

#include "model/session_state.h"

namespace velmora {

RoadCell roadCellOf(char letter) {
    switch (letter) {
        case 'P':
            return {"闲", Rgb{0, 0, 255}, true};
        case 'B':
            return {"庄", Rgb{255, 0, 0}, true};
        case 'T':
            return {"和", Rgb{0, 255, 0}, true};
        default:
            return {};
    }
}

void drawRoadMap(TablePanelView& panel, std::string_view history) {
    const std::size_t count = history.size();
    TablePanelView::Batch batch(panel);  // one redraw, seen whole
    std::size_t k = 0;
    for (int column = 0; column < panel.gridColumns() && k < count; ++column) {
        for (int row = 0; row < panel.gridRows() && k < count; ++row) {
            const RoadCell cell = roadCellOf(history[k++]);
            // An unknown letter blanks the cell but keeps whatever colour it had.
            const Rgb colour = cell.coloured ? cell.colour : panel.gridCell(row, column).colour;
            panel.setGridCell(row, column, std::string(cell.text), colour, kRoadCellAlignment);
        }
    }
}

void drawRoadMap(SessionState& session, int table) {
    TableSlot* slot = session.slot(table);
    if (slot == nullptr || !slot->controls.bound()) {
        return;
    }
    drawRoadMap(*slot->controls.view, slot->history);
}

}  // namespace velmora
