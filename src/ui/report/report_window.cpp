/*
 * Turns the choices of range, session and mode into a question for the client and shows the answer
 * as totals, a profit curve and two lists. The constructor builds the widgets, subscribes to
 * settled bets and asks for the first time. ask() numbers each question; its completion leads to
 * answer(), which drops answers to older questions and passes a good one to showReport(). That
 * keeps a copy in report_, and both exports work from the copy, not from the choices as they
 * stand.
 */
#include "ui/report/report_window.h"

#include "client/history_access.h"
#include "ui/common/gui_thread.h"
#include "ui/common/work_area.h"
#include "ui/report/profit_chart.h"
#include "ui/skin/skin.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>

namespace velmora::ui {
namespace {

// Positions matter: buildChoices() adds the items in this order, query() indexes the array with
// the combo's current index, and kAllRange and kSessionRange are positions in it. Range::Since has
// no entry, so the choices cannot produce it and exportTitle() handles it apart.
constexpr std::array kRanges = {
    std::pair{"今天", ReportQuery::Range::Today},
    std::pair{"本月", ReportQuery::Range::ThisMonth},
    std::pair{"全部", ReportQuery::Range::All},
    std::pair{"一次会话", ReportQuery::Range::Session},
};
constexpr int kAllRange = 2;
constexpr QSize kDesignedSize(980, 720);
constexpr int kCauseColumn = 2;  // of the sessions' list
constexpr int kSessionRange = 3;
// The totals' captions, in the order of ReportWindow::totals_.
// 拒绝 and 无回应 are no bets (the casino staked nothing, or never said so); 未结算 are bets whose
// outcome a program that ended never learned, counted in 注数.
constexpr std::array kTotals = {"注数",     "赢",       "输",   "和",     "流水",  "盈亏",
                                "最长连输", "最大回撤", "拒绝", "无回应", "未结算"};

QString timeText(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString moneyText(Money amount) {
    return qtText(amount.text());
}

QString modeText(bool simulated) {
    return simulated ? QStringLiteral("模拟") : QStringLiteral("真实");
}

// The widget is returned without a parent; the splitter it is added to in the constructor takes
// ownership. showReport() fills cells by fixed column numbers, so a title added here needs a cell
// there.
QTableWidget* table(const char* name, std::initializer_list<const char*> columns) {
    auto* widget = new QTableWidget;
    widget->setObjectName(QString::fromUtf8(name));
    widget->setAccessibleName(widget->objectName());
    QStringList titles;
    for (const char* column : columns) {
        titles << QString::fromUtf8(column);
    }
    widget->setColumnCount(static_cast<int>(titles.size()));
    widget->setHorizontalHeaderLabels(titles);
    widget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    widget->setSelectionBehavior(QAbstractItemView::SelectRows);
    widget->setSelectionMode(QAbstractItemView::SingleSelection);
    widget->verticalHeader()->hide();
    widget->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    widget->horizontalHeader()->setStretchLastSection(true);
    return widget;
}

// Tall enough for the header, that many rows and a horizontal scroll bar, in the font and style
// it is shown with.
void keepRows(QTableWidget* widget, int rows) {
    // The vertical header is hidden, but its default section size still gives the row height. With
    // a 25 pixel header, 8 rows of 30, a 15 pixel scroll bar and a 1 pixel frame this is 25 + 240
    // + 15 + 2 = 282.
    widget->setMinimumHeight(widget->horizontalHeader()->sizeHint().height() +
                             rows * widget->verticalHeader()->defaultSectionSize() +
                             widget->horizontalScrollBar()->sizeHint().height() +
                             2 * widget->frameWidth());
}

// A cell: numbers and amounts line up at the right.
void setCell(QTableWidget* widget, int row, int column, const QString& text, bool number) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    // setItem() takes ownership and deletes the item it replaces, along with any data stored on
    // that item.
    widget->setItem(row, column, item);
}

}  // namespace

ReportWindow::Exports ReportWindow::standardExports() {
    Exports exports;
    // A cancelled dialog returns an empty string, which exportCsv() and exportPng() take as the
    // sign to do nothing.
    exports.chooseCsvFile = [](QWidget* parent) {
        return QFileDialog::getSaveFileName(parent, QStringLiteral("导出CSV"),
                                            QStringLiteral("velmora-bets.csv"),
                                            QStringLiteral("CSV (*.csv)"));
    };
    exports.choosePngFile = [](QWidget* parent) {
        return QFileDialog::getSaveFileName(parent, QStringLiteral("导出图片"),
                                            QStringLiteral("velmora-profit.png"),
                                            QStringLiteral("PNG (*.png)"));
    };
    exports.writeCsv = [](const HistoryReport& report, const std::filesystem::path& file) {
        return writeBetsCsv(report, file);
    };
    return exports;
}

ReportWindow::ReportWindow(Client& client, Exports exports, QWidget* parent)
    : QWidget(parent, Qt::Window), client_(client), exports_(std::move(exports)) {
    setObjectName(QStringLiteral("报表窗口"));
    setWindowTitle(QStringLiteral("报表"));
    setAttribute(Qt::WA_StyledBackground);
    setFont(designedFont(9));
    setStyleSheet(skinStyleSheet());
    resize(kDesignedSize);

    auto* layout = new QVBoxLayout(this);
    // These come first: the findChild() calls below look up, by object name, rows that the first
    // two create as children of this window, and the chart and lists are null until buildLists()
    // has run.
    buildChoices();
    buildTotals();
    buildLists();
    layout->addWidget(findChild<QWidget*>(QStringLiteral("报表选择")));
    layout->addWidget(findChild<QWidget*>(QStringLiteral("报表合计")));
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("报表分隔"));
    split->setChildrenCollapsible(false);
    split->addWidget(chart_);
    auto* lists = new QSplitter(Qt::Horizontal);
    lists->setChildrenCollapsible(false);
    lists->addWidget(tables_);
    lists->addWidget(sessions_);
    // The sessions' times and causes need the room; the per-table figures are short.
    lists->setSizes({380, 580});
    split->addWidget(lists);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);

    // Measured in the style the lists are shown with; then the whole window on its screen.
    followWorkArea(this, [this] {
        keepRows(tables_, kListRows);
        keepRows(sessions_, kListRows);
        keepOnScreen(this, kDesignedSize);
    });

    // Settlements come on the play lane: the question goes out again from the GUI thread.
    betSettled_ = client_.onBetSettled([this](const BetSettledEvent&) {
        postTo(this, [this] {
            // A settlement does not replace a question that is out. Asking at once would raise
            // asked_ and make the coming answer stale, so a quick run of bets could keep the
            // window from showing anything. Three settlements during one question set the flag and
            // lead to a single further question.
            if (inFlight_) {
                askAgain_ = true;
            } else {
                ask();
            }
        });
    });
    ask();
}

