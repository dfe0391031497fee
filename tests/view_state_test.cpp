#include "model/view_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using Label = TablePanelView::Label;

// Collects every change notice the view raises.
struct Recorder {
    std::mutex mutex;
    std::vector<ViewChange> changes;

    ViewObserver observer() {
        return [this](const ViewChange& change) {
            std::lock_guard lock(mutex);
            changes.push_back(change);
        };
    }
    std::vector<ViewChange> take() {
        std::lock_guard lock(mutex);
        return std::exchange(changes, {});
    }
};

TEST(ViewStateTest, MainWindowStartsAsDesigned) {
    const MainView view;
    const WindowState window = view.snapshot();
    EXPECT_EQ(window.title, "  Velmora    ");
    EXPECT_EQ(window.channel, 2) << "通道2 is chosen";
    EXPECT_TRUE(window.feedButtonEnabled);
    EXPECT_TRUE(window.startEnabled);
    EXPECT_TRUE(window.closeEnabled);
    EXPECT_FALSE(window.closeVisible);
    EXPECT_TRUE(window.stopEnabled);
    for (const std::string* text :
         {&window.token, &window.user, &window.phone, &window.balance, &window.desk,
          &window.runTime, &window.todayProfit, &window.maxProfit}) {
        EXPECT_EQ(*text, "");
    }
    EXPECT_EQ(window.play, PlayState{});

    // The controls no domain value stands behind.
    struct Case {
        const char* name;
        const char* text;
        bool visible;
        bool enabled;
        bool checked;
    };
    const Case cases[] = {
        {"Label_余额5", "当前余额：", true, true, false},
        {"编辑框模拟本金", "10000", true, true, false},
        {"按钮_模拟真实", "真实投注", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(view.text(c.name), c.text);
        EXPECT_EQ(view.visible(c.name), c.visible);
        EXPECT_EQ(view.enabled(c.name), c.enabled);
        EXPECT_EQ(view.checked(c.name), c.checked);
    }
    EXPECT_EQ(view.text("no such control"), "");
    EXPECT_EQ(view.panelCount(), 0);
    EXPECT_EQ(view.panel(1), nullptr);
}

TEST(ViewStateTest, PanelsStartAsDesignedWithTheirTableNames) {
    MainView view;
    view.bindPanels(7);
    TablePanelView* panel = view.panel(7);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->table(), 7);
    struct Case {
        Label label;
        const char* text;
        const char* designedName;
    };
    const Case cases[] = {
        {Label::Title, "Table", "分组框_T7"},
        {Label::Time, "时间：0", "标签_时间T7"},
        {Label::Round, "局号：-1", "标签_期号T7"},
        {Label::Xn, "无", "Label_XNareaT7"},
        {Label::BankerChips, "", "标签_庄总筹码数T7"},
        {Label::PlayerChips, "", "标签_闲总筹码数T7"},
        {Label::Status, "接口状态提示", "日志T7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.designedName);
        EXPECT_EQ(panel->text(c.label), c.text);
        EXPECT_EQ(panel->designedName(c.label), c.designedName);
    }
    EXPECT_FALSE(panel->betChecked());
    EXPECT_EQ(panel->rowCount(), 0);
    EXPECT_EQ(panel->visibleRow(), -1);
    EXPECT_EQ(panel->gridCell(0, 0), GridCell{});
}

TEST(ViewStateTest, OnlyExistingTablesHavePanels) {
    MainView view;
    view.bindPanels(3);
    EXPECT_EQ(view.panelCount(), 3);
    EXPECT_EQ(view.panel(0), nullptr);
    EXPECT_NE(view.panel(3), nullptr);
    EXPECT_EQ(view.panel(4), nullptr);
    EXPECT_EQ(view.panel(-1), nullptr);

    view.bindPanels(31);
    EXPECT_EQ(view.panelCount(), 30) << "entries after the 30th get no panel";
    EXPECT_NE(view.panel(30), nullptr);
    EXPECT_EQ(view.panel(31), nullptr);

    view.panel(2)->setText(Label::Round, "局号：5");
    view.bindPanels(2);
    EXPECT_EQ(view.panel(2)->text(Label::Round), "局号：-1") << "re-binding makes new panels";
    EXPECT_EQ(view.panel(3), nullptr);
}

TEST(ViewStateTest, NoticesAreCoalescedUntilThePartIsRead) {
    MainView view;
    Recorder recorder;
    view.setObserver(recorder.observer());
    view.bindPanels(12);
    EXPECT_EQ(recorder.take(), (std::vector<ViewChange>{{0, window_part::kPanels}}));

    // A burst of window changes before anyone reads: no further notice, and the snapshot says
    // everything that changed. Unchanged values change nothing.
    MainState& main = view.state();
    main.setBalance("100.5");
    main.startPlay();
    main.chooseChannel(2);  // already chosen
    main.chooseChannel(3);
    EXPECT_TRUE(recorder.take().empty());
    const WindowState window = view.snapshot();
    EXPECT_EQ(window.changed, window_part::kPanels | window_part::kAccount |
                                  window_part::kCommands | window_part::kChannel);
    EXPECT_EQ(window.balance, "100.5");
    EXPECT_FALSE(window.startEnabled);
    EXPECT_EQ(window.channel, 0) << "no radio button checked";
    EXPECT_EQ(window.panelCount, 12);
    main.setBalance("100.5");
    main.startPlay();
    EXPECT_TRUE(recorder.take().empty()) << "an unchanged value raises nothing";
    main.setRunSeconds(1);
    EXPECT_EQ(recorder.take(), (std::vector<ViewChange>{{0, window_part::kRunTime}}));

    // A panel's burst: one notice, naming the first part; the snapshot has them all.
    TablePanelView& panel = *view.panel(12);
    panel.setText(Label::BankerChips, "本桌庄筹码：12000");
    const int row = panel.appendRow();
    panel.setCell(row, 3, "庄");
    panel.setGridCell(0, 0, "庄", Rgb{255, 0, 0}, CellAlignment::Centre);
    panel.setGridCell(6, 0, "x", Rgb{}, CellAlignment::Left);  // out of the grid
    EXPECT_EQ(recorder.take(), (std::vector<ViewChange>{{12, panel_part::kLabels}}));
    const PanelState state = view.panelSnapshot(12);
    EXPECT_EQ(state.changed, panel_part::kLabels | panel_part::kList | panel_part::kGrid);
    EXPECT_EQ(state.bankerChips, "本桌庄筹码：12000");
    ASSERT_EQ(state.rows.size(), 1u);
    EXPECT_EQ(state.rows[0][3], "庄");
    EXPECT_EQ(state.grid[0], (GridCell{"庄", Rgb{255, 0, 0}, true, CellAlignment::Centre}));
    panel.clearGrid();
    panel.clearGrid();
    EXPECT_EQ(recorder.take(), (std::vector<ViewChange>{{12, panel_part::kGrid}}));

    // Panels and the window are coalesced apart: reading one re-arms only that one.
    main.setToken("abc");
    panel.setText(Label::Time, "时间：3");
    EXPECT_TRUE(recorder.take().empty()) << "both still unread";
    (void)view.panelSnapshot(12);
    panel.setText(Label::Time, "时间：2");
    main.setToken("abcd");
    EXPECT_EQ(recorder.take(), (std::vector<ViewChange>{{12, panel_part::kLabels}}));

    view.setObserver(nullptr);
    (void)view.snapshot();
    main.setBalance("1");
    EXPECT_TRUE(recorder.take().empty());
}

TEST(ViewStateTest, ObserverMayReadTheViewItWasToldAbout) {
    // The observer runs outside the view's locks: reading back the changed value from inside it
    // would deadlock otherwise.
    MainView view;
    view.bindPanels(1);
    std::vector<std::string> seen;
    view.setObserver([&](const ViewChange& change) {
        if (change.table == 0) {
            seen.push_back(view.snapshot().token);
        } else {
            seen.push_back(view.panelSnapshot(change.table).time);
        }
    });
    view.state().setToken("abc");
    view.panel(1)->setText(Label::Time, "时间：12");
    view.panel(1)->setText(Label::Time, "时间：11");
    EXPECT_EQ(seen, (std::vector<std::string>{"abc", "时间：12", "时间：11"}));
}

// A reader never sees half of a batch: a new row always comes with its round number, and the
// batch raises one notice.
TEST(ViewStateTest, ABatchIsSeenWholeAndRaisesOneNotice) {
    MainView view;
    view.bindPanels(1);
    TablePanelView& panel = *view.panel(1);
    std::atomic<int> notices{0};
    view.setObserver([&](const ViewChange&) { notices.fetch_add(1); });
    {
        TablePanelView::Batch batch(panel);
        const int row = panel.appendRow();
        panel.setCell(row, 0, "1-1");
        panel.setText(Label::Round, "局号：1-1-10");
        EXPECT_EQ(notices.load(), 0) << "nothing is announced inside the batch";
    }
    EXPECT_EQ(notices.load(), 1);
    EXPECT_EQ(view.panelSnapshot(1).changed, panel_part::kList | panel_part::kLabels);

    constexpr int kRows = 2000;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            const PanelState state = view.panelSnapshot(1);
            for (const auto& row : state.rows) {
                torn += row[0].empty() ? 1 : 0;
            }
        }
    });
    for (int i = 0; i < kRows; ++i) {
        TablePanelView::Batch batch(panel);
        const int row = panel.appendRow();
        panel.setCell(row, 0, std::to_string(i));
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(panel.rowCount(), kRows + 1);
}

