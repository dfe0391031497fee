/*
 * Holds the state of one table behind a recursive mutex and makes its label texts, list rows and
 * road cells from that state on demand. Every setter goes through update, which runs the change
 * under the lock, passes the touched part bits to changed, and calls the tracker's observer once
 * its own lock is released. Inside a Batch the bits collect in unmarked_ and are marked together
 * when the outermost batch ends. snapshot builds the panel and takes the pending bits under the
 * same lock, so the next change raises a notice again; the other readers leave the pending bits
 * alone.
 */
#include "model/table_store.h"

#include <algorithm>
#include <string>
#include <utility>

namespace velmora {
namespace {

std::string labelPrefix(TableStore::Label label) {
    using Label = TableStore::Label;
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
    // Reached only by a value outside the enumerators, as each of them returns above.
    return {};
}

std::string stakeText(const std::optional<Money>& amount) {
    return amount ? amount->text() : std::string();
}

// Shown for a value the feed has not told yet (rather than the designed "0" and "-1", which read
// as values).
constexpr const char* kUnknown = "—";
constexpr const char* kFeedClosedNote = "（实时数据已断开）";

std::string roundText(const TableState& state) {
    // The placeholder needs both parts empty; with number "12" and no serial the text is "局号：12-".
    if (state.roundNumber.empty() && state.roundSerial.empty()) {
        return std::string("局号：") + kUnknown;
    }
    return "局号：" + state.roundNumber + "-" + state.roundSerial;
}

std::string chipsText(std::string_view prefix, const std::optional<ChipTotal>& chips) {
    // Without a total the prefix is left out too, so the label is empty rather than a caption
    // without a value.
    return chips ? std::string(prefix) + chips->value : std::string();
}

std::string labelText(const TableState& state, TableStore::Label label) {
    using Label = TableStore::Label;
    switch (label) {
        case Label::Title:
            return state.feedClosed ? state.title + "  " + kFeedClosedNote : state.title;
        case Label::Time:
            // A countdown of a closed feed no longer runs.
            return "时间：" + (state.countdownText.empty() || state.feedClosed
                                   ? std::string(kUnknown)
                                   : state.countdownText);
        case Label::Round:
            return roundText(state);
        case Label::Xn:
            return state.shownSide ? std::string(sideName(*state.shownSide)) : "无";
        case Label::BankerChips:
            return chipsText("本桌庄筹码：", state.bankerChips);
        case Label::PlayerChips:
            return chipsText("本桌闲筹码：", state.playerChips);
        case Label::Status:
            return state.status;
    }
    return {};
}

}  // namespace

GridCell roadCellOf(Side side) {
    switch (side) {
        case Side::Player:
            return {"闲", Rgb{0, 0, 255}, true, kRoadCellAlignment};
        case Side::Banker:
            return {"庄", Rgb{255, 0, 0}, true, kRoadCellAlignment};
        case Side::Tie:
            // Dark enough for 4.5:1 on the white grid; the bright green reads at 1.4:1.
            return {"和", Rgb{0, 128, 0}, true, kRoadCellAlignment};
    }
    return {};
}

std::array<std::string, PanelState::kListColumns> rowCells(const ResultRow& row) {
    // The position is the column number that cell() indexes: 3 is the result, 4 to 6 the player,
    // banker and tie stakes, 8 the profit. A stake or profit that is not set gives an empty text.
    return {row.round,
            row.playerCards,
            row.bankerCards,
            row.result ? resultText(*row.result) : std::string(),
            stakeText(row.playerStake),
            stakeText(row.bankerStake),
            stakeText(row.tieStake),
            row.betReply,
            stakeText(row.profit)};
}

// Takes no lock itself, so a caller passing a store's live state must hold that store's mutex for
// the whole call, as snapshot does.
PanelState panelStateOf(int table, const TableState& state) {
    using Label = TableStore::Label;
    PanelState panel;
    panel.table = table;
    panel.title = labelText(state, Label::Title);
    panel.name = state.title;
    panel.time = labelText(state, Label::Time);
    panel.round = labelText(state, Label::Round);
    panel.side = labelText(state, Label::Xn);
    panel.bankerChips = labelText(state, Label::BankerChips);
    panel.playerChips = labelText(state, Label::PlayerChips);
    panel.status = labelText(state, Label::Status);
    panel.roundState = state.phaseText;
    panel.rows.reserve(state.rows.size());
    for (const ResultRow& row : state.rows) {
        panel.rows.push_back(rowCells(row));
    }
    panel.visibleRow = state.visibleRow;
    // Oldest result top-left, column by column, six to a column; what the grid cannot hold is
    // not shown.
    panel.gridRows = kRoadGridRows;
    panel.gridColumns = kRoadGridColumns;
    // Every cell exists from the start, 6 x 29 = 174 of them, so those past the end of the road
    // stay blank.
    panel.grid.assign(static_cast<std::size_t>(kRoadGridRows * kRoadGridColumns), GridCell{});
    const std::size_t shown = std::min(state.road.size(), panel.grid.size());
    for (std::size_t k = 0; k < shown; ++k) {
        const std::size_t column = k / kRoadGridRows;
        const std::size_t row = k % kRoadGridRows;
        // The road runs down the columns but the grid is stored row by row. Result k = 8 falls in
        // column 8 / 6 = 1, row 8 % 6 = 2, and so goes to index 2 * 29 + 1 = 59. gridCell does the
        // reverse.
        panel.grid[row * kRoadGridColumns + column] = roadCellOf(state.road[k]);
    }

    panel.roundNumber = state.roundNumber;
    panel.roundSerial = state.roundSerial;
    panel.phase = state.phase;
    panel.countdown = state.countdown;
    // Without a total the value stays empty and the amount unset.
    if (state.bankerChips) {
        panel.bankerChipsValue = state.bankerChips->value;
        panel.bankerChipsAmount = state.bankerChips->amount;
    }
    if (state.playerChips) {
        panel.playerChipsValue = state.playerChips->value;
        panel.playerChipsAmount = state.playerChips->amount;
    }
    panel.road = state.road;
    panel.shownSide = state.shownSide;
    panel.feedClosed = state.feedClosed;
    return panel;
}

// A null tracker is replaced by one of the store's own, so tracker_ is never null and the other
// methods use it unchecked. A shared tracker brings the notices of several tables to one observer.
TableStore::TableStore(int table, std::shared_ptr<ChangeTracker> tracker)
    : table_(table), tracker_(tracker ? std::move(tracker) : std::make_shared<ChangeTracker>()) {}

// The lock taken here is held until the destructor, which must therefore run on the same thread.
// The mutex is recursive so that setters called inside the batch can lock it again; other threads
// wait.
TableStore::Batch::Batch(TableStore& panel) : panel_(panel) {
    panel_.mutex_.lock();
    ++panel_.batchDepth_;
}

// Only the outermost batch marks; an inner one finds the depth still above 0 and notifies nothing.
// Marking comes before the unlock, so no snapshot can read the new values and leave their bits
// behind as pending. The notice follows the unlock, and uses the store once more, so the store
// must outlive the batch.
TableStore::Batch::~Batch() {
    unsigned due = 0;
    if (--panel_.batchDepth_ == 0 && panel_.unmarked_ != 0) {
        // A label change and a list change in one batch give 1 | 2 = 3 and at most one notice
        // carrying both.
        const unsigned parts = std::exchange(panel_.unmarked_, 0u);
        due = panel_.tracker_->mark(panel_.table_, parts) ? parts : 0;
    }
    panel_.mutex_.unlock();
    panel_.tracker_->notify(panel_.table_, due);
}

// Returns 0 inside a batch, and also while an earlier notice for this table is unread. If labels
// are pending and the list changes, the list bit is added silently and the next snapshot reports
// both, so a notice can name fewer parts than the snapshot after it.
unsigned TableStore::changed(unsigned part) {
    if (batchDepth_ > 0) {
        unmarked_ |= part;
        return 0;
    }
    return tracker_->mark(table_, part) ? part : 0;
}

// The change runs under the lock and returns the bits it touched, 0 for none; parts masks them, so
// a setter must list there every bit its change can return.
template <typename Change>
void TableStore::update(unsigned parts, Change&& change) {
    unsigned due = 0;
    {
        std::lock_guard lock(mutex_);
        const unsigned touched = change();
        if (touched == 0) {
            return;
        }
        due = changed(touched & parts);
    }
    // Outside the lock's scope, so an observer may read the store, or wait for another thread that
    // does, without a deadlock.
    tracker_->notify(table_, due);
}

// The pointer goes into the rows vector: use it only under the lock and before a row is added or
// the list is cleared.
ResultRow* TableStore::rowAt(int row) {
    if (row < 0 || row >= static_cast<int>(state_.rows.size())) {
        return nullptr;
    }
    return &state_.rows[static_cast<std::size_t>(row)];
}

namespace {

// Sets a value; whether it changed.
template <typename T>
bool assign(T& field, T value) {
    if (field == value) {
        return false;
    }
    field = std::move(value);
    return true;
}

}  // namespace

std::string TableStore::designedName(Label label) const {
    return labelPrefix(label) + std::to_string(table_);
}

bool TableStore::betChecked() const {
    return false;
}

void TableStore::setTitle(std::string title) {
    update(panel_part::kLabels,
           [&] { return assign(state_.title, std::move(title)) ? panel_part::kLabels : 0u; });
}

void TableStore::setPhase(RoundPhase phase, std::string text) {
    update(panel_part::kLabels, [&] {
        // Both assignments are made before the test; joined directly with ||, a changed phase
        // would skip the text.
        const bool changedPhase = assign(state_.phase, phase);
        const bool changedText = assign(state_.phaseText, std::move(text));
        return changedPhase || changedText ? panel_part::kLabels : 0u;
    });
}

int TableStore::openRound(std::string number, std::string serial, bool newShoe) {
    int row = 0;
    update(panel_part::kLabels | panel_part::kList | panel_part::kGrid, [&] {
        // A row is appended on every call, so the list always counts as changed; the other parts
        // are added only when they differ.
        unsigned touched = panel_part::kList;
        if (newShoe) {
            // Row indexes start at 0 again after this, so an index from the previous shoe no
            // longer names its old row.
            state_.rows.clear();
            if (!state_.road.empty()) {
                state_.road.clear();
                touched |= panel_part::kGrid;
            }
        }
        // Taken before the fields are overwritten. Comparing the finished texts flags the labels
        // only when the shown round differs.
        const std::string before = roundText(state_);
        state_.roundNumber = std::move(number);
        state_.roundSerial = std::move(serial);
        if (roundText(state_) != before) {
            touched |= panel_part::kLabels;
        }
        ResultRow added;
        // Read from the state, because number has been moved from by now.
        added.round = state_.roundNumber;
        state_.rows.push_back(std::move(added));
        row = static_cast<int>(state_.rows.size()) - 1;
        state_.visibleRow = row;
        return touched;
    });
    return row;
}

void TableStore::setCards(int row, std::string playerCards, std::string bankerCards,
                          std::optional<RoundResult> result) {
    update(panel_part::kList, [&] {
        ResultRow* target = rowAt(row);
        if (target == nullptr) {
            return 0u;
        }
        bool any = assign(target->playerCards, std::move(playerCards));
        // The assignment stands left of || so that it runs even when the player's cards already
        // changed.
        any = assign(target->bankerCards, std::move(bankerCards)) || any;
        if (result) {
            any = assign(target->result, result) || any;
        }
        return any ? panel_part::kList : 0u;
    });
}

void TableStore::setCountdown(std::string text, std::optional<int> seconds) {
    update(panel_part::kLabels, [&] {
        const bool changedText = assign(state_.countdownText, std::move(text));
        // New seconds with the same text still count as a label change, since a snapshot carries
        // both.
        const bool changedSeconds = assign(state_.countdown, seconds);
        return changedText || changedSeconds ? panel_part::kLabels : 0u;
    });
}

void TableStore::setRoad(std::vector<Side> road) {
    update(panel_part::kGrid,
           [&] { return assign(state_.road, std::move(road)) ? panel_part::kGrid : 0u; });
}

void TableStore::setShownSide(std::optional<Side> side) {
    update(panel_part::kLabels,
           [&] { return assign(state_.shownSide, side) ? panel_part::kLabels : 0u; });
}

void TableStore::setStatus(std::string status) {
    update(panel_part::kLabels,
           [&] { return assign(state_.status, std::move(status)) ? panel_part::kLabels : 0u; });
}

void TableStore::setChips(ChipTotal banker, ChipTotal player) {
    update(panel_part::kLabels, [&] {
        const bool changedBanker = assign(state_.bankerChips, std::optional(std::move(banker)));
        const bool changedPlayer = assign(state_.playerChips, std::optional(std::move(player)));
        return changedBanker || changedPlayer ? panel_part::kLabels : 0u;
    });
}

void TableStore::setBetReply(int row, std::string reply) {
    update(panel_part::kList, [&] {
        // The null test must come first, as && then skips the assignment for a missing row.
        ResultRow* target = rowAt(row);
        return target != nullptr && assign(target->betReply, std::move(reply)) ? panel_part::kList
                                                                               : 0u;
    });
}

namespace {

// Returns a reference so that assign can compare and write the column in place.
std::optional<Money>& stakeOf(ResultRow& row, Side side) {
    switch (side) {
        case Side::Banker:
            return row.bankerStake;
        case Side::Player:
            return row.playerStake;
        case Side::Tie:
            break;
    }
    return row.tieStake;
}

}  // namespace

// The stake replaces what that side's column held and is not added to it: 100 and then 50 leaves
// 50. The other sides' columns stay as they are.
void TableStore::placeRow(int row, Side side, Money stake) {
    update(panel_part::kList, [&] {
        ResultRow* target = rowAt(row);
        return target != nullptr && assign(stakeOf(*target, side), std::optional(stake))
                   ? panel_part::kList
                   : 0u;
    });
}

void TableStore::clearRowStake(int row) {
    update(panel_part::kList, [&] {
        ResultRow* target = rowAt(row);
        if (target == nullptr) {
            return 0u;
        }
        // Must be read before the resets, after which it would be false every time. The bet reply
        // and the profit are kept.
        const bool any = target->playerStake || target->bankerStake || target->tieStake;
        target->playerStake.reset();
        target->bankerStake.reset();
        target->tieStake.reset();
        return any ? panel_part::kList : 0u;
    });
}

// Title and time both depend on this flag. The countdown text itself is kept, so it shows again
// when the flag returns to false.
void TableStore::setFeedClosed(bool closed) {
    update(panel_part::kLabels,
           [&] { return assign(state_.feedClosed, closed) ? panel_part::kLabels : 0u; });
}

void TableStore::settleRow(int row, Side side, Money stake, std::optional<Money> profit) {
    update(panel_part::kList, [&] {
        ResultRow* target = rowAt(row);
        if (target == nullptr) {
            return 0u;
        }
        bool any = assign(stakeOf(*target, side), std::optional(stake));
        // No profit keeps the one already in the row. A stake equal to the one placeRow set is no
        // change, so then only a new profit raises a notice.
        if (profit) {
            any = assign(target->profit, profit) || any;
        }
        return any ? panel_part::kList : 0u;
    });
}

TableState TableStore::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::optional<Side> TableStore::shownSide() const {
    std::lock_guard lock(mutex_);
    return state_.shownSide;
}

std::string TableStore::text(Label label) const {
    std::lock_guard lock(mutex_);
    return labelText(state_, label);
}

std::string TableStore::cell(int row, int column) const {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(state_.rows.size()) || column < 0 ||
        column >= kListColumns) {
        return {};
    }
    // Builds all nine texts to return one; a reader of the whole list does better with snapshot.
    return rowCells(state_.rows[static_cast<std::size_t>(row)])[static_cast<std::size_t>(column)];
}

GridCell TableStore::gridCell(int row, int column) const {
    // Needs no lock, as the bounds are constants. Without the check, row 6 of column 0 would give
    // k = 6, which is the top cell of column 1.
    if (row < 0 || row >= kGridRows || column < 0 || column >= kGridColumns) {
        return {};
    }
    std::lock_guard lock(mutex_);
    const std::size_t k = static_cast<std::size_t>(column * kGridRows + row);
    return k < state_.road.size() ? roadCellOf(state_.road[k]) : GridCell{};
}

int TableStore::rowCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(state_.rows.size());
}

int TableStore::visibleRow() const {
    std::lock_guard lock(mutex_);
    return state_.visibleRow;
}

std::string TableStore::roundState() const {
    std::lock_guard lock(mutex_);
    return state_.phaseText;
}

PanelState TableStore::snapshot() const {
    std::lock_guard lock(mutex_);
    PanelState state = panelStateOf(table_, state_);
    // Taken while mutex_ is still held: a write slipping in after the copy would otherwise have
    // its bit cleared without its value being in this snapshot. Taking also empties the table's
    // pending bits, so two readers of one table would each see only part of the changes in this
    // field.
    state.changed = tracker_->take(table_);
    return state;
}

}  // namespace velmora