ReportWindow::~ReportWindow() {
    // The subscription goes first because its handler runs on the play lane and uses this window.
    // The relay is then closed before the members an answer would touch are destroyed.
    betSettled_.reset();
    completions_.close();
}

void ReportWindow::buildChoices() {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("报表选择"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto combo = [&](const char* name) {
        auto* caption = new QLabel(QString::fromUtf8(name) + QStringLiteral("："), row);
        auto* box = new QComboBox(row);
        box->setObjectName(QString::fromUtf8(name));
        box->setAccessibleName(box->objectName());
        caption->setBuddy(box);
        layout->addWidget(caption);
        layout->addWidget(box);
        return box;
    };
    range_ = combo("范围");
    for (const auto& [text, range] : kRanges) {
        range_->addItem(QString::fromUtf8(text));
    }
    // Done before the connections below. Filling a combo also changes its current index, and a
    // connected handler would ask while the totals and lists are still unbuilt.
    range_->setCurrentIndex(kAllRange);
    session_ = combo("会话");
    session_->setMinimumContentsLength(28);
    session_->setEnabled(false);
    mode_ = combo("模式");
    mode_->addItem(modeText(false));
    mode_->addItem(modeText(true));
    layout->addStretch(1);
    status_ = new QLabel(row);
    status_->setObjectName(QStringLiteral("状态"));
    layout->addWidget(status_);
    exportCsv_ = new QPushButton(QStringLiteral("导出CSV"), row);
    exportCsv_->setObjectName(QStringLiteral("导出CSV"));
    exportPng_ = new QPushButton(QStringLiteral("导出图片"), row);
    exportPng_->setObjectName(QStringLiteral("导出图片"));
    layout->addWidget(exportCsv_);
    layout->addWidget(exportPng_);

    connect(range_, &QComboBox::currentIndexChanged, this, [this](int index) {
        session_->setEnabled(index == kSessionRange);
        ask();
    });
    // query() reads the session for the session range alone, so under another range a change here
    // needs no new answer.
    connect(session_, &QComboBox::currentIndexChanged, this, [this] {
        if (range_->currentIndex() == kSessionRange) {
            ask();
        }
    });
    connect(mode_, &QComboBox::currentIndexChanged, this, [this] { ask(); });
    connect(exportCsv_, &QPushButton::clicked, this, &ReportWindow::exportCsv);
    connect(exportPng_, &QPushButton::clicked, this, &ReportWindow::exportPng);
}

void ReportWindow::buildTotals() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("报表合计"));
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 4, 0, 4);
    grid->setHorizontalSpacing(6);
    for (std::size_t i = 0; i < kTotals.size(); ++i) {
        const QString name = QString::fromUtf8(kTotals[i]);
        auto* caption = new QLabel(name + QStringLiteral("："), box);
        auto* value = new QLabel(QStringLiteral("0"), box);
        value->setObjectName(name);
        value->setAccessibleName(name);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setMinimumWidth(72);
        // Four pairs of caption and value to a row, two grid columns to a pair: i = 5 gives row 1
        // and column 2, with its value in column 3. The eleven captions take three rows.
        const int column = static_cast<int>(i % 4) * 2;
        const int row = static_cast<int>(i / 4);
        grid->addWidget(caption, row, column, Qt::AlignRight);
        grid->addWidget(value, row, column + 1);
        totals_.push_back(value);
    }
    for (int column = 1; column < 8; column += 2) {
        grid->setColumnStretch(column, 1);
    }
}

