/*
 * Keeps the main window's controls and the numbered table panels as plain data behind mutexes, and
 * tells one observer when some of it changes. A setter compares under its lock and returns if
 * nothing differs; otherwise it stores the value, marks the part in the tracker that window and
 * panels share, and notifies after releasing the lock. A snapshot copies the state and takes the
 * marks in one locked step. Locks nest in the order window, panel, tracker. The setters let go of
 * theirs before the observer runs, so it can read a snapshot from inside the call.
 */
#include "model/view_state.h"

#include <algorithm>
#include <utility>

namespace velmora {

// The pending change notices of one main view and its panels, and their one observer. A notice is
// due when a part changes while nothing of that panel (or of the window) is pending; reading a
// snapshot takes what is pending, so the next change raises a notice again.
class ChangeTracker {
public:
    static constexpr int kSlots = 31;  // the window and up to 30 panels

    // An empty observer is stored as null, which notify() skips. Marks left over from before would
    // keep the new observer from hearing of the next change, so they are cleared in the same
    // locked step.
    void setObserver(ViewObserver observer) {
        auto next = observer ? std::make_shared<const ViewObserver>(std::move(observer)) : nullptr;
        std::lock_guard lock(mutex_);
        observer_ = std::move(next);
        pending_.fill(0);
    }

    // True when a notice for these parts is due.
    bool mark(int table, unsigned parts) {
        std::lock_guard lock(mutex_);
        unsigned& pending = pending_[slot(table)];
        // Going from nothing pending to something pending is what makes a notice due. With nothing
        // pending, marking parts 1 gives true; marking 2 after that gives false but leaves 3
        // pending, so the next take() returns both.
        const bool due = pending == 0 && parts != 0;
        pending |= parts;
        return due;
    }

    unsigned take(int table) {
        std::lock_guard lock(mutex_);
        return std::exchange(pending_[slot(table)], 0u);
    }

    void notify(int table, unsigned parts) const {
        if (parts == 0) {
            return;
        }
        // The shared pointer is copied under the lock and called outside it: the observer can then
        // use the tracker itself without deadlock, and it stays alive if setObserver() replaces it
        // during the call.
        std::shared_ptr<const ViewObserver> observer;
        {
            std::lock_guard lock(mutex_);
            observer = observer_;
        }
        if (observer) {
            (*observer)(ViewChange{table, parts});
        }
    }

private:
    // Slot 0 is the window and slot n is table n. Numbers outside the range are clamped, so -1
    // lands in slot 0 and 40 in slot 30, and the array is not indexed out of bounds.
    static std::size_t slot(int table) {
        return static_cast<std::size_t>(std::clamp(table, 0, kSlots - 1));
    }

