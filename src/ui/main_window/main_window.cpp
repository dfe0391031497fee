#include "ui/main_window/main_window.h"

#include "ui/common/bet_log_words.h"
#include "ui/common/gui_thread.h"
#include "ui/common/message_presenter.h"
#include "ui/common/work_area.h"
#include "ui/main_window/amount_entry.h"
#include "ui/main_window/limits_dialog.h"
#include "ui/main_window/setting_words.h"
#include "ui/main_window/table_panel.h"
#include "ui/report/report_window.h"
#include "ui/skin/skin.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace velmora::ui {
namespace {

constexpr int kPanelTops[] = {30, 210, 390};
constexpr int kPanelsLeft = 8;     // the panel tab control's designed left edge and margins
constexpr int kPanelsRight = 880;  // its designed right edge: the right column starts there

template <typename W>
W* place(W* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* caption(QWidget* parent, const char* name, const char* text, int left, int top) {
    return place(new QLabel(QString::fromUtf8(text), parent), name, left, top, 100, 24);
}

}  // namespace

MainWindow::MainWindow(Client& client, QWidget* parent) : QWidget(parent), client_(client) {
    setObjectName(QStringLiteral("主窗口"));
    setWindowTitle(QStringLiteral("  Velmora    "));
    resize(kWidth, kHeight);
    setFont(designedFont(9));
    setAttribute(Qt::WA_StyledBackground);
    // The skin, from the program's own resources, when the window is set up.
    setStyleSheet(skinStyleSheet());

    buildPanels();
    buildStatistics();
    buildCommands();
    adoptIntoBody();
    followWorkArea(this, [this] { fitToScreen(); });

    viewChanged_ = client_.onViewChanged([this](const ViewChange& change) {
        postTo(this, [this, table = change.table] {
            if (table >= 0 && table <= kPanels) {
                dirty_.set(static_cast<std::size_t>(table));
            }
        });
    });
    sessionRule_ = client_.onSessionRule([this](const SessionRuleEvent& event) {
        if (event.rule == RuleReached::Limit && event.limit && !event.stopDone) {
            postTo(this, [this, event] { showLimitReached(event); });
        }
    });
    connect(&repaintTimer_, &QTimer::timeout, this, &MainWindow::repaintDirty);
    repaintTimer_.start(kRepaintMs);
    // Notices raised before the subscription are re-armed by reading everything once.
    readEverything();
    client_.setUpMainWindow(completions_.to<SetUpResult>([this](const SetUpResult& done) {
        readEverything();
        if (!done.leftOut.empty()) {
            presenter_.present(UserMessage{UserMessage::Kind::MessageBox,
                                           "配置文件",
                                           leftOutTablesWords(done.leftOut),
                                           UserMessage::Icon::Warning,
                                           {"确定"}},
                               this);
        }
        Q_EMIT setUpDone(done.ok, done.tables);
    }));
}

MainWindow::~MainWindow() {
    viewChanged_.reset();
    sessionRule_.reset();
    completions_.close();
}

void MainWindow::buildPanels() {
    // Designed 615 high, which would end below the window: it ends 8 px above the window's
    // bottom, with room for the three panels of a page.
    panelTabs_ = place(new QTabWidget(this), "选择夹2", kPanelsLeft, kPanelsLeft,
                       kPanelsRight - kPanelsLeft, kHeight - 2 * kPanelsLeft);
    for (int page = 1; page <= 10; ++page) {
        auto* tab = new QWidget;
        const int first = 3 * page - 2;
        panelTabs_->addTab(tab, QStringLiteral("%1-%2桌").arg(first).arg(first + 2));
        const int width = page >= 8 ? 872 : 1000;
        for (int q = 0; q < 3; ++q) {
            const int table = first + q;
            panels_[static_cast<std::size_t>(table)] =
                new TablePanel(table, kPanelTops[q], width, tab);
        }
    }
    // A page the person turns to stays in front for a while, whatever the service selects.
    connect(panelTabs_->tabBar(), &QTabBar::tabBarClicked, this, [this] { pageTurned_.start(); });
}

void MainWindow::adoptIntoBody() {
    // The controls keep their designed places on a body that is the window's size, but never
    // smaller than the designed window: on a work area smaller than that, the rest scrolls.
    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("主窗口内容"));
    body_->setAttribute(Qt::WA_StyledBackground);
    body_->setMinimumSize(kWidth, kHeight);
    body_->resize(kWidth, kHeight);
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!control->isWindow()) {
            control->setParent(body_);  // keeps its place; one hidden on purpose stays hidden
        }
    }
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("主窗口滚动区"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setWidget(body_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    body_->installEventFilter(this);
}

void MainWindow::fitToScreen() {
    // The designed size, or the work area when smaller: the body scrolls within what is left.
    const QSize designed(kWidth, kHeight);
    const QSize room = roomOnScreen(this, designed);
    setMinimumSize(designed.boundedTo(room));
    // Too low for the designed height, it scrolls up and down: wider by the scroll bar where the
    // screen has the room, so that it need not scroll sideways too.
    if (room.height() < kHeight && width() <= kWidth) {
        resize(std::min(room.width(), kWidth + scroll_->verticalScrollBar()->sizeHint().width()),
               height());
    }
    keepOnScreen(this, designed);
}

void MainWindow::layoutBody() {
    // The right column keeps to the right edge; the panel pages take all the growth.
    const QSize size = body_->size();
    const int shift = size.width() - kWidth;
    const int panelsRight = panelTabs_->geometry().right();
    for (QWidget* control : body_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control != panelTabs_ && control->x() > panelsRight) {
            control->move(control->x() + shift - columnShift_, control->y());
        }
    }
    columnShift_ = shift;
    panelTabs_->setGeometry(kPanelsLeft, kPanelsLeft, kPanelsRight - kPanelsLeft + shift,
                            size.height() - 2 * kPanelsLeft);
    if (laidOut_) {
        layoutPanels();
    }
}