TEST(ViewStateTest, ResultListAndGridIgnoreCellsOutOfRange) {
    MainView view;
    view.bindPanels(1);
    TablePanelView& panel = *view.panel(1);

    EXPECT_EQ(panel.appendRow(), 0);
    EXPECT_EQ(panel.appendRow(), 1);
    panel.setCell(1, 7, "last column");
    panel.setCell(2, 0, "no such row");
    panel.setCell(0, 8, "no such column");
    panel.setCell(-1, 0, "negative");
    EXPECT_EQ(panel.rowCount(), 2) << "setCell never adds a row";
    EXPECT_EQ(panel.cell(1, 7), "last column");
    EXPECT_EQ(panel.cell(0, 8), "");
    EXPECT_EQ(panel.cell(5, 0), "");

    panel.makeRowVisible(1);
    panel.makeRowVisible(9);
    EXPECT_EQ(panel.visibleRow(), 1);
    panel.deleteAllRows();
    EXPECT_EQ(panel.rowCount(), 0);
    EXPECT_EQ(panel.visibleRow(), -1);
    EXPECT_EQ(panel.appendRow(), 0);

    ASSERT_EQ(panel.gridRows(), 6);
    ASSERT_EQ(panel.gridColumns(), 29);
    panel.setGridCell(5, 28, "和", Rgb{0, 255, 0}, CellAlignment::Centre);
    panel.setGridCell(0, 29, "x", Rgb{}, CellAlignment::Left);
    panel.setGridCell(-1, 0, "x", Rgb{}, CellAlignment::Left);
    const GridCell corner = panel.gridCell(5, 28);
    EXPECT_EQ(corner, (GridCell{"和", Rgb{0, 255, 0}, true, CellAlignment::Centre}));
    EXPECT_EQ(panel.gridCell(0, 29), GridCell{});
    EXPECT_EQ(panel.gridCell(4, 28), GridCell{}) << "row-major cells do not overlap";
    EXPECT_EQ(panel.gridCell(0, 0), GridCell{});
    panel.clearGrid();
    EXPECT_EQ(panel.gridCell(5, 28), GridCell{});
}

