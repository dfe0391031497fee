/*
 * Holds one table panel's labels, round state, list rows and road grid behind a single lock, and
 * reports changes by panel part. A setter compares first, writes and marks the part under the
 * lock, and notifies the tracker after its own guard is released; a write that alters nothing
 * raises no notice. A Batch keeps the lock over several setters and gathers their parts, so that
 * marking and notice happen once, when the outermost batch ends. Snapshots copy the state and take
 * the marks under the same lock, which keeps the two in step.
 */
#include "model/panel_view.h"

#include <algorithm>
#include <string>
#include <utility>

namespace velmora {
namespace {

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
    // Reached only by a value outside the enumeration, since each enumerator has its case.
    return {};
}

}  // namespace

// A null tracker is replaced by a private one, so the other methods use tracker_ without a check.
// The two chip labels get no entry here and read as empty until they are set.
TablePanelView::TablePanelView(int table, std::shared_ptr<ChangeTracker> tracker)
    : table_(table),
      tracker_(tracker ? std::move(tracker) : std::make_shared<ChangeTracker>()),
      labels_{{static_cast<int>(Label::Title), "Table"},
              {static_cast<int>(Label::Time), "时间：0"},
              {static_cast<int>(Label::Round), "局号：-1"},
              {static_cast<int>(Label::Xn), "无"},
              {static_cast<int>(Label::Status), "接口状态提示"}},
      grid_(static_cast<std::size_t>(kGridRows * kGridColumns)) {}

// The lock comes before the count, because batchDepth_ is guarded by it. Other threads' setters
// wait until the batch ends, while this thread's setters can lock again because the mutex is
// recursive.
TablePanelView::Batch::Batch(TablePanelView& panel) : panel_(panel) {
    panel_.mutex_.lock();
    ++panel_.batchDepth_;
}

TablePanelView::Batch::~Batch() {
    unsigned due = 0;
    // Only the outermost batch marks. If an outer batch sets a cell and an inner one a label, the
    // inner end leaves both parts in unmarked_ and the outer end marks them together.
    if (--panel_.batchDepth_ == 0 && panel_.unmarked_ != 0) {
        const unsigned parts = std::exchange(panel_.unmarked_, 0u);
        due = panel_.tracker_->mark(panel_.table_, parts) ? parts : 0;
    }
    // Marking is done before this unlock, so a snapshot that sees the new values also finds their
    // marks. The notice follows it, so that an observer reading the panel from another thread does
    // not wait on this batch.
    panel_.mutex_.unlock();
    panel_.tracker_->notify(panel_.table_, due);
}

// Inside a batch the result is 0, so the setter that called has no notice to raise and the batch's
// end takes that over.
unsigned TablePanelView::changed(unsigned part) {
    if (batchDepth_ > 0) {
        unmarked_ |= part;
        return 0;
    }
    return tracker_->mark(table_, part) ? part : 0;
}

std::string TablePanelView::text(Label label) const {
    std::lock_guard lock(mutex_);
    const auto it = labels_.find(static_cast<int>(label));
    return it == labels_.end() ? std::string() : it->second;
}

void TablePanelView::setText(Label label, std::string text) {
    unsigned due = 0;
    {
        std::lock_guard lock(mutex_);
        // Creates an empty entry for a label not yet set, so setting such a label to an empty text
        // counts as no change.
        std::string& current = labels_[static_cast<int>(label)];
        if (current == text) {
            return;
        }
        current = std::move(text);
        due = changed(panel_part::kLabels);
    }
    tracker_->notify(table_, due);
}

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

// The new row starts with empty cells. The index holds only until deleteAllRows, so a caller
// filling the row while other threads may clear the list needs a Batch around both steps.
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
        // Reset along with the rows: a kept index would point at no row, and makeRowVisible would
        // ignore the same index in the refilled list.
        visibleRow_ = -1;
        due = changed(panel_part::kList);
    }
    tracker_->notify(table_, due);
}

void TablePanelView::makeRowVisible(int row) {
    unsigned due = 0;
    {
        std::lock_guard lock(mutex_);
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
    // Needs no lock, unlike the row checks, because the grid's dimensions are constants.
    if (row < 0 || row >= kGridRows || column < 0 || column >= kGridColumns) {
        return;
    }
    unsigned due = 0;
    {
        std::lock_guard lock(mutex_);
        GridCell next{std::move(text), colour, true, alignment};
        // Cells lie row by row: row 2, column 5 is element 2 * 29 + 5 = 63.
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
        // A cell set to an empty text still counts as filled here, because setGridCell turns its
        // coloured flag on.
        const bool empty = std::all_of(grid_.begin(), grid_.end(),
                                       [](const GridCell& c) { return c == GridCell{}; });
        if (empty) {
            return;
        }
        // Overwrites the cells and keeps the vector's size, on which the index arithmetic relies.
        std::fill(grid_.begin(), grid_.end(), GridCell{});
        due = changed(panel_part::kGrid);
    }
    tracker_->notify(table_, due);
}

// Called inside a Batch on the same thread, this passes the recursive lock and sees the writes
// made so far, whose parts are not yet marked.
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
    // Taken while the lock is held, so a change made after the copy is marked for the next
    // snapshot.
    state.changed = tracker_->take(table_);
    return state;
}

}  // namespace velmora
