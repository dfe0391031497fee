#pragma once

#include "model/main_state.h"
#include "model/pending_bet.h"
#include "model/table_store.h"
#include "model/view_change.h"
#include "model/window_state.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The Qt-free state of the main window: its domain (MainState), the controls no domain value
// stands behind, and its table panels, written by the core from any thread and read by the
// front-ends as snapshots whose texts are made from the domain. Every field carries its control's
// designed name.
namespace velmora {

// The main window: controls addressed by designed name, plus the table panels bound to tables
// 1..N. Tables that do not exist have no panel (panel() gives nullptr).
class MainView {
public:
    MainView();

    // The domain the window's texts and flags are made from.
    MainState& state() { return state_; }
    const MainState& state() const { return state_; }

    // The one observer of change notices (the front-end interface); replaces the previous one.
    // Pending notices are dropped: a new observer reads everything first.
    void setObserver(ViewObserver observer);

    // Controls with no domain value behind them (captions, the simulation's boxes).
    std::string text(std::string_view name) const;  // caption or box text; empty if unknown
    void setText(std::string_view name, std::string text);
    bool enabled(std::string_view name) const;
    void setEnabled(std::string_view name, bool enabled);
    bool visible(std::string_view name) const;
    void setVisible(std::string_view name, bool visible);
    bool checked(std::string_view name) const;
    void setChecked(std::string_view name, bool checked);

    // Creates panels for tables 1..count (at most 30), replacing earlier ones. Earlier panels are
    // destroyed: call it before any other thread holds a panel (the main window's set-up).
    void bindPanels(int count);
    int panelCount() const;
    TableStore* panel(int table) const;

    WindowState snapshot() const;
    // Table n's panel as a snapshot; a table without a panel gives an empty state (table 0).
    PanelState panelSnapshot(int table) const;

private:
    struct Control {
        std::string text;
        bool enabled = true;
        bool visible = true;
        bool checked = false;
    };
    template <typename Change>
    void change(std::string_view name, Change&& apply);
    void changed(unsigned parts);  // caller holds mutex_; a due notice is raised after unlocking
    void raiseNotice();

    std::shared_ptr<ChangeTracker> tracker_;
    MainState state_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Control> controls_;
    unsigned noticeDue_ = 0;
    std::vector<std::unique_ptr<TableStore>> panels_;
};

// Designed names of the main window's controls.
namespace control {
inline constexpr const char* kWindowTitle = "窗口";
inline constexpr const char* kBalance = "Label_余额";
inline constexpr const char* kUserBox = "编辑框用户名";
inline constexpr const char* kPhoneBox = "编辑框手机号";
inline constexpr const char* kTokenBox = "编辑框_token";
inline constexpr const char* kSelectedDesk = "Label_当前桌子号";
inline constexpr const char* kMaxProfit = "Label_最大盈利";
inline constexpr const char* kTodayProfit = "Label_今日盈亏";
inline constexpr const char* kMonthProfit = "Label_本月盈亏";
inline constexpr const char* kTotalProfit = "Label_累计盈亏";
inline constexpr const char* kTodayTurnover = "Label_今日流水";
inline constexpr const char* kMonthTurnover = "Label_本月流水";
inline constexpr const char* kTotalTurnover = "Label_累计流水";
inline constexpr const char* kRunTime = "Label_时间";
inline constexpr const char* kFeedButton = "按钮1";
inline constexpr const char* kChannel1 = "单选框1";
inline constexpr const char* kChannel2 = "单选框2";
inline constexpr const char* kToolStart = "工具条.开始";
inline constexpr const char* kToolClose = "工具条.收盘";
inline constexpr const char* kToolStop = "工具条.停止";
inline constexpr const char* kPanelTabs = "选择夹2";
}  // namespace control

}  // namespace velmora