    mutable std::mutex mutex_;
    std::array<unsigned, kSlots> pending_{};
    std::shared_ptr<const ViewObserver> observer_;
};

namespace {

// One less than ChangeTracker::kSlots, as slot 0 belongs to the window. If this grew alone, the
// tables above 30 would share slot 30 and swallow each other's notices.
constexpr int kMaxPanels = 30;

std::string labelPrefix(TablePanelView::Label label) {
    using Label = TablePanelView::Label;
    switch (label) {
        case Label::Title:
            return "分组框_T";
        case Label::Time:
            return "标签_时间T";
        case Label::Round:
            return "标签_期号T";
        case Label::Xn:
            return "Label_XNareaT";
        case Label::BankerChips:
            return "标签_庄总筹码数T";
        case Label::PlayerChips:
            return "标签_闲总筹码数T";
        case Label::Status:
            return "日志T";
    }
    return {};
}

// The part of the window a control belongs to, for the change notices.
unsigned windowPartOf(std::string_view name) {
    using namespace control;
    struct Entry {
        std::string_view name;
        unsigned part;
    };
    static constexpr Entry kParts[] = {
        {kWindowTitle, window_part::kTitle},        {kBalance, window_part::kAccount},
        {kUserBox, window_part::kAccount},          {kPhoneBox, window_part::kAccount},
        {kTokenBox, window_part::kToken},           {kChannel1, window_part::kChannel},
        {kChannel2, window_part::kChannel},         {kTodayProfit, window_part::kStatistics},
        {kMonthProfit, window_part::kStatistics},   {kTotalProfit, window_part::kStatistics},
        {kTodayTurnover, window_part::kStatistics}, {kMonthTurnover, window_part::kStatistics},
        {kTotalTurnover, window_part::kStatistics}, {kMaxProfit, window_part::kStatistics},
        {kRunTime, window_part::kRunTime},          {kFeedButton, window_part::kCommands},
        {kToolStart, window_part::kCommands},       {kToolClose, window_part::kCommands},
        {kToolStop, window_part::kCommands},        {kSelectedDesk, window_part::kDesk},
        {kPanelTabs, window_part::kPanels},
    };
    // A name missing from the table, such as the captions MainView adds, falls through to kOther.
    // A new control needs an entry here if its changes are to be reported under a more specific
    // part.
    for (const Entry& entry : kParts) {
        if (entry.name == name) {
            return entry.part;
        }
    }
    return window_part::kOther;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TablePanelView

TablePanelView::TablePanelView(int table, std::shared_ptr<ChangeTracker> tracker)
    : table_(table),
      tracker_(tracker ? std::move(tracker) : std::make_shared<ChangeTracker>()),
      labels_{{static_cast<int>(Label::Title), "Table"},
              {static_cast<int>(Label::Time), "时间：0"},
              {static_cast<int>(Label::Round), "局号：-1"},
              {static_cast<int>(Label::Xn), "无"},
              {static_cast<int>(Label::Status), "接口状态提示"}},
      grid_(static_cast<std::size_t>(kGridRows * kGridColumns)) {}

// Takes the panel's lock and keeps it until the destructor, so other threads see none of the
// states in between. Setters called on this thread lock the same mutex again, which requires it to
// be recursive. Do not call into MainView while a batch is alive: panelSnapshot() takes the
// window's lock first and then the panel's, and the opposite order can deadlock.
TablePanelView::Batch::Batch(TablePanelView& panel) : panel_(panel) {
    panel_.mutex_.lock();
    ++panel_.batchDepth_;
}

TablePanelView::Batch::~Batch() {
    unsigned due = 0;
    // The outermost batch marks the collected parts at once: label, list and grid changes in one
    // batch lead to at most one notice, which carries all three parts. An inner batch leaves due
    // at 0, so it calls no observer while the outer one still holds the lock.
    if (--panel_.batchDepth_ == 0 && panel_.unmarked_ != 0) {
        const unsigned parts = std::exchange(panel_.unmarked_, 0u);
        due = panel_.tracker_->mark(panel_.table_, parts) ? parts : 0;
    }
    panel_.mutex_.unlock();
    panel_.tracker_->notify(panel_.table_, due);
}

// Must be called with the panel's lock held. Returns the part to pass to notify() once the lock is
// released, or 0 if a batch is collecting or an earlier mark has not been taken yet.
unsigned TablePanelView::changed(unsigned part) {
    if (batchDepth_ > 0) {
        unmarked_ |= part;
        return 0;
    }
    return tracker_->mark(table_, part) ? part : 0;
}

std::string TablePanelView::text(Label label) const {
    std::lock_guard lock(mutex_);
    // A label that was never written, such as the chip totals after construction, reads as empty
    // text.
    const auto it = labels_.find(static_cast<int>(label));
    return it == labels_.end() ? std::string() : it->second;
}

void TablePanelView::setText(Label label, std::string text) {
    unsigned due = 0;
    {
        std::lock_guard lock(mutex_);
        std::string& current = labels_[static_cast<int>(label)];
        if (current == text) {
            return;
        }
        current = std::move(text);
        due = changed(panel_part::kLabels);
    }
    tracker_->notify(table_, due);
}

// Example: Label::Title of table 3 gives "分组框_T3".
std::string TablePanelView::designedName(Label label) const {
    return labelPrefix(label) + std::to_string(table_);
}

bool TablePanelView::betChecked() const {
    return false;
}

std::string TablePanelView::roundState() const {
    std::lock_guard lock(mutex_);
    return roundState_;
}

void TablePanelView::setRoundState(std::string state) {
    unsigned due = 0;
    {
        std::lock_guard lock(mutex_);
        if (roundState_ == state) {
            return;
        }
        roundState_ = std::move(state);
        due = changed(panel_part::kLabels);
    }
    tracker_->notify(table_, due);
}

int TablePanelView::appendRow() {
    int row = 0;
    unsigned due = 0;
    {
        std::lock_guard lock(mutex_);
        rows_.emplace_back();
        row = static_cast<int>(rows_.size()) - 1;
        due = changed(panel_part::kList);
    }
    tracker_->notify(table_, due);
    return row;
}

void TablePanelView::setCell(int row, int column, std::string text) {
    unsigned due = 0;
    {
        std::lock_guard lock(mutex_);
        // Writes outside the rows now present are dropped without a notice, which covers a row
        // index kept from before deleteAllRows() emptied the list.
        if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 ||
            column >= kListColumns) {
            return;
        }
        std::string& cell = rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
        if (cell == text) {
            return;
        }
        cell = std::move(text);
        due = changed(panel_part::kList);
    }
    tracker_->notify(table_, due);
}

std::string TablePanelView::cell(int row, int column) const {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= kListColumns) {
        return {};
    }
    return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void TablePanelView::deleteAllRows() {
    unsigned due = 0;
    {
        std::lock_guard lock(mutex_);
        if (rows_.empty() && visibleRow_ == -1) {
            return;
        }
        rows_.clear();
        // Without this reset a refilled list would compare requests with the old row: after row 0
        // was shown, makeRowVisible(0) on the new rows would be taken as no change.
        visibleRow_ = -1;
        due = changed(panel_part::kList);
    }
    tracker_->notify(table_, due);
}

void TablePanelView::makeRowVisible(int row) {
    unsigned due = 0;
    {
        std::lock_guard lock(mutex_);
        // The row must exist already, so append it first: with three rows, 0 to 2 are accepted.
        // Asking again for the row last made visible raises no notice.
        if (row < 0 || row >= static_cast<int>(rows_.size()) || row == visibleRow_) {
            return;
        }
        visibleRow_ = row;
        due = changed(panel_part::kList);
    }
    tracker_->notify(table_, due);
}

int TablePanelView::rowCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(rows_.size());
}

int TablePanelView::visibleRow() const {
    std::lock_guard lock(mutex_);
    return visibleRow_;
}

void TablePanelView::setGridCell(int row, int column, std::string text, Rgb colour,
                                 CellAlignment alignment) {
    if (row < 0 || row >= kGridRows || column < 0 || column >= kGridColumns) {
        return;
    }
    unsigned due = 0;
    {
        std::lock_guard lock(mutex_);
        GridCell next{std::move(text), colour, true, alignment};
        // The grid is one vector stored row by row: row 1, column 0 is at index kGridColumns. The
        // constructor gives it its full size, so the bounds check above is enough to keep the
        // index inside.
        GridCell& cell = grid_[static_cast<std::size_t>(row * kGridColumns + column)];
        if (cell == next) {
            return;
        }
        cell = std::move(next);
        due = changed(panel_part::kGrid);
    }
    tracker_->notify(table_, due);
}

GridCell TablePanelView::gridCell(int row, int column) const {
    if (row < 0 || row >= kGridRows || column < 0 || column >= kGridColumns) {
        return {};
    }
    std::lock_guard lock(mutex_);
    return grid_[static_cast<std::size_t>(row * kGridColumns + column)];
}

void TablePanelView::clearGrid() {
    unsigned due = 0;
    {
        std::lock_guard lock(mutex_);
        const bool empty = std::all_of(grid_.begin(), grid_.end(),
                                       [](const GridCell& c) { return c == GridCell{}; });
        if (empty) {
            return;
        }
        std::fill(grid_.begin(), grid_.end(), GridCell{});
        due = changed(panel_part::kGrid);
    }
    tracker_->notify(table_, due);
}

PanelState TablePanelView::snapshot() const {
    PanelState state;
    std::lock_guard lock(mutex_);
    auto label = [this](Label which) {
        const auto it = labels_.find(static_cast<int>(which));
        return it == labels_.end() ? std::string() : it->second;
    };
    state.table = table_;
    state.title = label(Label::Title);
    state.time = label(Label::Time);
    state.round = label(Label::Round);
    state.side = label(Label::Xn);
    state.bankerChips = label(Label::BankerChips);
    state.playerChips = label(Label::PlayerChips);
    state.status = label(Label::Status);
    state.roundState = roundState_;
    state.rows = rows_;
    state.visibleRow = visibleRow_;
    state.grid = grid_;
    state.gridRows = kGridRows;
    state.gridColumns = kGridColumns;
    // Taken under the same lock as the copies, so a change is either in this copy with its bit or
    // comes later and is marked anew. Changes of a batch still open on this thread are already in
    // the copy, but their bits follow when the batch ends.
    state.changed = tracker_->take(table_);
    return state;
}

// ---------------------------------------------------------------------------------------------
// MainView

MainView::MainView() : tracker_(std::make_shared<ChangeTracker>()) {
    // The window as designed, before set-up fills the boxes.
    auto add = [this](std::string name, std::string text, bool visible = true, bool enabled = true,
                      bool checked = false) {
        // Control takes enabled before visible, while the parameters here put visible first; as
        // both are bool, a mix-up would compile unnoticed. Writing the map directly leaves nothing
        // marked as pending.
        controls_[std::move(name)] = Control{std::move(text), enabled, visible, checked};
    };
    add(control::kWindowTitle, control::kWindowTitlePrefix);
    add(control::kPanelTabs, "");
    add("选择夹1", "", true, false);
    add("Label_余额21", "SID");
    add(control::kTokenBox, "");
    add(control::kChannel1, "通道1", true, true, false);
    add(control::kChannel2, "通道2", true, true, true);
    add(control::kFeedButton, "登录平台");
    add(control::kToolStart, "开始");
    add(control::kToolClose, "收盘", false);
    add(control::kToolStop, "停止");
    add(control::kRunTime, "");
    add(control::kUserBox, "", false, false);
    add(control::kPhoneBox, "", false, false);
    add(control::kSelectedDesk, "", false);
    add(control::kMaxProfit, "", false);
    add("按钮_模拟真实", "真实投注", false);

    // Statistics: caption labels with fixed texts, value labels empty until written.
    const std::pair<const char*, const char*> captions[] = {
        {"Label_余额5", "当前余额："},  {"Label_余额16", "今日流水："},
        {"Label_余额19", "本月流水："}, {"Label_余额20", "累计流水："},
        {"Label_余额3", "今日盈亏："},  {"Label_余额6", "本月盈亏："},
        {"Label_余额7", "累计盈亏："},  {"Label_余额9", "模拟本金："},
        {"Label_余额13", "今日盈亏："}, {"Label_余额4", "本月盈亏："},
        {"Label_余额10", "累计盈亏："}, {"Label_余额12", "今日流水："},
        {"Label_余额14", "本月流水："}, {"Label_余额15", "累计流水："},
    };
    for (const auto& [name, text] : captions) {
        add(name, text);
    }
    for (const char* name :
         {control::kBalance, control::kTodayTurnover, control::kMonthTurnover,
          control::kTotalTurnover, control::kTodayProfit, control::kMonthProfit,
          control::kTotalProfit, "Label_模拟今日盈亏", "Label_模拟本月盈亏", "Label_模拟累计盈亏",
          "Label_模拟今日流水", "Label_模拟本月流水", "Label_模拟累计流水"}) {
        add(name, "");
    }
    add("编辑框模拟本金", "10000");
}

void MainView::setObserver(ViewObserver observer) {
    tracker_->setObserver(std::move(observer));
}

// Must be called with the window's lock held, which guards noticeDue_. While an earlier mark is
// still untaken nothing is added, and raiseNotice() then has nothing to send.
void MainView::changed(unsigned parts) {
    if (tracker_->mark(0, parts)) {
        noticeDue_ |= parts;
    }
}

// Call it after releasing the lock, as it locks again itself and then runs the observer. The
// exchange hands the collected parts to one caller: if two threads arrive together, one may send
// the other's parts while the other sends none.
void MainView::raiseNotice() {
    unsigned due = 0;
    {
        std::lock_guard lock(mutex_);
        due = std::exchange(noticeDue_, 0u);
    }
    tracker_->notify(0, due);
}

template <typename Change>
void MainView::change(std::string_view name, Change&& apply) {
    {
        std::lock_guard lock(mutex_);
        // The callback stores the new value and returns whether anything changed. The lookup
        // creates a missing name with a default Control, so the setters also accept names the
        // constructor did not add.
        if (!apply(controls_[std::string(name)])) {
            return;
        }
        changed(windowPartOf(name));
    }
    raiseNotice();
}

std::string MainView::text(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto it = controls_.find(std::string(name));
    return it == controls_.end() ? std::string() : it->second.text;
}

void MainView::setText(std::string_view name, std::string text) {
    change(name, [&](Control& control) {
        if (control.text == text) {
            return false;
        }
        control.text = std::move(text);
        return true;
    });
}

bool MainView::enabled(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto it = controls_.find(std::string(name));
    // An unknown name counts as disabled and, unlike in the setters, is not added; visible() and
    // checked() answer false in the same way.
    return it != controls_.end() && it->second.enabled;
}

void MainView::setEnabled(std::string_view name, bool enabled) {
    // The exchange stores the new flag and returns the old one, so one expression does both the
    // write and the comparison: true over false reports a change, true over true does not.
    change(name,
           [&](Control& control) { return std::exchange(control.enabled, enabled) != enabled; });
}

bool MainView::visible(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto it = controls_.find(std::string(name));
    return it != controls_.end() && it->second.visible;
}

void MainView::setVisible(std::string_view name, bool visible) {
    change(name,
           [&](Control& control) { return std::exchange(control.visible, visible) != visible; });
}

bool MainView::checked(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto it = controls_.find(std::string(name));
    return it != controls_.end() && it->second.checked;
}

void MainView::setChecked(std::string_view name, bool checked) {
    change(name,
           [&](Control& control) { return std::exchange(control.checked, checked) != checked; });
}

PendingBet MainView::pendingBet() const {
    std::lock_guard lock(mutex_);
    return pendingBet_;
}

void MainView::setPendingBet(PendingBet bet) {
    {
        std::lock_guard lock(mutex_);
        if (pendingBet_ == bet) {
            return;
        }
        pendingBet_ = std::move(bet);
        changed(window_part::kPendingBet);
    }
    raiseNotice();
}

std::string MainView::betLogProblem() const {
    std::lock_guard lock(mutex_);
    return betLogProblem_;
}

void MainView::setBetLogProblem(std::string problem) {
    {
        std::lock_guard lock(mutex_);
        if (betLogProblem_ == problem) {
            return;
        }
        betLogProblem_ = std::move(problem);
        changed(window_part::kWarnings);
    }
    raiseNotice();
}

void MainView::bindPanels(int count) {
    // A negative count becomes 0 and 45 becomes 30, the highest table number with a tracker slot
    // of its own.
    count = std::clamp(count, 0, kMaxPanels);
    std::vector<std::unique_ptr<TablePanelView>> panels;
    panels.reserve(static_cast<std::size_t>(count));
    // The panels are built before locking, so the lock is held just for the swap and the mark.
    // Numbering starts at 1 because 0 stands for the window in the shared tracker.
    for (int table = 1; table <= count; ++table) {
        panels.push_back(std::make_unique<TablePanelView>(table, tracker_));
    }
    {
        std::lock_guard lock(mutex_);
        panels_.swap(panels);
        changed(window_part::kPanels);
    }
    raiseNotice();
    // The old panels die here, outside the lock.
}

int MainView::panelCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(panels_.size());
}

