#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The Qt-free state of the main window: texts, captions, list rows, grid cells and flags, written
// by the core from any thread and read by the front-ends as snapshots. Every field carries its
// control's designed name.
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

// Which part of a table panel changed.
namespace panel_part {
inline constexpr unsigned kLabels = 1u << 0;  // title, time, round, side, chips, status
inline constexpr unsigned kList = 1u << 1;    // result list rows and the visible row
inline constexpr unsigned kGrid = 1u << 2;    // road grid
}  // namespace panel_part

// Which part of the main window changed.
namespace window_part {
inline constexpr unsigned kTitle = 1u << 0;       // title with the marquee
inline constexpr unsigned kAccount = 1u << 1;     // balance, user, phone
inline constexpr unsigned kToken = 1u << 2;       // token box
inline constexpr unsigned kChannel = 1u << 3;     // channel radio buttons
inline constexpr unsigned kStatistics = 1u << 4;  // the six figures and the maximum profit
inline constexpr unsigned kRunTime = 1u << 5;     // run-time label
inline constexpr unsigned kCommands = 1u << 6;    // toolbar items and the feed button
inline constexpr unsigned kDesk = 1u << 7;        // the played table
inline constexpr unsigned kPendingBet = 1u << 8;  // the bet waiting for its round's end
inline constexpr unsigned kPanels = 1u << 9;      // which tables have panels
inline constexpr unsigned kOther = 1u << 10;      // controls no front-end shows
inline constexpr unsigned kWarnings = 1u << 11;   // problems that last (the bet log unwritable)
}  // namespace window_part

// A change notice: table 0 is the main window itself, 1..30 a table panel; parts says what
// changed (panel_part or window_part bits). Notices are coalesced: after one notice for a panel
// (or the window), the next comes only once that panel (or the window) has been read as a
// snapshot, however many changes come in between. Raised on the writing thread, outside every
// lock of the view.
struct ViewChange {
    int table = 0;
    unsigned parts = 0;
    friend bool operator==(const ViewChange&, const ViewChange&) = default;
};
using ViewObserver = std::function<void(const ViewChange&)>;

class ChangeTracker;

// A table panel as the front-end shows it, read under the panel's one lock.
struct PanelState {
    static constexpr int kListColumns = 8;
    int table = 0;
    std::string title;        // "分组框_T<n>"
    std::string time;         // "标签_时间T<n>"
    std::string round;        // "标签_期号T<n>"
    std::string side;         // "Label_XNareaT<n>" (hidden)
    std::string bankerChips;  // "标签_庄总筹码数T<n>"
    std::string playerChips;  // "标签_闲总筹码数T<n>"
    std::string status;       // "日志T<n>" (hidden)
    std::string roundState;   // the feed's last round state ("betting", "dealing", ...); no control
    std::vector<std::array<std::string, kListColumns>> rows;  // "超级列表框_T<n>"
    int visibleRow = -1;
    std::vector<GridCell> grid;  // "RoadmapT<n>", row by row, gridRows x gridColumns
    int gridRows = 0;
    int gridColumns = 0;
    unsigned changed = 0;  // panel_part bits changed since the previous snapshot
};

// One table panel (a group box with its road grid, result list and labels).
class TablePanelView {
public:
    enum class Label { Title, Time, Round, Xn, BankerChips, PlayerChips, Status };
    static constexpr int kGridRows = 6;
    static constexpr int kGridColumns = 29;
    static constexpr int kListColumns = PanelState::kListColumns;

    TablePanelView(int table, std::shared_ptr<ChangeTracker> tracker);

    int table() const { return table_; }

    std::string text(Label label) const;
    void setText(Label label, std::string text);
    // Designed name of a label of this panel, for example "标签_时间T3".
    std::string designedName(Label label) const;

    bool betChecked() const;  // "选择框T<n>", hidden, never checked by the program

    // The round state the feed last reported for the table; no control of the window shows it,
    // a terminal view does (part kLabels).
    std::string roundState() const;
    void setRoundState(std::string state);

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

    // Everything at once, consistent, and the panel's change notices re-armed.
    PanelState snapshot() const;

