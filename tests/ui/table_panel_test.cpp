// A table panel's result list as a person reads it back.
#include "ui/main_window/table_panel.h"
#include "support/qt_test_main.h"

#include <QScrollBar>
#include <QTableWidget>
#include <QTreeWidget>

#include <string>

using namespace velmora;

namespace {

PanelState withRows(int count, const std::string& lastResult) {
    PanelState state;
    state.table = 1;
    for (int row = 0; row < count; ++row) {
        state.rows.push_back({std::to_string(100 + row), "6", "7", "庄", "", "", "", ""});
    }
    state.rows.back()[3] = lastResult;
    state.visibleRow = count - 1;
    state.changed = panel_part::kList;
    return state;
}

}  // namespace

class TablePanelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resultListFollowsOnlyAnAddedRow();
    void atItsMinimumWidthEveryChildShowsWithinTheBorder();
};

void TablePanelTest::resultListFollowsOnlyAnAddedRow() {
    QWidget page;
    page.resize(1000, 200);
    ui::TablePanel panel(1, 0, 1000, &page);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QScrollBar* scroll = panel.resultList()->verticalScrollBar();

    panel.apply(withRows(20, "闲"), true);
    QVERIFY(scroll->maximum() > 0);
    QCOMPARE(scroll->value(), scroll->maximum());  // the newest row in view

    scroll->setValue(0);  // a person scrolls back to read
    // The round goes on in the newest row (its cards, its result): the list stays where it is.
    panel.apply(withRows(20, "和"), false);
    QCOMPARE(panel.resultList()->topLevelItem(19)->text(3), QStringLiteral("和"));
    QCOMPARE(scroll->value(), 0);

    // A new round's row: the list follows it.
    panel.apply(withRows(21, "闲"), false);
    QCOMPARE(panel.resultList()->topLevelItemCount(), 21);
    QCOMPARE(scroll->value(), scroll->maximum());
}

void TablePanelTest::atItsMinimumWidthEveryChildShowsWithinTheBorder() {
    // The narrowest a page lays a panel out: what it shows must lie inside the group box's frame.
    QWidget page;
    page.resize(1000, 200);
    ui::TablePanel panel(1, 0, ui::TablePanel::kMinimumWidth, &page);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QRect inside = panel.rect().adjusted(1, 1, -1, -1);
    int shown = 0;
    for (QWidget* child : panel.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisibleTo(&panel)) {
            ++shown;
            QVERIFY2(inside.contains(child->geometry()), qPrintable(child->objectName()));
        }
    }
    QCOMPARE(shown, 6);  // the road grid, the result list and four labels
    // The road grid shows all its columns.
    QTableWidget* grid = panel.roadGrid();
    QVERIFY(grid->viewport()->width() >=
            ui::TablePanel::kGridColumns * ui::TablePanel::kGridColumnWidth);
}

VELMORA_QTEST_MAIN(TablePanelTest)
#include "table_panel_test.moc"
