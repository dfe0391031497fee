#pragma once

#include "client/client.h"

#include <QGroupBox>

class QCheckBox;
class QLabel;
class QTableWidget;
class QTreeWidget;

namespace velmora::ui {

// One table's panel: a group box titled with the table's name, holding its road grid, result
// list and labels at their designed places. It shows snapshots; it never reads the core itself.
class TablePanel : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kHeight = 170;
    // The designed page's width: the narrowest the panel shows all its children, the road grid's
    // right edge and the border.
    static constexpr int kMinimumWidth = 870;
    static constexpr int kGridRows = 6;
    static constexpr int kGridColumns = 29;
    static constexpr int kGridRowHeight = 24;
    static constexpr int kGridColumnWidth = 14;

    // table: 1..30, for the names of the controls; width: the designed panel width.
    TablePanel(int table, int top, int width, QWidget* parent);

    int table() const { return table_; }
    // Shows the parts the snapshot says changed, or all of it.
    void apply(const PanelState& state, bool everything);
    // The table automatic play is on: its title is marked ("● 投注中", in the skin's colour).
    void setPlayed(bool played);
    bool played() const { return played_; }
    // The table's configured name, as the core last told it.
    QString tableName() const { return name_; }

    QTableWidget* roadGrid() const { return grid_; }
    QTreeWidget* resultList() const { return list_; }

private:
    void applyLabels(const PanelState& state);
    void applyList(const PanelState& state);
    void applyGrid(const PanelState& state);
    void showTitle();

    const int table_;
    QTableWidget* grid_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QCheckBox* betCheck_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* round_ = nullptr;
    QLabel* side_ = nullptr;
    QLabel* bankerChips_ = nullptr;
    QLabel* playerChips_ = nullptr;
    QLabel* status_ = nullptr;
    QString coreTitle_;  // the title as the core made it
    QString name_;
    bool played_ = false;
};

}  // namespace velmora::ui