// The caller does not own the panel, and the pointer is valid until the next bindPanels() destroys
// the old panels. Where another thread may rebind, panelSnapshot() gives a copy instead.
TablePanelView* MainView::panel(int table) const {
    std::lock_guard lock(mutex_);
    if (table < 1 || table > static_cast<int>(panels_.size())) {
        return nullptr;
    }
    return panels_[static_cast<std::size_t>(table - 1)].get();
}

PanelState MainView::panelSnapshot(int table) const {
    // Under the window's lock, so that the panel cannot be replaced while it is read.
    std::lock_guard lock(mutex_);
    if (table < 1 || table > static_cast<int>(panels_.size())) {
        return {};
    }
    return panels_[static_cast<std::size_t>(table - 1)]->snapshot();
}

WindowState MainView::snapshot() const {
    WindowState state;
    std::lock_guard lock(mutex_);
    auto find = [this](const char* name) -> const Control* {
        const auto it = controls_.find(name);
        return it == controls_.end() ? nullptr : &it->second;
    };
    auto text = [&](const char* name) {
        const Control* control = find(name);
        return control ? control->text : std::string();
    };
    auto enabled = [&](const char* name) {
        const Control* control = find(name);
        return control != nullptr && control->enabled;
    };
    auto checked = [&](const char* name) {
        const Control* control = find(name);
        return control != nullptr && control->checked;
    };
    using namespace control;
    state.title = text(kWindowTitle);
    state.balance = text(kBalance);
    state.user = text(kUserBox);
    state.phone = text(kPhoneBox);
    state.token = text(kTokenBox);
    const bool channel1 = checked(kChannel1);
    const bool channel2 = checked(kChannel2);
    // Equal flags mean there is no single choice. As designed, channel1 is false and channel2 is
    // true, so they differ, channel1 is not the one, and the result is 2.
    state.channel = channel1 == channel2 ? 0 : channel1 ? 1 : 2;
    state.desk = text(kSelectedDesk);
    state.todayProfit = text(kTodayProfit);
    state.monthProfit = text(kMonthProfit);
    state.totalProfit = text(kTotalProfit);
    state.todayTurnover = text(kTodayTurnover);
    state.monthTurnover = text(kMonthTurnover);
    state.totalTurnover = text(kTotalTurnover);
    state.maxProfit = text(kMaxProfit);
    state.runTime = text(kRunTime);
    state.feedButtonEnabled = enabled(kFeedButton);
    state.startEnabled = enabled(kToolStart);
    state.closeEnabled = enabled(kToolClose);
    const Control* close = find(kToolClose);
    state.closeVisible = close != nullptr && close->visible;
    state.stopEnabled = enabled(kToolStop);
    state.pendingBet = pendingBet_;
    state.betLogProblem = betLogProblem_;
    state.panelCount = static_cast<int>(panels_.size());
    // Takes slot 0 alone; a panel's pending parts stay until that panel's own snapshot is read.
    state.changed = tracker_->take(0);
    return state;
}

}  // namespace velmora
