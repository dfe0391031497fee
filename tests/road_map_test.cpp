#include "tables/road_map.h"

#include "model/view_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace velmora {
namespace {

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};

class RoadMapTest : public ::testing::Test {
protected:
    RoadMapTest() { view.bindPanels(1); }
    TablePanelView& panel() { return *view.panel(1); }

    MainView view;
};

TEST_F(RoadMapTest, DrawsColumnByColumnWithTheSideColours) {
    drawRoadMap(panel(), "BPPT");
    const struct {
        int row;
        const char* text;
        Rgb colour;
    } expected[] = {{0, "庄", kRed}, {1, "闲", kBlue}, {2, "闲", kBlue}, {3, "和", kGreen}};
    for (const auto& e : expected) {
        const GridCell cell = panel().gridCell(e.row, 0);
        EXPECT_EQ(cell.text, e.text) << e.row;
        EXPECT_EQ(cell.colour, e.colour) << e.row;
        EXPECT_EQ(cell.alignment, kRoadCellAlignment);
    }
    EXPECT_EQ(panel().gridCell(4, 0), GridCell{});
    EXPECT_EQ(panel().gridCell(0, 1), GridCell{});
}

TEST_F(RoadMapTest, SeventhResultStartsTheSecondColumn) {
    drawRoadMap(panel(), "PPPPPPB");
    EXPECT_EQ(panel().gridCell(5, 0).text, "闲");
    EXPECT_EQ(panel().gridCell(0, 1).text, "庄");
    EXPECT_EQ(panel().gridCell(1, 1), GridCell{});
}

TEST_F(RoadMapTest, CellsAfterTheHistoryAreLeftAsTheyWere) {
    panel().setGridCell(2, 0, "x", kGreen, CellAlignment::Right);
    drawRoadMap(panel(), "BB");
    const GridCell untouched = panel().gridCell(2, 0);
    EXPECT_EQ(untouched.text, "x");
    EXPECT_EQ(untouched.alignment, CellAlignment::Right);
}

TEST_F(RoadMapTest, ResultsBeyondTheGridAreNotShown) {
    std::string history;
    for (int i = 0; i < 180; ++i) {
        history += "PBT"[i % 3];
    }
    drawRoadMap(panel(), history);
    // The 174th result (index 173) is the bottom-right cell; nothing wraps around.
    const int last = 6 * 29 - 1;
    EXPECT_EQ(panel().gridCell(5, 28).text, roadCellOf(history[last]).text);
    EXPECT_EQ(panel().gridCell(0, 0).text, "闲");
    EXPECT_EQ(panel().gridCell(0, 1).text, roadCellOf(history[6]).text);
}

TEST_F(RoadMapTest, EmptyHistoryWritesNothing) {
    panel().setGridCell(0, 0, "庄", kRed, kRoadCellAlignment);
    drawRoadMap(panel(), "");
    EXPECT_EQ(panel().gridCell(0, 0).text, "庄");
}

}  // namespace
}  // namespace velmora
