/*
 * Pins down the view state that front-ends read: its starting values, its change notices and its
 * behaviour under several threads. A change raises a notice naming a table, or 0 for the window,
 * and a part; later changes only gather in a mask until a snapshot hands them over and arms the
 * next notice. The tests therefore depend on the order of writes and snapshots, and a snapshot
 * added in between changes which notices are expected. Bounds are tested as well: missing tables,
 * rows and grid cells are ignored or read as empty.
 */
#include "model/view_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using Label = TableStore::Label;

// Collects every change notice the view raises.
struct Recorder {
    // The observer runs on whichever thread made the change, so the list is locked for both adding
    // and taking.
    std::mutex mutex;
    std::vector<ViewChange> changes;

    // The returned function holds a pointer to this Recorder, which must therefore outlive its use
    // as observer.
    ViewObserver observer() {
        return [this](const ViewChange& change) {
            std::lock_guard lock(mutex);
            changes.push_back(change);
        };
    }
    // Hands over the notices and leaves the list empty, so each check sees only what came since
    // the previous one. It does not mark anything in the view as read.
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
    // An unknown name reads as empty text instead of failing.
    EXPECT_EQ(view.text("no such control"), "");
    EXPECT_EQ(view.panelCount(), 0);
    // Panels exist only after bindPanels, even for table 1.
    EXPECT_EQ(view.panel(1), nullptr);
}

TEST(ViewStateTest, PanelsStartAsDesignedWithTheirTableNames) {
    MainView view;
    // Binding seven tables makes panels 1 to 7, so the last one is examined; its number ends each
    // designed name.
    view.bindPanels(7);
    TableStore* panel = view.panel(7);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->table(), 7);
    struct Case {
        Label label;
        const char* text;
        const char* designedName;
    };
    const Case cases[] = {
        {Label::Title, "Table", "分组框_T7"},
        {Label::Time, "时间：—", "标签_时间T7"},
        {Label::Round, "局号：—", "标签_期号T7"},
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
    // With no rows there is none to bring into view, which -1 stands for.
    EXPECT_EQ(panel->visibleRow(), -1);
    EXPECT_EQ(panel->gridCell(0, 0), GridCell{});
}

// Table numbers start at 1: after binding three, panel 3 exists while 0, 4 and -1 give null.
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

    // Leaves a mark on panel 2, so that finding the designed text after the next bind proves the
    // panel was replaced, not reused. A panel pointer has to be fetched again after binding.
    view.panel(2)->openRound("5", "1", false);
    view.bindPanels(2);
    EXPECT_EQ(view.panel(2)->text(Label::Round), "局号：—") << "re-binding makes new panels";
    EXPECT_EQ(view.panel(3), nullptr);
}

