#include "model/view_state.h"

#include <algorithm>
#include <utility>

namespace velmora {

// The one observer of a main view, shared with its panels. Notifications copy the observer under
// this lock and call it outside every lock, so an observer may read the view or replace itself.
class ObserverSlot {
public:
    void set(ViewObserver observer) {
        auto next = observer ? std::make_shared<const ViewObserver>(std::move(observer)) : nullptr;
        std::lock_guard lock(mutex_);
        observer_ = std::move(next);
    }

    void notify(int table, std::string name) const {
        std::shared_ptr<const ViewObserver> observer;
        {
            std::lock_guard lock(mutex_);
            observer = observer_;
        }
        if (observer) {
            (*observer)(ViewChange{table, std::move(name)});
        }
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const ViewObserver> observer_;
};

namespace {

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

}  // namespace

// ---------------------------------------------------------------------------------------------
// TablePanelView

TablePanelView::TablePanelView(int table, std::shared_ptr<ObserverSlot> observer)
    : table_(table),
      observer_(std::move(observer)),
      labels_{{static_cast<int>(Label::Title), "Table"},
              {static_cast<int>(Label::Time), "时间：0"},
              {static_cast<int>(Label::Round), "局号：-1"},
              {static_cast<int>(Label::Xn), "无"},
              {static_cast<int>(Label::Status), "接口状态提示"}},
      grid_(static_cast<std::size_t>(kGridRows * kGridColumns)) {}

std::string TablePanelView::text(Label label) const {
    std::lock_guard lock(mutex_);
    const auto it = labels_.find(static_cast<int>(label));
    return it == labels_.end() ? std::string() : it->second;
}

void TablePanelView::setText(Label label, std::string text) {
    {
        std::lock_guard lock(mutex_);
        std::string& current = labels_[static_cast<int>(label)];
        if (current == text) {
            return;
        }
        current = std::move(text);
    }
    notify(designedName(label));
}

std::string TablePanelView::designedName(Label label) const {
    return labelPrefix(label) + std::to_string(table_);
}

bool TablePanelView::betChecked() const {
    return false;
}

int TablePanelView::appendRow() {
    int row = 0;
    {
        std::lock_guard lock(mutex_);
        rows_.emplace_back(kListColumns);
        row = static_cast<int>(rows_.size()) - 1;
    }
    notify("超级列表框_T" + std::to_string(table_));
    return row;
}

void TablePanelView::setCell(int row, int column, std::string text) {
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
    }
    notify("超级列表框_T" + std::to_string(table_));
}

std::string TablePanelView::cell(int row, int column) const {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= kListColumns) {
        return {};
    }
    return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void TablePanelView::deleteAllRows() {
    {
        std::lock_guard lock(mutex_);
        if (rows_.empty() && visibleRow_ == -1) {
            return;
        }
        rows_.clear();
        visibleRow_ = -1;
    }
    notify("超级列表框_T" + std::to_string(table_));
}

void TablePanelView::makeRowVisible(int row) {
    {
        std::lock_guard lock(mutex_);
        if (row < 0 || row >= static_cast<int>(rows_.size()) || row == visibleRow_) {
            return;
        }
        visibleRow_ = row;
    }
    notify("超级列表框_T" + std::to_string(table_));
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
    {
        std::lock_guard lock(mutex_);
        GridCell next{std::move(text), colour, true, alignment};
        GridCell& cell = grid_[static_cast<std::size_t>(row * kGridColumns + column)];
        if (cell == next) {
            return;
        }
        cell = std::move(next);
    }
    notify("RoadmapT" + std::to_string(table_));
}

GridCell TablePanelView::gridCell(int row, int column) const {
    if (row < 0 || row >= kGridRows || column < 0 || column >= kGridColumns) {
        return {};
    }
    std::lock_guard lock(mutex_);
    return grid_[static_cast<std::size_t>(row * kGridColumns + column)];
}

void TablePanelView::clearGrid() {
    {
        std::lock_guard lock(mutex_);
        const bool empty = std::all_of(grid_.begin(), grid_.end(),
                                       [](const GridCell& c) { return c == GridCell{}; });
        if (empty) {
            return;
        }
        std::fill(grid_.begin(), grid_.end(), GridCell{});
    }
    notify("RoadmapT" + std::to_string(table_));
}

void TablePanelView::notify(std::string name) const {
    if (observer_) {
        observer_->notify(table_, std::move(name));
    }
}

// ---------------------------------------------------------------------------------------------
// MainView

MainView::MainView() : observer_(std::make_shared<ObserverSlot>()) {
    // The window as designed, before set-up fills the boxes.
    auto add = [this](std::string name, std::string text, bool visible = true, bool enabled = true,
                      bool checked = false) {
        controls_[std::move(name)] = Control{std::move(text), enabled, visible, checked};
    };
    add(control::kWindowTitle, control::kWindowTitlePrefix);
    add("选择夹2", "");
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
    observer_->set(std::move(observer));
}

std::string MainView::text(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto it = controls_.find(std::string(name));
    return it == controls_.end() ? std::string() : it->second.text;
}

void MainView::setText(std::string_view name, std::string text) {
    {
        std::lock_guard lock(mutex_);
        std::string& current = controls_[std::string(name)].text;
        if (current == text) {
            return;
        }
        current = std::move(text);
    }
    notify(name);
}

bool MainView::enabled(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto it = controls_.find(std::string(name));
    return it != controls_.end() && it->second.enabled;
}

void MainView::setEnabled(std::string_view name, bool enabled) {
    {
        std::lock_guard lock(mutex_);
        bool& current = controls_[std::string(name)].enabled;
        if (current == enabled) {
            return;
        }
        current = enabled;
    }
    notify(name);
}

bool MainView::visible(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto it = controls_.find(std::string(name));
    return it != controls_.end() && it->second.visible;
}

void MainView::setVisible(std::string_view name, bool visible) {
    {
        std::lock_guard lock(mutex_);
        bool& current = controls_[std::string(name)].visible;
        if (current == visible) {
            return;
        }
        current = visible;
    }
    notify(name);
}

bool MainView::checked(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto it = controls_.find(std::string(name));
    return it != controls_.end() && it->second.checked;
}

void MainView::setChecked(std::string_view name, bool checked) {
    {
        std::lock_guard lock(mutex_);
        bool& current = controls_[std::string(name)].checked;
        if (current == checked) {
            return;
        }
        current = checked;
    }
    notify(name);
}

void MainView::bindPanels(int count) {
    count = std::clamp(count, 0, kMaxPanels);
    std::vector<std::unique_ptr<TablePanelView>> panels;
    panels.reserve(static_cast<std::size_t>(count));
    for (int table = 1; table <= count; ++table) {
        panels.push_back(std::make_unique<TablePanelView>(table, observer_));
    }
    {
        std::lock_guard lock(mutex_);
        panels_.swap(panels);
    }
    notify("选择夹2");
    // The old panels die here, outside the lock.
}

int MainView::panelCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(panels_.size());
}

TablePanelView* MainView::panel(int table) const {
    std::lock_guard lock(mutex_);
    if (table < 1 || table > static_cast<int>(panels_.size())) {
        return nullptr;
    }
    return panels_[static_cast<std::size_t>(table - 1)].get();
}

void MainView::notify(std::string_view name) const {
    observer_->notify(0, std::string(name));
}

}  // namespace velmora
