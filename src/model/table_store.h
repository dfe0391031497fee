#pragma once

#include "model/money.h"
#include "model/round.h"
#include "model/side.h"
#include "model/table_state.h"
#include "model/view_change.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The Qt-free state of one table panel: typed values written by the core from any thread, and
// the texts, list rows and grid cells the front-ends read, made from them in a snapshot.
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
    static constexpr int kListColumns = 9;
    int table = 0;
    std::string title;        // "分组框_T<n>": the name, and whether the feed was closed
    std::string name;         // the table's configured name alone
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

    // The same as values, for front-ends that show them their own way.
    std::string roundNumber;  // the round last opened; empty before the first
    std::string roundSerial;
    RoundPhase phase = RoundPhase::None;
    std::optional<int> countdown;  // seconds, as last reported
    std::string bankerChipsValue;  // the chip totals as the feed gave them; empty before any
    std::string playerChipsValue;
    std::optional<Money> bankerChipsAmount;  // the chip totals when they are numbers
    std::optional<Money> playerChipsAmount;
    std::vector<Side> road;  // the shoe's results, oldest first (the grid shows the first ones)
    std::optional<Side> shownSide;
    bool feedClosed = false;  // what the panel shows is no longer live

    unsigned changed = 0;  // panel_part bits changed since the previous snapshot
};

// The size of every road grid, and where its cells' colours come from.
inline constexpr int kRoadGridRows = 6;
inline constexpr int kRoadGridColumns = 29;
inline constexpr CellAlignment kRoadCellAlignment = CellAlignment::Centre;
// The road cell of one result: "闲" blue, "庄" red, "和" green (a dark one, readable on white).
GridCell roadCellOf(Side side);

// The texts of one result-list row.
std::array<std::string, PanelState::kListColumns> rowCells(const ResultRow& row);

// The panel of table n as it shows the typed state (changed is left 0).
PanelState panelStateOf(int table, const TableState& state);

// What one table shows (its round, result rows, road, chips, side and status) as typed values,
// written by the table's updates and its bets; its panel (a group box with its road grid, result
// list and labels) is made from them when a snapshot is taken.
class TableStore {
public:
    enum class Label { Title, Time, Round, Xn, BankerChips, PlayerChips, Status };
    static constexpr int kGridRows = kRoadGridRows;
    static constexpr int kGridColumns = kRoadGridColumns;
    static constexpr int kListColumns = PanelState::kListColumns;

    TableStore(int table, std::shared_ptr<ChangeTracker> tracker);

    int table() const { return table_; }

    // Designed name of a label of this panel, for example "标签_时间T3".
    std::string designedName(Label label) const;

    bool betChecked() const;  // "选择框T<n>", hidden, never checked by the program

    // What the core tells the panel. Rows are addressed by the index openRound gave; a row that
    // does not exist is left alone.
    void setTitle(std::string title);
    // The feed's round state, with its text as it came.
    void setPhase(RoundPhase phase, std::string text);
    // A new round opened for betting: its number and serial, and its row at the end of the list,
    // made visible. On a new shoe the list and the road are emptied first. The row's index.
    int openRound(std::string number, std::string serial, bool newShoe);
    // The round's hands so far; its result once both have cards (none keeps the one shown).
    void setCards(int row, std::string playerCards, std::string bankerCards,
                  std::optional<RoundResult> result);
    // The feed's countdown as it came, and its seconds.
    void setCountdown(std::string text, std::optional<int> seconds);
    void setRoad(std::vector<Side> road);
    void setShownSide(std::optional<Side> side);
    void setStatus(std::string status);
    void setChips(ChipTotal banker, ChipTotal player);
    void setBetReply(int row, std::string reply);
    // A bet was placed in the round of that row: its stake shows in its side's column at once.
    void placeRow(int row, Side side, Money stake);
    // The casino refused the row's bet: nothing was staked.
    void clearRowStake(int row);
    // The live feed was closed or dropped (true), or is up again (false).
    void setFeedClosed(bool closed);
    // A settled bet: its stake in the column of its side and, when something was won or lost,
    // the profit.
    void settleRow(int row, Side side, Money stake, std::optional<Money> profit);

    // What the panel shows, read back (the texts as made for the front-ends).
    TableState state() const;
    std::optional<Side> shownSide() const;
    std::string text(Label label) const;
    std::string cell(int row, int column) const;  // empty when out of range
    GridCell gridCell(int row, int column) const;
    int rowCount() const;
    int visibleRow() const;  // last row made visible, -1 for none
    std::string roundState() const;
    int gridRows() const { return kGridRows; }
    int gridColumns() const { return kGridColumns; }

    // Everything at once, consistent, and the panel's change notices re-armed.
    PanelState snapshot() const;

    // Several writes that belong together (a settled bet's row and side): a snapshot sees all of
    // them or none, and they raise one notice at the end. Holds the panel's lock: keep it short
    // and never wait on anything inside.
    class Batch {
    public:
        explicit Batch(TableStore& panel);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        TableStore& panel_;
    };

private:
    friend class Batch;
    // Changes the state under the lock; parts says what the change touched when it changed
    // anything (the change returns false when it did not). The notice goes out once unlocked.
    template <typename Change>
    void update(unsigned parts, Change&& change);
    // Records a change (caller holds mutex_); the parts whose notice is due once unlocked.
    unsigned changed(unsigned part);
    ResultRow* rowAt(int row);

    const int table_;
    std::shared_ptr<ChangeTracker> tracker_;
    mutable std::recursive_mutex mutex_;
    int batchDepth_ = 0;
    unsigned unmarked_ = 0;  // parts changed inside a batch, marked when it ends
    TableState state_;
};

}  // namespace velmora