void MainWindow::layoutPanels() {
    // All pages are the size of the one shown (pages not shown yet have no size of their own).
    QWidget* shown = panelTabs_->currentWidget();
    const QSize page = shown->size();
    const PanelPages pages = velmora::ui::panelPages(
        page.width(), page.height(), TablePanel::kMinimumWidth, TablePanel::kHeight);
    const int perPage = pages.perPage();
    if (perPage != pages_.perPage()) {
        // The page shown keeps its first table in view.
        const int firstShown = panelTabs_->currentIndex() * pages_.perPage() + 1;
        const int count = panelPageCount(kPanels, perPage);
        while (panelTabs_->count() < count) {
            panelTabs_->addTab(new QWidget, QString());
        }
        for (int table = 1; table <= kPanels; ++table) {
            TablePanel* panel = panels_[static_cast<std::size_t>(table)];
            QWidget* home = panelTabs_->widget(panelPageOf(table, perPage));
            if (panel->parentWidget() != home) {
                panel->setParent(home);
                panel->show();
            }
        }
        while (panelTabs_->count() > count) {
            QWidget* empty = panelTabs_->widget(count);
            panelTabs_->removeTab(count);
            delete empty;
        }
        for (int index = 0; index < count; ++index) {
            panelTabs_->setTabText(index, panelPageCaption(index, perPage, kPanels));
        }
        panelTabs_->setCurrentIndex(panelPageOf(firstShown, perPage));
    }
    pages_ = pages;
    // Across each row, then down; the columns share the page's width.
    const int columns = pages.columns;
    const int width = (page.width() - (columns - 1) * PanelPages::kColumnGap) / columns;
    for (int table = 1; table <= kPanels; ++table) {
        const int at = (table - 1) % perPage;
        const int column = at % columns;
        const int row = at / columns;
        panels_[static_cast<std::size_t>(table)]->setGeometry(
            column * (width + PanelPages::kColumnGap),
            PanelPages::kTop + row * (TablePanel::kHeight + PanelPages::kRowGap), width,
            TablePanel::kHeight);
    }
}

