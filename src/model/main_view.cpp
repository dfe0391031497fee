#include "model/main_view.h"

#include "model/window_projection.h"

#include <algorithm>
#include <string>
#include <utility>

namespace velmora {
namespace {

constexpr int kMaxPanels = 30;

// The part of the window a control belongs to, for the change notices. The parts the front-ends
// show come from the domain (MainState), which raises their notices itself.
unsigned windowPartOf(std::string_view name) {
    return name == control::kPanelTabs ? window_part::kPanels : window_part::kOther;
}

}  // namespace

MainView::MainView() : tracker_(std::make_shared<ChangeTracker>()), state_(tracker_) {
    // The controls of the window as designed that no domain value stands behind; the title,
    // account, token, channel, statistics, run time, desk and toolbar are made from state_.
    auto add = [this](std::string name, std::string text, bool visible = true, bool enabled = true,
                      bool checked = false) {
        controls_[std::move(name)] = Control{std::move(text), enabled, visible, checked};
    };
    add(control::kPanelTabs, "");
    add("选择夹1", "", true, false);
    add("Label_余额21", "SID");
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
    for (const char* name : {"Label_模拟今日盈亏", "Label_模拟本月盈亏", "Label_模拟累计盈亏",
                             "Label_模拟今日流水", "Label_模拟本月流水", "Label_模拟累计流水"}) {
        add(name, "");
    }
    add("编辑框模拟本金", "10000");
}

void MainView::setObserver(ViewObserver observer) {
    tracker_->setObserver(std::move(observer));
}

void MainView::changed(unsigned parts) {
    if (tracker_->mark(0, parts)) {
        noticeDue_ |= parts;
    }
}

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
    return it != controls_.end() && it->second.enabled;
}

void MainView::setEnabled(std::string_view name, bool enabled) {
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

void MainView::bindPanels(int count) {
    count = std::clamp(count, 0, kMaxPanels);
    std::vector<std::unique_ptr<TableStore>> panels;
    panels.reserve(static_cast<std::size_t>(count));
    for (int table = 1; table <= count; ++table) {
        panels.push_back(std::make_unique<TableStore>(table, tracker_));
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

TableStore* MainView::panel(int table) const {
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
    // The notices are taken before the domain is read: a domain change in between raises its
    // notice again rather than being lost to this snapshot.
    state.changed = tracker_->take(0);
    projectWindow(state_.values(), state);
    state.panelCount = static_cast<int>(panels_.size());
    return state;
}

}  // namespace velmora
