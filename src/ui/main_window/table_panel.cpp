#include "ui/main_window/table_panel.h"

#include "ui/common/gui_thread.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTableWidget>
#include <QTreeWidget>

#include <algorithm>
#include <array>

namespace velmora::ui {
namespace {

// The result list's columns: the title shown, its whole name (the tooltip) and its width. The
// designed eight had no column for a bet on the tie; with it the nine share the designed 448 px,
// the stakes' titles short ("闲注" for "闲：投注") so that every column reads in full.
struct Column {
    const char* title;
    const char* name;
    int width;
};
constexpr std::array<Column, PanelState::kListColumns> kColumns = {{
    {"局号", "局号", 46},
    {"闲", "闲", 36},
    {"庄", "庄", 36},
    {"结果", "结果", 64},
    {"闲注", "闲：投注", 42},
    {"庄注", "庄：投注", 42},
    {"和注", "和：投注", 42},
    {"投注返回", "投注返回", 60},
    {"本轮盈亏", "本轮盈亏", 60},
}};

constexpr const char* kPlayedMark = "  ● 投注中";

QString controlName(const char* base, int table) {
    return QString::fromUtf8(base) + QString::number(table);
}

QLabel* label(QWidget* parent, const QString& name, int left, int top, int width, int height) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(left, top, width, height);
    return label;
}

Qt::Alignment alignmentOf(CellAlignment alignment) {
    switch (alignment) {
        case CellAlignment::Centre:
            return Qt::AlignCenter;
        case CellAlignment::Right:
            return Qt::AlignRight | Qt::AlignVCenter;
        case CellAlignment::Left:
            break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

void setIfChanged(QLabel* label, const std::string& text) {
    const QString value = qtText(text);
    if (label->text() != value) {
        label->setText(value);
    }
}

}  // namespace

TablePanel::TablePanel(int table, int top, int width, QWidget* parent)
    : QGroupBox(QStringLiteral("Table"), parent), table_(table) {
    setObjectName(controlName("分组框_T", table));
    setGeometry(0, top, width, kHeight);

    grid_ = new QTableWidget(kGridRows, kGridColumns, this);
    grid_->setObjectName(controlName("RoadmapT", table));
    grid_->setAccessibleName(QStringLiteral("路单"));
    grid_->setGeometry(460, 15, 409, 148);
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setMinimumSectionSize(kGridColumnWidth);
    grid_->verticalHeader()->setMinimumSectionSize(kGridRowHeight);
    grid_->horizontalHeader()->setDefaultSectionSize(kGridColumnWidth);
    grid_->verticalHeader()->setDefaultSectionSize(kGridRowHeight);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setFocusPolicy(Qt::NoFocus);
    for (int row = 0; row < kGridRows; ++row) {
        for (int column = 0; column < kGridColumns; ++column) {
            grid_->setItem(row, column, new QTableWidgetItem);
        }
    }

    list_ = new QTreeWidget(this);
    list_->setObjectName(controlName("超级列表框_T", table));
    list_->setAccessibleName(QStringLiteral("结果列表"));
    list_->setGeometry(8, 20, 448, 120);
    list_->setRootIsDecorated(false);
    list_->header()->setStretchLastSection(false);  // the designed widths, the last one too
    list_->setUniformRowHeights(true);
    list_->setColumnCount(PanelState::kListColumns);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QStringList titles;
    for (const Column& column : kColumns) {
        titles << QString::fromUtf8(column.title);
    }
    list_->setHeaderLabels(titles);
    for (int column = 0; column < PanelState::kListColumns; ++column) {
        const Column& c = kColumns[static_cast<std::size_t>(column)];
        list_->setColumnWidth(column, c.width);
        list_->headerItem()->setToolTip(column, QString::fromUtf8(c.name));
    }

    // Hidden as designed: the bet check box, the side label and the status caption.
    betCheck_ = new QCheckBox(QStringLiteral("是否打本桌"), this);
    betCheck_->setObjectName(controlName("选择框T", table));
    betCheck_->setGeometry(258, 142, 104, 24);
    betCheck_->hide();
    // The designed places overlap (60 < 8 + 64): a two-digit countdown ran into the round. The
    // round starts where the countdown's label ends.
    time_ = label(this, controlName("标签_时间T", table), 8, 144, 62, 16);
    round_ = label(this, controlName("标签_期号T", table), 70, 144, 126, 16);
    side_ = label(this, controlName("Label_XNareaT", table), 223, 140, 23, 24);
    side_->hide();
    // 126 px, not the designed 120: "本桌庄筹码：9999999" must fit; the second label moves right
    // by as much, still clear of the road grid.
    bankerChips_ = label(this, controlName("标签_庄总筹码数T", table), 197, 143, 126, 20);
    playerChips_ = label(this, controlName("标签_闲总筹码数T", table), 325, 143, 126, 20);
    status_ = label(this, controlName("日志T", table), 112, 140, 232, 24);
    status_->hide();
    // The list sits under the labels' row, which its lower edge would otherwise cover.
    time_->raise();
    round_->raise();
    bankerChips_->raise();
    playerChips_->raise();
}

void TablePanel::apply(const PanelState& state, bool everything) {
    if (everything || (state.changed & panel_part::kLabels) != 0) {
        applyLabels(state);
    }
    if (everything || (state.changed & panel_part::kList) != 0) {
        applyList(state);
    }
    if (everything || (state.changed & panel_part::kGrid) != 0) {
        applyGrid(state);
    }
}

void TablePanel::setPlayed(bool played) {
    if (played_ == played) {
        return;
    }
    played_ = played;
    setProperty("played", played);
    // The skin's rule for the marked title applies once the style is told again.
    style()->unpolish(this);
    style()->polish(this);
    showTitle();
}

void TablePanel::showTitle() {
    const QString title = played_ ? coreTitle_ + QString::fromUtf8(kPlayedMark) : coreTitle_;
    if (this->title() != title) {
        setTitle(title);
    }
}

void TablePanel::applyLabels(const PanelState& state) {
    coreTitle_ = qtText(state.title);
    name_ = qtText(state.name);
    showTitle();
    setIfChanged(time_, state.time);
    setIfChanged(round_, state.round);
    setIfChanged(side_, state.side);
    setIfChanged(bankerChips_, state.bankerChips);
    setIfChanged(playerChips_, state.playerChips);
    setIfChanged(status_, state.status);
}

void TablePanel::applyList(const PanelState& state) {
    const int rows = static_cast<int>(state.rows.size());
    const int before = list_->topLevelItemCount();
    if (rows < before) {
        list_->clear();  // a new shoe empties the list
    }
    for (int row = 0; row < rows; ++row) {
        QTreeWidgetItem* item = list_->topLevelItem(row);
        if (item == nullptr) {
            item = new QTreeWidgetItem(list_);
        }
        const auto& cells = state.rows[static_cast<std::size_t>(row)];
        for (int column = 0; column < PanelState::kListColumns; ++column) {
            const QString text = qtText(cells[static_cast<std::size_t>(column)]);
            if (item->text(column) != text) {
                item->setText(column, text);
            }
        }
    }
    // The list follows the newest row only when one comes: a card or a bet filled into a row
    // must not pull a person who scrolled back to read down again.
    if (rows != before && state.visibleRow >= 0 && state.visibleRow < rows) {
        list_->scrollToItem(list_->topLevelItem(state.visibleRow));
    }
}

void TablePanel::applyGrid(const PanelState& state) {
    const int rows = std::min(state.gridRows, kGridRows);
    const int columns = std::min(state.gridColumns, kGridColumns);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const std::size_t index = static_cast<std::size_t>(row * state.gridColumns + column);
            if (index >= state.grid.size()) {
                return;
            }
            const GridCell& cell = state.grid[index];
            QTableWidgetItem* item = grid_->item(row, column);
            const QString text = qtText(cell.text);
            if (item->text() != text) {
                item->setText(text);
            }
            const QBrush colour = cell.coloured
                                      ? QBrush(QColor(cell.colour.r, cell.colour.g, cell.colour.b))
                                      : QBrush();
            if (item->foreground() != colour) {
                item->setForeground(colour);
            }
            const Qt::Alignment alignment = alignmentOf(cell.alignment);
            if (item->textAlignment() != static_cast<int>(alignment)) {
                item->setTextAlignment(alignment);
            }
        }
    }
}

}  // namespace velmora::ui