    // Several writes that belong together (a new round's row, a round's cards): a snapshot sees
    // all of them or none, and they raise one notice at the end. Holds the panel's lock: keep it
    // short and never wait on anything inside.
    class Batch {
    public:
        explicit Batch(TablePanelView& panel);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        TablePanelView& panel_;
    };

private:
    friend class Batch;
    // Records a change (caller holds mutex_); the parts whose notice is due once unlocked.
    unsigned changed(unsigned part);

    const int table_;
    std::shared_ptr<ChangeTracker> tracker_;
    mutable std::recursive_mutex mutex_;
    int batchDepth_ = 0;
    unsigned unmarked_ = 0;  // parts changed inside a batch, marked when it ends
    std::unordered_map<int, std::string> labels_;
    std::string roundState_;
    std::vector<std::array<std::string, kListColumns>> rows_;
    int visibleRow_ = -1;
    std::vector<GridCell> grid_;
};

// The bet of the played table that waits for its round's end.
struct PendingBet {
    int table = 0;  // 0: none
    std::string roundSerial;
    std::string side;
    std::int64_t amount = 0;
    friend bool operator==(const PendingBet&, const PendingBet&) = default;
};

// The main window as the front-end shows it, read under the window's one lock.
struct WindowState {
    std::string title;              // "窗口" with the marquee
    std::string balance;            // "Label_余额"
    std::string user;               // "编辑框用户名" (hidden)
    std::string phone;              // "编辑框手机号" (hidden)
    std::string token;              // "编辑框_token"
    int channel = 2;                // "单选框1" / "单选框2": 1 or 2, 0 when neither or both
    std::string desk;               // "Label_当前桌子号" (hidden)
    std::string todayProfit;        // "Label_今日盈亏"
    std::string monthProfit;        // "Label_本月盈亏"
    std::string totalProfit;        // "Label_累计盈亏"
    std::string todayTurnover;      // "Label_今日流水"
    std::string monthTurnover;      // "Label_本月流水"
    std::string totalTurnover;      // "Label_累计流水"
    std::string maxProfit;          // "Label_最大盈利" (hidden)
    std::string runTime;            // "Label_时间"
    bool feedButtonEnabled = true;  // "按钮1" ("登录平台")
    bool startEnabled = true;       // "工具条.开始"
    bool closeEnabled = true;       // "工具条.收盘"
    bool closeVisible = false;      // "工具条.收盘"
    bool stopEnabled = true;        // "工具条.停止"
    PendingBet pendingBet;
    // Why the bet log cannot be written, while that lasts; empty when it can. No control of the
    // designed window: a line of the front-end's own.
    std::string betLogProblem;
    int panelCount = 0;
    unsigned changed = 0;  // window_part bits changed since the previous snapshot
};

// The main window: controls addressed by designed name, plus the table panels bound to tables
// 1..N. Tables that do not exist have no panel (panel() gives nullptr).
class MainView {
public:
    MainView();

    // The one observer of change notices (the front-end interface); replaces the previous one.
    // Pending notices are dropped: a new observer reads everything first.
    void setObserver(ViewObserver observer);

    std::string text(std::string_view name) const;  // caption, box text or title; empty if unknown
    void setText(std::string_view name, std::string text);
    bool enabled(std::string_view name) const;
    void setEnabled(std::string_view name, bool enabled);
    bool visible(std::string_view name) const;
    void setVisible(std::string_view name, bool visible);
    bool checked(std::string_view name) const;
    void setChecked(std::string_view name, bool checked);

    PendingBet pendingBet() const;
    void setPendingBet(PendingBet bet);

    std::string betLogProblem() const;
    void setBetLogProblem(std::string problem);

    // Creates panels for tables 1..count (at most 30), replacing earlier ones. Earlier panels are
    // destroyed: call it before any other thread holds a panel (the main window's set-up).
    void bindPanels(int count);
    int panelCount() const;
    TablePanelView* panel(int table) const;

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
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Control> controls_;
    PendingBet pendingBet_;
    std::string betLogProblem_;
    unsigned noticeDue_ = 0;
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
inline constexpr const char* kPanelTabs = "选择夹2";
inline constexpr const char* kWindowTitlePrefix = "  Velmora    ";
}  // namespace control

}  // namespace velmora
