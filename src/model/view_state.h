#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The Qt-free state of the main window: texts, captions, list rows, grid cells and flags, written
// and read by the core from any thread and mirrored by the windows on the GUI thread. Every field
// carries its control's designed name.
namespace velmora {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

enum class CellAlignment { Left, Centre, Right };

struct GridCell {
    std::string text;
    Rgb colour;
    bool coloured = false;  // false: the grid's default text colour
    CellAlignment alignment = CellAlignment::Left;
    friend bool operator==(const GridCell&, const GridCell&) = default;
};

// What changed: table 0 is the main window itself, 1..N a table panel; name is the designed name
// of the control ("Label_余额", "RoadmapT7", "超级列表框_T7", ...). Re-binding the panels is
// reported as a change of "选择夹2", the tab control that holds them. The observer is told only
// about real changes, on the writing thread, outside the view's locks.
struct ViewChange {
    int table = 0;
    std::string name;
};
using ViewObserver = std::function<void(const ViewChange&)>;

class ObserverSlot;

// One table panel (a group box with its road grid, result list and labels).
class TablePanelView {
public:
    enum class Label { Title, Time, Round, Xn, BankerChips, PlayerChips, Status };
    static constexpr int kGridRows = 6;
    static constexpr int kGridColumns = 29;
    static constexpr int kListColumns = 8;

    TablePanelView(int table, std::shared_ptr<ObserverSlot> observer);

    int table() const { return table_; }

    std::string text(Label label) const;
    void setText(Label label, std::string text);
    // Designed name of a label of this panel, for example "标签_时间T3".
    std::string designedName(Label label) const;

    bool betChecked() const;  // "选择框T<n>", hidden, never checked by the program

    // Result list ("超级列表框_T<n>"): rows of kListColumns cells.
    int appendRow();                                      // index of the new row
    void setCell(int row, int column, std::string text);  // never adds a row; out of range: ignored
    std::string cell(int row, int column) const;          // empty when out of range
    void deleteAllRows();
    void makeRowVisible(int row);
    int rowCount() const;
    int visibleRow() const;  // last row made visible, -1 for none

    // Road grid ("RoadmapT<n>"). A cell set here carries its colour (coloured is true); out of
    // range: ignored, or an empty cell when read.
    int gridRows() const { return kGridRows; }
    int gridColumns() const { return kGridColumns; }
    void setGridCell(int row, int column, std::string text, Rgb colour, CellAlignment alignment);
    GridCell gridCell(int row, int column) const;
    void clearGrid();

private:
    void notify(std::string name) const;

    const int table_;
    std::shared_ptr<ObserverSlot> observer_;
    mutable std::mutex mutex_;
    std::unordered_map<int, std::string> labels_;
    std::vector<std::vector<std::string>> rows_;
    int visibleRow_ = -1;
    std::vector<GridCell> grid_;
};

// The main window: controls addressed by designed name, plus the table panels bound to tables
// 1..N. Tables that do not exist have no panel (panel() gives nullptr).
class MainView {
public:
    MainView();

    void setObserver(ViewObserver observer);

    std::string text(std::string_view name) const;  // caption, box text or title; empty if unknown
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
    TablePanelView* panel(int table) const;

private:
    struct Control {
        std::string text;
        bool enabled = true;
        bool visible = true;
        bool checked = false;
    };
    void notify(std::string_view name) const;

    std::shared_ptr<ObserverSlot> observer_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Control> controls_;
    std::vector<std::unique_ptr<TablePanelView>> panels_;
};

// Designed names of the main window's controls used by the core.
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
inline constexpr const char* kWindowTitlePrefix = "  Velmora    ";
}  // namespace control

}  // namespace velmora