TEST(ViewStateTest, PanelsAndWindowAreWrittenFromManyThreads) {
    MainView view;
    view.bindPanels(4);
    std::atomic<int> reports{0};
    view.setObserver([&](const ViewChange&) { reports.fetch_add(1); });
    constexpr int kRounds = 300;
    std::vector<std::thread> writers;
    for (int table = 1; table <= 4; ++table) {
        writers.emplace_back([&view, table] {
            TablePanelView& panel = *view.panel(table);
            for (int i = 0; i < kRounds; ++i) {
                panel.setText(Label::Time, "时间：" + std::to_string(i));
                const int row = panel.appendRow();
                panel.setCell(row, 0, std::to_string(i));
                panel.setGridCell(i % 6, i % 29, std::to_string(i), Rgb{}, CellAlignment::Left);
                view.state().setBalance(std::to_string(table * 1000 + i));
                (void)view.state().account();
            }
        });
    }
    // A front-end reads what it is told about while the changes flow.
    writers.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
            (void)view.snapshot();
            for (int table = 1; table <= 4; ++table) {
                (void)view.panelSnapshot(table);
            }
        }
    });
    for (auto& t : writers) {
        t.join();
    }
    for (int table = 1; table <= 4; ++table) {
        const PanelState state = view.panelSnapshot(table);
        ASSERT_EQ(state.rows.size(), static_cast<std::size_t>(kRounds));
        EXPECT_EQ(state.rows.back()[0], std::to_string(kRounds - 1));
        EXPECT_EQ(state.time, "时间：" + std::to_string(kRounds - 1));
    }
    // Everything has been read: the next change of each is announced again.
    (void)view.snapshot();
    const int before = reports.load();
    view.state().setBalance("x");
    view.panel(2)->setText(Label::Time, "y");
    EXPECT_EQ(reports.load(), before + 2);
}

}  // namespace
}  // namespace velmora