void ReportWindow::buildLists() {
    chart_ = new ProfitChart;
    chart_->setObjectName(QStringLiteral("盈亏曲线"));
    chart_->setAccessibleName(QStringLiteral("盈亏曲线"));
    tables_ = table("分桌结果", {"桌号", "桌名", "注数", "赢", "输", "和", "流水", "盈亏"});
    sessions_ = table("会话列表", {"开始", "结束", "原因", "模式", "注数", "盈亏"});
    // A long cause takes the room left and is cut short (whole in its tooltip), rather than
    // pushing the mode, the bets and the profit out of sight.
    sessions_->horizontalHeader()->setStretchLastSection(false);
    // Overrides, for this one column, the ResizeToContents mode that table() set on the whole
    // header.
    sessions_->horizontalHeader()->setSectionResizeMode(kCauseColumn, QHeaderView::Stretch);
    sessions_->setToolTip(QStringLiteral("点选一行，看这次会话的报表"));
    connect(sessions_, &QTableWidget::cellClicked, this,
            [this](int row, int) { chooseSession(row); });
}

ReportQuery ReportWindow::query() const {
    ReportQuery query;
    query.range = kRanges[static_cast<std::size_t>(range_->currentIndex())].second;
    // Index 1 is the simulated mode because buildChoices() adds the real one first;
    // chooseSession() relies on the same order.
    query.simulated = mode_->currentIndex() == 1;
    if (query.range == ReportQuery::Range::Session) {
        // With no session selected the data is an invalid QVariant and the id becomes 0.
        query.session = session_->currentData().toLongLong();
    }
    return query;
}

void ReportWindow::ask() {
    // This question goes out after the settlements noted so far, so it covers the pending repeat.
    askAgain_ = false;
    inFlight_ = true;
    // The completion holds the number by value: with questions 4 and 5 both out, asked_ is 5 and
    // the answer to 4 is dropped, whichever arrives first.
    const std::uint64_t asked = ++asked_;
    setStatus(QStringLiteral("读取中…"), false);
    client_.historyReport(
        query(), completions_.to<ReportResult>(
                     [this, asked](const ReportResult& result) { answer(asked, result); }));
}

