#pragma once

#include <QString>

// How the table panels share the pages of the panel tab control: as many panels as a page holds
// at its size, never fewer than the designed column of three, numbered across each row.
namespace velmora::ui {

struct PanelPages {
    static constexpr int kTop = 30;  // the first row's top on a page, as designed
    static constexpr int kRowGap = 10;
    static constexpr int kColumnGap = 4;
    static constexpr int kDesignedRows = 3;

    int columns = 1;
    int rows = kDesignedRows;
    int perPage() const { return columns * rows; }
};

// The arrangement for a page of that size, with panels at least panelWidth x panelHeight.
PanelPages panelPages(int pageWidth, int pageHeight, int panelWidth, int panelHeight);

// The page (0-based) that holds table (1-based) when each page holds perPage tables.
int panelPageOf(int table, int perPage);

// How many pages the tables need.
int panelPageCount(int tables, int perPage);

// A page's caption: the tables it holds, "1-6桌", or "7桌" for a page of one.
QString panelPageCaption(int page, int perPage, int tables);

}  // namespace velmora::ui
