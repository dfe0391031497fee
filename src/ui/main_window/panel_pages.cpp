/*
 * Integer arithmetic that fits panels into a page, then maps 1-based table numbers to 0-based
 * pages and their captions.
 */
#include "ui/main_window/panel_pages.h"

#include <algorithm>

namespace velmora::ui {

PanelPages panelPages(int pageWidth, int pageHeight, int panelWidth, int panelHeight) {
    PanelPages pages;
    // Two panels have one gap between them, so one gap is added before dividing: 1744 px with 870
    // px panels gives 1748 / 874 = 2.
    pages.columns =
        std::max(1, (pageWidth + PanelPages::kColumnGap) / (panelWidth + PanelPages::kColumnGap));
    pages.rows =
        std::max(PanelPages::kDesignedRows, (pageHeight - PanelPages::kTop + PanelPages::kRowGap) /
                                                (panelHeight + PanelPages::kRowGap));
    return pages;
}

int panelPageOf(int table, int perPage) {
    return (std::max(table, 1) - 1) / std::max(perPage, 1);
}

int panelPageCount(int tables, int perPage) {
    return tables <= 0 ? 0 : panelPageOf(tables, perPage) + 1;
}

QString panelPageCaption(int page, int perPage, int tables) {
    const int first = page * perPage + 1;
    // Capped for a part-filled last page.
    const int last = std::min(first + perPage - 1, tables);
    return first == last ? QStringLiteral("%1桌").arg(first)
                         : QStringLiteral("%1-%2桌").arg(first).arg(last);
}

}  // namespace velmora::ui
