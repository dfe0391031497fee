#pragma once

#include "model/view_change.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// The Qt-free state of one table panel: texts, list rows and grid cells, written by the core from
// any thread and read by the front-ends as snapshots.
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

}  // namespace velmora