void ReportWindow::answer(std::uint64_t asked, const ReportResult& result) {
    // inFlight_ stays true on this path, since the newest question is still unanswered.
    if (asked != asked_) {
        return;  // a later question is out: its answer follows
    }
    inFlight_ = false;
    // A failure leaves report_ and the widgets alone: the last good report stays on screen beside
    // the error text, and an export still writes it.
    if (!result.ok) {
        setStatus(QStringLiteral("报表不可用：") + qtText(result.reason), true);
        Q_EMIT reportShown(false);
    } else {
        showReport(result.report);
        setStatus(QString(), false);
        Q_EMIT reportShown(true);
    }
    if (askAgain_) {
        ask();
    }
}

void ReportWindow::showReport(const HistoryReport& report) {
    report_ = report;
    const ResultCounts& total = report.total;
    // Same order and count as kTotals: the loop below runs over the labels, one per caption, so a
    // caption without a figure here would read past the end.
    const QString figures[] = {
        QString::number(total.bets),
        QString::number(total.won),
        QString::number(total.lost),
        QString::number(total.ties),
        moneyText(total.turnover),
        moneyText(total.profit),
        QString::number(report.longestLosingStreak),
        moneyText(report.largestDrawdown),
        QString::number(total.refused),
        QString::number(total.unanswered),
        QString::number(total.abandoned),
    };
    for (std::size_t i = 0; i < totals_.size(); ++i) {
        totals_[i]->setText(figures[i]);
    }
    chart_->setCurve(report.curve);

    tables_->setRowCount(static_cast<int>(report.tables.size()));
    int row = 0;
    for (const TableResult& t : report.tables) {
        const QString cells[] = {QString::number(t.table), qtText(t.name),
                                 QString::number(t.bets),  QString::number(t.won),
                                 QString::number(t.lost),  QString::number(t.ties),
                                 moneyText(t.turnover),    moneyText(t.profit)};
        // Eight matches the titles given in buildLists(). Column 1 is the table's name, the one
        // cell aligned as text.
        for (int column = 0; column < 8; ++column) {
            setCell(tables_, row, column, cells[column], column != 1);
        }
        ++row;
    }

    sessions_->setRowCount(static_cast<int>(report.sessions.size()));
    row = 0;
    for (const SessionSummary& s : report.sessions) {
        QString cause = qtText(std::string(sessionCauseText(s.cause)));
        if (const std::string reason = sessionReasonText(s); !reason.empty()) {
            cause += QStringLiteral("：") + qtText(reason);
        }
        setCell(sessions_, row, 0, timeText(s.startMs), false);
        setCell(sessions_, row, 1, s.stopMs ? timeText(*s.stopMs) : QString(), false);
        setCell(sessions_, row, kCauseColumn, cause, false);
        setCell(sessions_, row, 3, modeText(s.simulated), false);
        setCell(sessions_, row, 4, QString::number(s.result.bets), true);
        setCell(sessions_, row, 5, moneyText(s.result.profit), true);
        // chooseSession() reads the id and the mode back from these two cells. They are set after
        // setCell(), which creates the items.
        sessions_->item(row, 0)->setData(Qt::UserRole, QVariant::fromValue<qint64>(s.id));
        sessions_->item(row, 3)->setData(Qt::UserRole, s.simulated);
        sessions_->item(row, kCauseColumn)
            ->setToolTip(s.limits.empty() ? cause
                                          : cause + QStringLiteral("\n限额：") + qtText(s.limits));
        ++row;
    }
    // One session's report lists that session alone: the choice keeps the fuller list.
    if (report.query.range != ReportQuery::Range::Session) {
        fillSessionChoice(report.sessions);
    }
}