TEST(ViewStateTest, NoticesAreCoalescedUntilThePartIsRead) {
    MainView view;
    Recorder recorder;
    view.setObserver(recorder.observer());
    view.bindPanels(12);
    // The recorder is emptied, but the view's kPanels notice is still unread; that is why the
    // whole burst below stays silent.
    EXPECT_EQ(recorder.take(), (std::vector<ViewChange>{{0, window_part::kPanels}}));

    // A burst of window changes before anyone reads: no further notice, and the snapshot says
    // everything that changed. Unchanged values change nothing.
    MainState& main = view.state();
    PlayState running;
    running.phase = PlayPhase::Running;
    main.setBalance("100.5");
    main.setPlay(running);
    main.chooseChannel(2);  // already chosen
    main.chooseChannel(3);
    EXPECT_TRUE(recorder.take().empty());
    // The mask holds kPanels from the bind as well as the three parts just changed. Taking the
    // snapshot clears it and arms the window's next notice.
    const WindowState window = view.snapshot();
    EXPECT_EQ(window.changed, window_part::kPanels | window_part::kAccount |
                                  window_part::kCommands | window_part::kChannel);
    EXPECT_EQ(window.balance, "100.5");
    EXPECT_FALSE(window.startEnabled);
    // Channel 3 has no radio button, so the snapshot reports 0 rather than 3.
    EXPECT_EQ(window.channel, 0) << "no radio button checked";
    EXPECT_EQ(window.panelCount, 12);
    main.setBalance("100.5");
    main.setPlay(running);
    EXPECT_TRUE(recorder.take().empty()) << "an unchanged value raises nothing";
    // The window was read above and the repeated values changed nothing, so this first real change
    // is announced, and with its own part alone.
    main.setRunSeconds(1);
    EXPECT_EQ(recorder.take(), (std::vector<ViewChange>{{0, window_part::kRunTime}}));

    // A panel's burst: one notice, naming the first part; the snapshot has them all.
    TableStore& panel = *view.panel(12);
    // The labels change first, so the single notice names kLabels; the list and the grid, changed
    // later, show up only in the snapshot's mask.
    panel.setChips(ChipTotal::of("12000"), ChipTotal::of("8600"));
    const int row = panel.openRound("3-9", "700", false);
    panel.setCards(row, "K2", "63", RoundResult{9, Side::Banker});
    // Writing one row past the end must be dropped; the row count of 1 checked below shows that it
    // added nothing.
    panel.setCards(row + 1, "x", "y", RoundResult{1, Side::Player});  // no such row
    panel.setRoad({Side::Banker});
    EXPECT_EQ(recorder.take(), (std::vector<ViewChange>{{12, panel_part::kLabels}}));
    const PanelState state = view.panelSnapshot(12);
    EXPECT_EQ(state.changed, panel_part::kLabels | panel_part::kList | panel_part::kGrid);
    EXPECT_EQ(state.bankerChips, "本桌庄筹码：12000");
    ASSERT_EQ(state.rows.size(), 1u);
    EXPECT_EQ(state.rows[0][3], "9点:庄赢");
    EXPECT_EQ(state.grid[0], (GridCell{"庄", Rgb{255, 0, 0}, true, CellAlignment::Centre}));
    // The first call clears the cell set above and raises the notice; the second finds the grid
    // already empty and adds none.
    panel.setRoad({});
    panel.setRoad({});
    EXPECT_EQ(recorder.take(), (std::vector<ViewChange>{{12, panel_part::kGrid}}));

    // Panels and the window are coalesced apart: reading one re-arms only that one.
    main.setToken("abc");
    panel.setCountdown("3", 3);
    EXPECT_TRUE(recorder.take().empty()) << "both still unread";
    (void)view.panelSnapshot(12);
    // Only the panel was read, so its countdown is announced while the new token still waits
    // behind the window's unread notice.
    panel.setCountdown("2", 2);
    main.setToken("abcd");
    EXPECT_EQ(recorder.take(), (std::vector<ViewChange>{{12, panel_part::kLabels}}));

    // The snapshot that follows arms the window again, so the silence after setBalance comes from
    // the missing observer and not from coalescing.
    view.setObserver(nullptr);
    (void)view.snapshot();
    main.setBalance("1");
    EXPECT_TRUE(recorder.take().empty());
}

TEST(ViewStateTest, ObserverMayReadTheViewItWasToldAbout) {
    // The observer runs outside the view's locks: reading back the changed value from inside it
    // would deadlock otherwise.
    MainView view;
    // Bound before there is an observer: this change must not hold back the window's first notice
    // once one is set.
    view.bindPanels(1);
    std::vector<std::string> seen;
    // The observer runs before the setter returns and on the same thread, so seen needs no lock
    // and can be compared straight away.
    view.setObserver([&](const ViewChange& change) {
        if (change.table == 0) {
            seen.push_back(view.snapshot().token);
        } else {
            seen.push_back(view.panelSnapshot(change.table).time);
        }
    });
    view.state().setToken("abc");
    view.panel(1)->setCountdown("12", 12);
    // Announced although it follows another countdown, because the observer's own snapshot has
    // already marked the first as read.
    view.panel(1)->setCountdown("11", 11);
    EXPECT_EQ(seen, (std::vector<std::string>{"abc", "时间：12", "时间：11"}));
}

// A reader never sees half of a batch: a new row always comes with its round number, and the
// batch raises one notice.
TEST(ViewStateTest, ABatchIsSeenWholeAndRaisesOneNotice) {
    MainView view;
    view.bindPanels(1);
    TableStore& panel = *view.panel(1);
    std::atomic<int> notices{0};
    view.setObserver([&](const ViewChange&) { notices.fetch_add(1); });
    {
        // The notice is raised when the batch is destroyed, so the inner braces decide when it
        // goes out.
        TableStore::Batch batch(panel);
        const int row = panel.openRound("1-1", "10", false);
        panel.setBetReply(row, "投注成功");
        panel.setShownSide(Side::Player);
        EXPECT_EQ(notices.load(), 0) << "nothing is announced inside the batch";
    }
    EXPECT_EQ(notices.load(), 1);
    // One mask covers all the writes of the batch, whichever part the notice named.
    EXPECT_EQ(view.panelSnapshot(1).changed, panel_part::kList | panel_part::kLabels);

    constexpr int kRows = 2000;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            const PanelState state = view.panelSnapshot(1);
            for (const auto& row : state.rows) {
                // Cell 0 is filled by openRound and cell 7 by setBetReply, two separate calls. A
                // snapshot taken between them would show an empty cell 7 and be counted as torn.
                torn += row[0].empty() || row[7].empty() ? 1 : 0;
            }
        }
    });
    for (int i = 0; i < kRows; ++i) {
        TableStore::Batch batch(panel);
        const int row = panel.openRound(std::to_string(i), "s", false);
        panel.setBetReply(row, "投注成功");
    }
    // The reader loops until this is set, so it has to come before the join, which would otherwise
    // never return.
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    // The extra row is the one opened by the first batch.
    EXPECT_EQ(panel.rowCount(), kRows + 1);
}

