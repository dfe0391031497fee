/*
 * Checks how a table's road of results is laid out in its display grid. A test gives a sequence of
 * sides to setRoad on panel 1 and reads the cells back one by one with gridCell, or all together
 * from a snapshot. Results fill a column of six from top to bottom before the next begins, so
 * result i stands in row i % 6 and column i / 6, up to 29 columns. The snapshot's grid is one flat
 * vector stored row by row, the other way round from the filling order.
 */
#include "model/view_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {
namespace {

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 128, 0};  // dark enough to read on white
constexpr Rgb kBlue{0, 0, 255};

// Turns letters such as "BPPT" into sides, one for each character. The optional is dereferenced
// unchecked, so only letters that sideFromLetter knows may be used.
std::vector<Side> road(std::string_view letters) {
    std::vector<Side> sides;
    for (char letter : letters) {
        sides.push_back(*sideFromLetter(std::string_view(&letter, 1)));
    }
    return sides;
}

class RoadMapTest : public ::testing::Test {
protected:
    // The panel has to be bound first, because panel() dereferences what the view returns for
    // number 1.
    RoadMapTest() { view.bindPanels(1); }
    TableStore& panel() { return *view.panel(1); }

    MainView view;
};

TEST_F(RoadMapTest, DrawsColumnByColumnWithTheSideColours) {
    panel().setRoad(road("BPPT"));
    const struct {
        int row;
        const char* text;
        Rgb colour;
    } expected[] = {{0, "庄", kRed}, {1, "闲", kBlue}, {2, "闲", kBlue}, {3, "和", kGreen}};
    const PanelState shown = panel().snapshot();
    ASSERT_EQ(shown.gridRows, 6);
    ASSERT_EQ(shown.gridColumns, 29);
    for (const auto& e : expected) {
        // The first cell of a row lies at row * 29 in the flat grid, so row 3 is at index 87. The
        // assertions on the grid's size above keep this index valid.
        const GridCell& cell = shown.grid[static_cast<std::size_t>(e.row * 29)];
        EXPECT_EQ(cell.text, e.text) << e.row;
        EXPECT_EQ(cell.colour, e.colour) << e.row;
        EXPECT_TRUE(cell.coloured) << e.row;
        EXPECT_EQ(cell.alignment, kRoadCellAlignment);
    }
    // Four results leave the fifth row and the whole second column as default cells.
    EXPECT_EQ(panel().gridCell(4, 0), GridCell{});
    EXPECT_EQ(panel().gridCell(0, 1), GridCell{});
}

TEST_F(RoadMapTest, SeventhResultStartsTheSecondColumn) {
    panel().setRoad(road("PPPPPPB"));
    EXPECT_EQ(panel().gridCell(5, 0).text, "闲");
    EXPECT_EQ(panel().gridCell(0, 1).text, "庄");
    EXPECT_EQ(panel().gridCell(1, 1), GridCell{});
}

TEST_F(RoadMapTest, ResultsBeyondTheGridAreNotShown) {
    std::string history;
    // 180 results are six more than the 6 * 29 = 174 cells, one full column too many.
    for (int i = 0; i < 180; ++i) {
        history += "PBT"[i % 3];
    }
    panel().setRoad(road(history));
    // The 174th result (index 173) is the bottom-right cell; nothing wraps around.
    const int last = 6 * 29 - 1;
    EXPECT_EQ(panel().gridCell(5, 28), roadCellOf(road(history)[last]));
    EXPECT_EQ(panel().gridCell(0, 0).text, "闲");
    EXPECT_EQ(panel().gridCell(0, 1), roadCellOf(road(history)[6]));
    const PanelState shown = panel().snapshot();
    EXPECT_EQ(shown.road.size(), 180u) << "the typed road keeps every result";
    EXPECT_EQ(shown.grid.size(), 174u);
}

// A new shoe starts its road afresh: no cell of the old one stays.
TEST_F(RoadMapTest, AShorterRoadLeavesNoCellOfTheLongerOne) {
    // Eight results fill the first column and two cells of the second. The single tie that follows
    // must clear both, so one old cell in each column is checked.
    panel().setRoad(road("BBBBBBBP"));
    panel().setRoad(road("T"));
    EXPECT_EQ(panel().gridCell(0, 0).text, "和");
    EXPECT_EQ(panel().gridCell(1, 0), GridCell{});
    EXPECT_EQ(panel().gridCell(1, 1), GridCell{});
    panel().setRoad({});
    for (const GridCell& cell : panel().snapshot().grid) {
        EXPECT_EQ(cell, GridCell{});
    }
}

}  // namespace
}  // namespace velmora