int MainWindow::pageOf(int table) const {
    return panelPageOf(table, pages_.perPage());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == body_ && event->type() == QEvent::Resize) {
        layoutBody();
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::buildStatistics() {
    // Designed 180 wide, which would put its right border outside the window.
    auto* tabs = place(new QTabWidget(this), "选择夹1", 880, 8, kWidth - 880 - 2, 320);
    statisticsTabs_ = tabs;
    auto* real = new QWidget;
    auto* simulated = new QWidget;
    tabs->addTab(real, QStringLiteral("真实投注"));
    // Designed " ": captioned, so that a person can find 模拟本金 and the simulated figures; it
    // can be opened while simulated play is chosen.
    tabs->addTab(simulated, QStringLiteral("模拟"));
    tabs->setTabToolTip(1, QStringLiteral("模拟投注：模拟本金与模拟盈亏"));
    tabs->setTabEnabled(1, false);

    struct Pair {
        const char* caption;
        const char* captionText;
        const char* value;
        int captionLeft, captionTop, valueLeft, valueTop;
    };
    // The three profit pairs sit left of the page as designed: the page shows the balance and
    // the three turnover figures.
    const Pair realPairs[] = {
        {"Label_余额5", "当前余额：", "Label_余额", 10, 39, 10, 69},
        {"Label_余额16", "今日流水：", "Label_今日流水", 10, 109, 10, 139},
        {"Label_余额19", "本月流水：", "Label_本月流水", 10, 179, 10, 209},
        {"Label_余额20", "累计流水：", "Label_累计流水", 10, 249, 10, 279},
        {"Label_余额3", "今日盈亏：", "Label_今日盈亏", -420, 284, -310, 282},
        {"Label_余额6", "本月盈亏：", "Label_本月盈亏", -420, 334, -310, 332},
        {"Label_余额7", "累计盈亏：", "Label_累计盈亏", -420, 384, -310, 382},
    };
    for (const Pair& pair : realPairs) {
        onTabControl_.push_back(
            caption(real, pair.caption, pair.captionText, pair.captionLeft, pair.captionTop));
        values_[pair.value] =
            place(new QLabel(real), pair.value, pair.valueLeft, pair.valueTop, 150, 30);
        onTabControl_.push_back(values_[pair.value]);
    }
    // Designed for a page 330 wide and 400 tall; here each caption and its value share a row, so
    // that the principal and all six figures lie inside the page.
    // The principal's problem, when it has one, shows right under its box.
    const Pair simulatedPairs[] = {
        {"Label_余额13", "今日盈亏：", "Label_模拟今日盈亏", 8, 66, 80, 66},
        {"Label_余额4", "本月盈亏：", "Label_模拟本月盈亏", 8, 98, 80, 98},
        {"Label_余额10", "累计盈亏：", "Label_模拟累计盈亏", 8, 130, 80, 130},
        {"Label_余额12", "今日流水：", "Label_模拟今日流水", 8, 162, 80, 162},
        {"Label_余额14", "本月流水：", "Label_模拟本月流水", 8, 194, 80, 194},
        {"Label_余额15", "累计流水：", "Label_模拟累计流水", 8, 226, 80, 226},
    };
    caption(simulated, "Label_余额9", "模拟本金：", 8, 14)->resize(70, 24);
    principal_ = place(new QLineEdit(QStringLiteral("10000"), simulated), "编辑框模拟本金", 80, 12,
                       kWidth - 880 - 2 - 80 - 8, 28);
    principal_->setAccessibleName(QStringLiteral("模拟本金"));
    principalProblem_ =
        place(new QLabel(simulated), "模拟本金错误", 8, 42, kWidth - 880 - 2 - 12, 22);
    principalProblem_->setProperty("problem", true);
    principalProblem_->hide();
    // A mended principal says so at once; a wrong one is told at the start or the mode's switch.
    connect(principal_, &QLineEdit::textEdited, this, [this] {
        if (principalProblem_->isVisible()) {
            checkPrincipal();
        }
    });
    for (const Pair& pair : simulatedPairs) {
        caption(simulated, pair.caption, pair.captionText, pair.captionLeft, pair.captionTop)
            ->resize(70, 24);
        values_[pair.value] = place(new QLabel(simulated), pair.value, pair.valueLeft,
                                    pair.valueTop, kWidth - 880 - 2 - 80 - 8, 24);
    }
}

void MainWindow::buildCommands() {
    caption(this, "Label_余额21", "SID", 895, 339)->resize(28, 24);
    token_ = place(new QLineEdit(this), "编辑框_token", 928, 332, 100, 50);
    token_->setAccessibleName(QStringLiteral("SID"));
    // Only the user's edits go back to the core (and into pz.ini), one by one as typed.
    connect(token_, &QLineEdit::textEdited, this, [this](const QString& text) {
        tokenTyped_ = true;
        token_->setToolTip(text);
        client_.setToken(coreText(text));
    });

    channel1_ = place(new QRadioButton(QStringLiteral("通道1"), this), "单选框1", 889, 390, 71, 32);
    channel2_ = place(new QRadioButton(QStringLiteral("通道2"), this), "单选框2", 961, 391, 88, 32);
    channel2_->setChecked(true);
    connect(channel1_, &QRadioButton::clicked, this, [this] { client_.setChannel(1); });
    connect(channel2_, &QRadioButton::clicked, this, [this] { client_.setChannel(2); });

    feedButton_ =
        place(new QPushButton(QStringLiteral("登录平台"), this), "按钮1", 904, 427, 112, 37);
    connect(feedButton_, &QPushButton::clicked, this,
            [this] { client_.startFeed(channel1_->isChecked() ? 1 : 2); });

    // Wider than designed (892, 136 x 80), so that "限额" shows beside 开始 and 停止 rather than
    // behind the overflow button; lower, so that the session's figures and the status fit below.
    toolBar_ = place(new QToolBar(this), "工具条", 884, 466, kWidth - 884 - 2, 34);
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolBar_->setMovable(false);
    start_ = toolBar_->addAction(QStringLiteral("开始"));
    toolBar_->addSeparator();
    close_ = toolBar_->addAction(QStringLiteral("收盘"));
    close_->setVisible(false);  // its click does nothing
    // The separator after "收盘" shows with it: two in a row would read as a gap with no item.
    closeSeparator_ = toolBar_->addSeparator();
    closeSeparator_->setVisible(false);
    stop_ = toolBar_->addAction(QStringLiteral("停止"));
    start_->setObjectName(QStringLiteral("工具条.开始"));
    close_->setObjectName(QStringLiteral("工具条.收盘"));
    stop_->setObjectName(QStringLiteral("工具条.停止"));
    for (QAction* action : {start_, close_, stop_}) {
        if (QWidget* button = toolBar_->widgetForAction(action)) {
            button->setObjectName(action->objectName());
        }
    }
    connect(start_, &QAction::triggered, this, [this] { start(); });
    connect(stop_, &QAction::triggered, this, [this] { client_.stopAutoPlay(); });
    // After the designed items, so that they keep their places.
    limits_ = toolBar_->addAction(QStringLiteral("限额"));
    limits_->setObjectName(QStringLiteral("工具条.限额"));
    if (QWidget* button = toolBar_->widgetForAction(limits_)) {
        button->setObjectName(limits_->objectName());
    }
    connect(limits_, &QAction::triggered, this, &MainWindow::openLimits);
    report_ = toolBar_->addAction(QStringLiteral("报表"));
    report_->setObjectName(QStringLiteral("工具条.报表"));
    if (QWidget* button = toolBar_->widgetForAction(report_)) {
        button->setObjectName(report_->objectName());
    }
    connect(report_, &QAction::triggered, this, &MainWindow::openReport);

    // The client's own figures of this session, shown only while a limit is in force.
    // Below the toolbar, one row each: the session's figures (while a limit is set), the status,
    // the played table, the run time and the bet log's warning (while it lasts).
    sessionProfit_ = place(new QLabel(this), "Label_本次盈亏", 884, 500, 112, 20);
    losingStreak_ = place(new QLabel(this), "Label_连输", 998, 500, kWidth - 998 - 2, 20);
    sessionProfit_->hide();
    losingStreak_->hide();

    // Wider than designed (890, 150 px): " 挂机时间：99小时59分钟59秒" must fit, not lose its end.
    runTime_ = place(new QLabel(this), "Label_时间", 882, 563, kWidth - 882 - 2, 20);
    // Shown while the bet log cannot be written; the whole reason is its tooltip.
    betLogWarning_ = place(new QLabel(this), "下注记录警告", 884, 584, kWidth - 884 - 2, 22);
    betLogWarning_->hide();
    // Shown while play waits on a selected table that brings no round; the whole reason is its
    // tooltip.
    deskWait_ = place(new QLabel(this), "等待提示", 880, 521, kWidth - 880 - 2, 20);
    deskWait_->hide();
    // In the same place while a start connects the feed first.
    connecting_ = place(new QLabel(this), "连接提示", 880, 521, kWidth - 880 - 2, 20);
    connecting_->hide();
    // In the same place while a stop runs: it may take up to a round and a half.
    stopping_ = place(new QLabel(QStringLiteral("正在停止…"), this), "停止提示", 880, 521,
                      kWidth - 880 - 2, 20);
    const QString stoppingWhy =
        QStringLiteral("不再下注；等待平台已接受的投注开奖、结算并上报，然后关闭投注会话和连接");
    stopping_->setToolTip(stoppingWhy);
    stopping_->setAccessibleDescription(stoppingWhy);
    stopping_->hide();

    // Hidden as designed: the values the core sends from them live in the core.
    user_ = place(new QLineEdit(this), "编辑框用户名", 654, 515, 160, 30);
    phone_ = place(new QLineEdit(this), "编辑框手机号", 654, 552, 160, 30);
    // Designed hidden at 659, 601, under the table pages: shown in the right column, with the
    // table's name, so that a person sees which table is played.
    desk_ = place(new QLabel(QStringLiteral("当前桌：—"), this), "Label_当前桌子号", 884, 542,
                  kWidth - 884 - 2, 20);
    values_["Label_最大盈利"] = place(new QLabel(this), "Label_最大盈利", 595, 672, 180, 30);
    // The designed place lies outside the window: the mode sits beside the pages it selects.
    // The corner holds it with a margin of its own: the tab widget places a corner widget
    // against its edge, whatever the button's style sheet margin says.
    auto* corner = new QWidget(statisticsTabs_);
    corner->setObjectName(QStringLiteral("模式角"));
    auto* cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(0, 0, 6, 2);
    betMode_ = new QPushButton(QStringLiteral("真实投注"), corner);
    betMode_->setObjectName(QStringLiteral("按钮_模拟真实"));
    betMode_->setToolTip(QStringLiteral("模拟投注：照常询问服务，但不向平台下注；停止时可切换"));
    cornerLayout->addWidget(betMode_);
    statisticsTabs_->setCornerWidget(corner, Qt::TopRightCorner);
    connect(betMode_, &QPushButton::clicked, this, [this] { toggleBetMode(); });
    for (QWidget* hidden : {static_cast<QWidget*>(user_), static_cast<QWidget*>(phone_),
                            static_cast<QWidget*>(values_["Label_最大盈利"])}) {
        hidden->hide();
    }
    user_->setEnabled(false);
    phone_->setEnabled(false);
}

// The principal is the box's text at the moment of the choice or the start, read as the limits
// are (full-width digits too).
std::optional<Money> MainWindow::principal() const {
    return readAmount(principal_->text(), true).value;
}

std::optional<Money> MainWindow::checkPrincipal() {
    const AmountEntry entry = readAmount(principal_->text(), true);
    showAmountProblem(principal_, principalProblem_, entry.problem);
    return entry.value;
}

void MainWindow::toggleBetMode() {
    BetMode mode;
    mode.simulated = !simulatedChosen_;
    mode.principal = principal().value_or(mode.principal);
    client_.setBetMode(mode);
}

void MainWindow::start() {
    if (simulatedChosen_) {
        const std::optional<Money> amount = checkPrincipal();
        if (!amount) {
            statisticsTabs_->setCurrentIndex(1);
            principal_->setFocus();
            return;
        }
        client_.setBetMode(BetMode{true, *amount});
    }
    client_.startAutoPlay(completions_.to<StartResult>([this](const StartResult& done) {
        if (done.start == StartOutcome::BadSetting && done.setting) {
            QMessageBox* box = presenter_.present(UserMessage{UserMessage::Kind::MessageBox,
                                                              "配置文件",
                                                              settingFaultWords(*done.setting),
                                                              UserMessage::Icon::Warning,
                                                              {"确定"}},
                                                  this);
            box->setObjectName(QStringLiteral("配置错误"));
        } else if (done.start == StartOutcome::NoFeed) {
            QMessageBox* box = presenter_.present(
                UserMessage{UserMessage::Kind::MessageBox,
                            "提示",
                            "无法连接平台，自动投注未开始。请检查网络，或换一个通道后再试。",
                            UserMessage::Icon::Warning,
                            {"确定"}},
                this);
            box->setObjectName(QStringLiteral("连接失败"));
        }
    }));
}

TablePanel* MainWindow::panel(int table) const {
    return table >= 1 && table <= kPanels ? panels_[static_cast<std::size_t>(table)] : nullptr;
}

void MainWindow::readEverything() {
    applyWindow(client_.windowState(), true);
    for (int table = 1; table <= kPanels; ++table) {
        if (table <= boundPanels_) {
            panels_[static_cast<std::size_t>(table)]->apply(client_.panelState(table), true);
        }
        dirty_.reset(static_cast<std::size_t>(table));
    }
    dirty_.reset(0);
}

void MainWindow::repaintDirty() {
    if (dirty_.none()) {
        return;
    }
    ++repaints_;
    if (dirty_.test(0)) {
        dirty_.reset(0);
        applyWindow(client_.windowState(), false);
    }
    for (int table = 1; table <= kPanels; ++table) {
        if (!dirty_.test(static_cast<std::size_t>(table))) {
            continue;
        }
        dirty_.reset(static_cast<std::size_t>(table));
        // Reading re-arms the panel's notices, also for a panel that shows nothing.
        const PanelState state = client_.panelState(table);
        if (table <= boundPanels_ && state.table == table) {
            panels_[static_cast<std::size_t>(table)]->apply(state, false);
        }
    }
}

void MainWindow::setValue(const char* name, const std::string& text) {
    if (QLabel* label = values_[name]) {
        const QString value = qtText(text);
        if (label->text() != value) {
            label->setText(value);
        }
    }
}

void MainWindow::applyWindow(const WindowState& state, bool everything) {
    auto changed = [&](unsigned part) { return everything || (state.changed & part) != 0; };
    if (changed(window_part::kTitle)) {
        setWindowTitle(qtText(state.title));
    }
    if (changed(window_part::kAccount)) {
        setValue("Label_余额", state.balance);
        user_->setText(qtText(state.user));
        phone_->setText(qtText(state.phone));
    }
    // Once the user types, the box is theirs: a snapshot may lag behind their keystrokes.
    if (changed(window_part::kToken) && !tokenTyped_ && token_->text() != qtText(state.token)) {
        token_->setText(qtText(state.token));
        token_->setCursorPosition(0);  // its start in view; the whole token in the tooltip
    }
    if (changed(window_part::kToken)) {
        token_->setToolTip(token_->text());
    }
    if (changed(window_part::kChannel)) {
        channel1_->setChecked(state.channel == 1);
        channel2_->setChecked(state.channel == 2);
    }
    if (changed(window_part::kStatistics)) {
        setValue("Label_今日流水", state.todayTurnover);
        setValue("Label_本月流水", state.monthTurnover);
        setValue("Label_累计流水", state.totalTurnover);
        setValue("Label_今日盈亏", state.todayProfit);
        setValue("Label_本月盈亏", state.monthProfit);
        setValue("Label_累计盈亏", state.totalProfit);
        setValue("Label_最大盈利", state.maxProfit);
        setValue("Label_模拟今日盈亏", state.simulatedTodayProfit);
        setValue("Label_模拟本月盈亏", state.simulatedMonthProfit);
        setValue("Label_模拟累计盈亏", state.simulatedTotalProfit);
        setValue("Label_模拟今日流水", state.simulatedTodayTurnover);
        setValue("Label_模拟本月流水", state.simulatedMonthTurnover);
        setValue("Label_模拟累计流水", state.simulatedTotalTurnover);
        const bool limited = state.limits.any();
        sessionProfit_->setText(QStringLiteral("本次盈亏：") + qtText(state.sessionProfit));
        losingStreak_->setText(QStringLiteral("连输：") + qtText(state.losingStreak));
        losingStreak_->setToolTip(QStringLiteral("限额：") + qtText(state.limitsInForce));
        sessionProfit_->setToolTip(losingStreak_->toolTip());
        sessionProfit_->setVisible(limited);
        losingStreak_->setVisible(limited);
    }
    if (changed(window_part::kRunTime)) {
        runTime_->setText(qtText(state.runTime));
    }
    if (changed(window_part::kCommands)) {
        feedButton_->setEnabled(state.feedButtonEnabled);
        start_->setEnabled(state.startEnabled);
        close_->setEnabled(state.closeEnabled);
        close_->setVisible(state.closeVisible);
        closeSeparator_->setVisible(state.closeVisible);
        stop_->setEnabled(state.stopEnabled);
        betMode_->setText(qtText(state.betModeText));
        betMode_->setEnabled(state.betModeEnabled);
        principal_->setEnabled(state.betModeEnabled);
        // The simulated page opens when simulated play is chosen (its principal to be set) or
        // runs, and the real one when real play is chosen; in between the person may look at
        // either.
        const bool chosenChanged = everything || simulatedChosen_ != state.betMode.simulated;
        const bool shownChanged = everything || simulatedPageShown_ != state.simulatedPageShown;
        simulatedChosen_ = state.betMode.simulated;
        simulatedPageShown_ = state.simulatedPageShown;
        statisticsTabs_->setTabEnabled(1, simulatedChosen_ || simulatedPageShown_);
        if (chosenChanged || shownChanged) {
            statisticsTabs_->setCurrentIndex(simulatedChosen_ || simulatedPageShown_ ? 1 : 0);
        }
        if (!simulatedChosen_) {
            showAmountProblem(principal_, principalProblem_, QString());
        }
        limits_->setEnabled(state.play.idle());
        stopping_->setVisible(state.play.phase == PlayPhase::Stopping);
        connecting_->setText(qtText(state.startStatus));
        connecting_->setVisible(!state.startStatus.empty());
        showStatusLine();
        showPlayedTable(state.play);
    }
    if (changed(window_part::kWarnings)) {
        const QString problem =
            state.betLogTrouble ? betLogTroubleText(*state.betLogTrouble) : QString();
        betLogWarning_->setText(problem.isEmpty() ? QString()
                                                  : QStringLiteral("下注记录无法写入！"));
        betLogWarning_->setToolTip(problem);
        betLogWarning_->setAccessibleDescription(problem);
        betLogWarning_->setVisible(!problem.isEmpty());
    }
    if (changed(window_part::kDesk)) {
        const QString reason = qtText(state.deskWaitReason);
        deskWait_->setText(qtText(state.deskWaitStatus));
        deskWait_->setToolTip(reason);
        deskWait_->setAccessibleDescription(reason);
        showStatusLine();
        showPlayedTable(state.play);
    }
    if (changed(window_part::kPanels) && state.panelCount != boundPanels_) {
        // Panels the configuration gives no table stay unbound: titled "Table", never updated.
        boundPanels_ = std::min(state.panelCount, static_cast<int>(kPanels));
        for (int table = 1; table <= boundPanels_; ++table) {
            panels_[static_cast<std::size_t>(table)]->apply(client_.panelState(table), true);
        }
        showPlayedTable(state.play);
    }
    shown_ = state;
}

void MainWindow::showStatusLine() {
    // One line, three uses: a stop that runs, a start that connects, a wait on the service.
    const bool busy = stopping_->isVisibleTo(this) || connecting_->isVisibleTo(this);
    if (stopping_->isVisibleTo(this)) {
        connecting_->hide();
    }
    deskWait_->setVisible(!busy && !deskWait_->toolTip().isEmpty());
}

void MainWindow::showPlayedTable(const PlayState& play) {
    const int played =
        play.running() && play.desk >= 1 && play.desk <= boundPanels_ ? play.desk : 0;
    if (played != playedTable_) {
        if (TablePanel* before = panel(playedTable_)) {
            before->setPlayed(false);
        }
        if (TablePanel* now = panel(played)) {
            now->setPlayed(true);
        }
        playedTable_ = played;
    }
    const QString text =
        played == 0
            ? QStringLiteral("当前桌：—")
            : QStringLiteral("当前桌：第%1桌 %2").arg(played).arg(panel(played)->tableName());
    if (desk_->text() != text) {
        desk_->setText(text);
        desk_->setToolTip(text);
    }
    // A new selection brings its page forward, unless the person turned to a page just now.
    if (played != 0 && play.desk != selectedDesk_) {
        const bool personLooks = pageTurned_.isValid() && pageTurned_.elapsed() < pageHold_.count();
        if (!personLooks) {
            panelTabs_->setCurrentIndex(pageOf(played));
        }
    }
    selectedDesk_ = play.desk;
}

void MainWindow::openLimits() {
    auto* dialog = new LimitsDialog(client_.savedPlayLimits(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const PlayLimits limits = dialog->limits();
        client_.savePlayLimits(limits);
    });
    dialog->open();
}

ReportWindow* MainWindow::reportWindow() const {
    return reportWindow_.data();
}

void MainWindow::openReport() {
    // Its own window beside this one, so it stays usable while play runs.
    if (reportWindow_ == nullptr) {
        reportWindow_ = new ReportWindow(client_, ReportWindow::standardExports(), this);
        reportWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    reportWindow_->show();
    reportWindow_->raise();
    reportWindow_->activateWindow();
}

void MainWindow::showLimitReached(const SessionRuleEvent& event) {
    auto* box = new QMessageBox(
        QMessageBox::Information, QStringLiteral("限额"),
        QStringLiteral("已达到限额，自动投注停止：") + qtText(limitCause(*event.limit)),
        QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("限额提示"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (laidOut_) {
        return;
    }
    // The tab widgets have laid out their pages by now (children are shown first).
    laidOut_ = true;
    // The statistics' designed places count from the tab control's corner, as the designed
    // tops (39 for the first caption, below the tab bar) show; a page starts below the tab bar.
    const QPoint pageCorner = statisticsTabs_->widget(0)->mapTo(statisticsTabs_, QPoint(0, 0));
    for (QWidget* control : onTabControl_) {
        control->move(control->pos() - pageCorner);
    }
    layoutBody();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closing_ == Closing::Closed) {
        QWidget::closeEvent(event);
        return;
    }
    // Shown as well as read: the snapshot takes the changes the next refresh would show.
    applyWindow(client_.windowState(), false);
    const PlayState play = shown_.play;
    if (closing_ == Closing::Stopping) {
        // A second close ends at once; the bets still open keep their state in the history.
        const std::string left = leftOpenText(play);
        if (!left.empty()) {
            std::fprintf(stderr, "velmora: 立即退出，%s\n", left.c_str());
        }
    } else if (closing_ != Closing::Stopped && !play.idle()) {
        // Playing: asked first, then stopped as "停止" stops, the window staying until it is done.
        event->ignore();
        confirmExit();
        return;
    }
    // No service request on a close that is not playing: the program ends.
    closing_ = Closing::Closed;
    Q_EMIT closed();
    QWidget::closeEvent(event);
}

void MainWindow::confirmExit() {
    if (exitQuestion_) {
        exitQuestion_->raise();
        exitQuestion_->activateWindow();
        return;
    }
    // A box of its own, as the core's messages are: readable whatever the window's skin.
    QMessageBox* box = presenter_.present(UserMessage{UserMessage::Kind::Dialog,
                                                      "退出",
                                                      "自动投注进行中，确定退出？",
                                                      UserMessage::Icon::Warning,
                                                      {"确定", "取消"}},
                                          this);
    box->setObjectName(QStringLiteral("退出确认"));
    connect(box, &QMessageBox::buttonClicked, this, [this](QAbstractButton* answer) {
        if (answer->text() != QStringLiteral("确定") || closing_ != Closing::No) {
            return;
        }
        closing_ = Closing::Stopping;
        client_.stopForExit(completions_.to<CommandResult>([this](const CommandResult&) {
            if (closing_ == Closing::Stopping) {
                closing_ = Closing::Stopped;
                close();
            }
        }));
    });
    exitQuestion_ = box;
}

std::string MainWindow::leftOpenText(const PlayState& play) {
    std::string text;
    int count = 0;
    for (const auto& [table, bet] : play.bets) {
        if (!bet.sent || bet.answer == CasinoAnswer::Refused) {
            continue;
        }
        text += (count++ == 0 ? "" : "；") + std::string("第") + std::to_string(table) +
                "桌 局号 " + bet.roundSerial + " " + std::string(sideName(bet.side)) + " " +
                bet.amount.text();
    }
    return count == 0 ? std::string() : std::to_string(count) + " 注未结算：" + text;
}

}  // namespace velmora::ui