void ReportWindow::fillSessionChoice(const std::vector<SessionSummary>& sessions) {
    // Read before clear() empties the combo. The selection is restored by id, not by position, so
    // it survives a list that has grown or changed its order.
    const QVariant chosen = session_->currentData();
    // Clearing and refilling move the current index; with signals on and the session range chosen,
    // those moves would send questions.
    const QSignalBlocker quiet(session_);
    session_->clear();
    for (const SessionSummary& s : sessions) {
        session_->addItem(
            QStringLiteral("#%1  %2  %3").arg(s.id).arg(timeText(s.startMs), modeText(s.simulated)),
            QVariant::fromValue<qint64>(s.id));
    }
    const int again = session_->findData(chosen);
    // If the session is gone, the last entry is taken: index 4 of five. An empty list gives -1,
    // which means no selection.
    session_->setCurrentIndex(again >= 0 ? again : session_->count() - 1);
}

void ReportWindow::chooseSession(int row) {
    QTableWidgetItem* item = sessions_->item(row, 0);
    if (item == nullptr) {
        return;
    }
    const qint64 id = item->data(Qt::UserRole).toLongLong();
    const bool simulated = sessions_->item(row, 3)->data(Qt::UserRole).toBool();
    {
        // Unblocked, the three changes could each send a question, the earlier ones with a mix of
        // old and new choices. The range handler is silent too, so session_ is enabled by hand
        // below.
        const QSignalBlocker quietRange(range_);
        const QSignalBlocker quietSession(session_);
        const QSignalBlocker quietMode(mode_);
        // The combo is not refilled by a single session's report, so it can lack this one. Without
        // the added entry the search below would give -1 and clear the selection.
        if (session_->findData(QVariant::fromValue<qint64>(id)) < 0) {
            session_->addItem(QStringLiteral("#%1  %2").arg(id).arg(item->text()),
                              QVariant::fromValue<qint64>(id));
        }
        session_->setCurrentIndex(session_->findData(QVariant::fromValue<qint64>(id)));
        range_->setCurrentIndex(kSessionRange);
        session_->setEnabled(true);
        mode_->setCurrentIndex(simulated ? 1 : 0);
    }
    ask();
}

QString ReportWindow::exportTitle(const ReportQuery& query, const QDateTime& at) {
    QString range;
    for (const auto& [text, value] : kRanges) {
        if (value == query.range) {
            range = QString::fromUtf8(text);
        }
    }
    // Session 12 reads "一次会话 #12". For Range::Since the loop above finds no caption, so the text
    // is built from query.since instead.
    if (query.range == ReportQuery::Range::Session) {
        range += QStringLiteral(" #%1").arg(query.session);
    } else if (query.range == ReportQuery::Range::Since) {
        range = QStringLiteral("自") + qtText(query.since.text());
    }
    // One arg() call with three strings replaces the markers in a single pass; chained calls would
    // also replace a marker that came in with an inserted text.
    return QStringLiteral("盈亏曲线　范围：%1　模式：%2　导出时间：%3")
        .arg(range, modeText(query.simulated), at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

void ReportWindow::setStatus(const QString& text, bool problem) {
    status_->setText(text);
    // Style sheet rules that depend on a dynamic property are not evaluated again when it changes.
    // Unpolishing and polishing forces that, so the property has to be set first.
    status_->setProperty("problem", problem);
    status_->style()->unpolish(status_);
    status_->style()->polish(status_);
    status_->setToolTip(text);
}

void ReportWindow::exportCsv() {
    const QString file = exports_.chooseCsvFile(this);
    if (file.isEmpty()) {
        return;
    }
    // report_ is read after the dialog has closed, so a report that arrived meanwhile is the one
    // written. Building the path from UTF-16 keeps Chinese names intact whatever the narrow code
    // page is.
    const CommandResult written =
        exports_.writeCsv(report_, std::filesystem::path(file.toStdU16String()));
    setStatus(written.ok ? QStringLiteral("已导出 %1 注").arg(report_.bets.size())
                         : QStringLiteral("导出失败：") + qtText(written.reason),
              !written.ok);
}

void ReportWindow::exportPng() {
    const QString file = exports_.choosePngFile(this);
    if (file.isEmpty()) {
        return;
    }
    // The title takes report_.query, not query(), so it names the question this curve answers even
    // if the choices have changed since.
    const bool saved =
        chart_->savePng(file, exportTitle(report_.query, QDateTime::currentDateTime()));
    setStatus(saved ? QStringLiteral("图片已导出") : QStringLiteral("图片导出失败"), !saved);
}

}  // namespace velmora::ui