TEST(ViewStateTest, ResultListAndGridIgnoreCellsOutOfRange) {
    MainView view;
    view.bindPanels(1);
    TableStore& panel = *view.panel(1);

    EXPECT_EQ(panel.openRound("1-2", "10", false), 0);
    // openRound returns the index of the new row, which the later cell writes use.
    EXPECT_EQ(panel.openRound("1-3", "11", false), 1);
    panel.settleRow(1, Side::Player, Money::fromUnits(5), -Money::fromUnits(5));
    // With two rows, index 2 is the first one past the end.
    panel.setBetReply(2, "no such row");
    panel.setBetReply(-1, "negative");
    panel.settleRow(2, Side::Banker, Money::fromUnits(1), std::nullopt);
    EXPECT_EQ(panel.rowCount(), 2) << "a cell write never adds a row";
    EXPECT_EQ(panel.cell(1, 8), "-5");
    EXPECT_EQ(panel.cell(0, 9), "");
    EXPECT_EQ(panel.cell(5, 0), "");
    // The visible row follows the newest round: 1 after two rounds, 0 once the new shoe has
    // cleared the list.
    EXPECT_EQ(panel.visibleRow(), 1);
    EXPECT_EQ(panel.openRound("2-1", "12", true), 0) << "a new shoe starts the list afresh";
    EXPECT_EQ(panel.rowCount(), 1);
    EXPECT_EQ(panel.visibleRow(), 0);

    ASSERT_EQ(panel.gridRows(), 6);
    ASSERT_EQ(panel.gridColumns(), 29);
    std::vector<Side> road(6 * 29, Side::Banker);
    // The road holds 6 * 29 = 174 sides, filling the grid exactly. Index 172 falls in column 172 /
    // 6 = 28 and row 172 % 6 = 4; the last, 173, falls in row 5 of the same column.
    road[6 * 29 - 2] = Side::Player;
    road.back() = Side::Tie;
    panel.setRoad(road);
    EXPECT_EQ(panel.gridCell(5, 28), (GridCell{"和", Rgb{0, 128, 0}, true, CellAlignment::Centre}));
    EXPECT_EQ(panel.gridCell(4, 28).text, "闲") << "column by column, six to a column";
    // A grid filled row by row would put this side at row 5, column 27 instead.
    EXPECT_EQ(panel.gridCell(0, 29), GridCell{});
    EXPECT_EQ(panel.gridCell(-1, 0), GridCell{});
    EXPECT_EQ(panel.gridCell(6, 0), GridCell{});
}

TEST(ViewStateTest, PanelsAndWindowAreWrittenFromManyThreads) {
    MainView view;
    view.bindPanels(4);
    std::atomic<int> reports{0};
    // Atomic because the four writers can reach the observer at the same time.
    view.setObserver([&](const ViewChange&) { reports.fetch_add(1); });
    constexpr int kRounds = 300;
    std::vector<std::thread> writers;
    for (int table = 1; table <= 4; ++table) {
        // Each table has a single writer, so its final contents are known. The balance is written
        // by all four, and which value comes last is open, so it is not checked.
        writers.emplace_back([&view, table] {
            TableStore& panel = *view.panel(table);
            for (int i = 0; i < kRounds; ++i) {
                panel.setCountdown(std::to_string(i), i);
                const int row = panel.openRound(std::to_string(i), "s", false);
                panel.setBetReply(row, std::to_string(i));
                // The length runs from 0 to 6, so the grid keeps shrinking and growing while it is
                // read.
                panel.setRoad(std::vector<Side>(static_cast<std::size_t>(i % 7), Side::Tie));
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
    // The reading thread is in the same list, so after this loop nothing else touches the view.
    for (auto& t : writers) {
        t.join();
    }
    for (int table = 1; table <= 4; ++table) {
        // Rounds 0 to 299 leave 300 rows, the last named "299", and the time at 299. The snapshot
        // also marks each panel as read, which the count at the end relies on.
        const PanelState state = view.panelSnapshot(table);
        ASSERT_EQ(state.rows.size(), static_cast<std::size_t>(kRounds));
        EXPECT_EQ(state.rows.back()[0], std::to_string(kRounds - 1));
        EXPECT_EQ(state.time, "时间：" + std::to_string(kRounds - 1));
    }
    // Everything has been read: the next change of each is announced again.
    (void)view.snapshot();
    // Two more notices are due, one for the window and one for panel 2. Both values are new: the
    // writers' balances ran from 1000 to 4299, and no thread set a status.
    const int before = reports.load();
    view.state().setBalance("5");
    view.panel(2)->setStatus("y");
    EXPECT_EQ(reports.load(), before + 2);
}

}  // namespace
}  // namespace velmora
