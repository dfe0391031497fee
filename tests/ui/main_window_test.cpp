// The main window on the real core: layout, what the timers show, the toolbar, the token box.
#include "ui/main_window/main_window.h"
#include "platform/clock.h"
#include "support/qt_test_main.h"
#include "support/readability.h"
#include "support/ui_fixture.h"
#include "text/ini_file.h"
#include "ui/main_window/limits_dialog.h"
#include "ui/main_window/panel_pages.h"
#include "ui/main_window/table_panel.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

using namespace velmora;
using namespace velmora::testing;

namespace {

constexpr int kWait = 20000;

// The real core, counting the token saves that succeeded, whoever asked for them.
class TokenSaveCounter final : public ForwardingClient {
public:
    TokenSaveCounter(std::unique_ptr<Client> inner, std::atomic<int>& saves)
        : ForwardingClient(std::move(inner)), saves_(saves) {}
    void setToken(std::string token, Completion<CommandResult> done = {}) override {
        inner_->setToken(std::move(token), [this, done = std::move(done)](const CommandResult& r) {
            if (r.ok) {
                ++saves_;
            }
            if (done) {
                done(r);
            }
        });
    }

private:
    std::atomic<int>& saves_;
};

// A main window on its own core, set up; optionally on a manual clock.
struct MainSetUp {
    explicit MainSetUp(UiProgram& program, ManualClock* clock = nullptr) {
        ClientOptions options;
        options.programDir = program.dir();
        options.clock = clock;
        options.rememberBetMode = true;  // as the windows' program runs
        client = std::make_unique<TokenSaveCounter>(makeClient(options), tokenSaves);
        window = std::make_unique<ui::MainWindow>(*client);
        QSignalSpy setUp(window.get(), &ui::MainWindow::setUpDone);
        window->show();
        ok = setUp.wait(kWait);
    }
    ~MainSetUp() {
        window.reset();
        client->shutdown();
    }
    QToolButton* tool(const char* name) const { return named<QToolButton>(window.get(), name); }
    // Play runs: the start was granted (the start button is grey from the click on).
    // What the window shows: reading the client's windowState() here would take the change notices
    // the window has yet to act on.
    const WindowState& shown() const { return window->shownState(); }
    bool playing() const { return shown().play.phase == PlayPhase::Running; }

    std::atomic<int> tokenSaves{0};
    std::unique_ptr<Client> client;
    std::unique_ptr<ui::MainWindow> window;
    bool ok = false;
};

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void thirtyPanelsOnTenPagesTitledByTheTables();
    void windowControlsAsDesigned();
    void fewerTablesLeaveTheLaterPanelsUnbound();
    void titleMarqueeScrollsTheNoticeTickByTick();
    void toolbarAndRunClockThroughStartAndStop();
    void theRunClockAfterTenMinutesOfPlayIsReadInFull();
    void tokenBoxIsSavedOnEveryChange();
    void aBetLogThatCannotBeWrittenIsShownWhileItLasts();
    void betModeSwitchIsRememberedAndSimulatedPlayShowsItsPage();
    void theLimitsDialogSavesAndAppliesValidLimitsOnly();
    void theRightColumnReadsInFullWithLimitsAndAWait();
    void closingWhilePlayingAsksThenStopsBeforeClosing();
    void aStartWithAMalformedLimitSaysWhichAndDoesNotPlay();
    void tablesWithAMalformedKeyAreNamedAfterTheSetUp();
    void thePlayedTableIsMarkedNamedAndBroughtForward();
    void startWithoutAFeedConnectsItFirstAndStopSaysTheFeedIsClosed();
    void startWhenTheFeedCannotConnectSaysSoAndDoesNotPlay();
    void theLimitsDialogSaysBesideEachBoxWhatIsWrong();
    void thePrincipalIsSetWhileStoppedAndCheckedLikeTheLimits();
    void panelPagesFollowThePageSize();
    void aMaximisedWindowShowsAsManyPanelsAsFit();
    void onASmallWorkAreaTheWindowFitsAndScrolls();
};

void MainWindowTest::thirtyPanelsOnTenPagesTitledByTheTables() {
    UiProgram program(31);  // the 31st is read but shown nowhere
    MainSetUp s(program);
    QVERIFY(s.ok);
    auto* tabs = named<QTabWidget>(s.window.get(), "选择夹2");
    QCOMPARE(tabs->count(), 10);
    QCOMPARE(tabs->tabText(0), QStringLiteral("1-3桌"));
    QCOMPARE(tabs->tabText(9), QStringLiteral("28-30桌"));
    QTRY_COMPARE_WITH_TIMEOUT(s.window->boundPanels(), 30, kWait);
    const int tops[] = {30, 210, 390};
    for (int table = 1; table <= 30; ++table) {
        ui::TablePanel* panel = s.window->panel(table);
        const int page = (table - 1) / 3;
        QCOMPARE(panel->parentWidget(), tabs->widget(page));
        QCOMPARE(panel->title(), QString::fromStdString(UiProgram::tableName(table)));
        // As wide as the page (designed 1000 and 872, wider than the page's 870).
        QCOMPARE(panel->geometry(),
                 QRect(0, tops[(table - 1) % 3], tabs->currentWidget()->width(), 170));
        QVERIFY(panel->width() >= 860);
    }
    QCOMPARE(s.window->panel(30)->title(), QStringLiteral("AD"));

    // Every panel's children sit at the designed places; the designed hidden ones stay hidden.
    struct Child {
        const char* base;
        QRect geometry;
        bool visible;
    };
    const Child children[] = {
        {"RoadmapT", {460, 15, 409, 148}, true},         {"超级列表框_T", {8, 20, 448, 120}, true},
        {"标签_时间T", {8, 144, 62, 16}, true},          {"标签_期号T", {70, 144, 126, 16}, true},
        {"标签_庄总筹码数T", {197, 143, 126, 20}, true},  // room for 7 digits
        {"标签_闲总筹码数T", {325, 143, 126, 20}, true}, {"选择框T", {258, 142, 104, 24}, false},
        {"Label_XNareaT", {223, 140, 23, 24}, false},    {"日志T", {112, 140, 232, 24}, false},
    };
    for (int table : {1, 2, 30}) {
        for (const Child& child : children) {
            const QString name = QString::fromUtf8(child.base) + QString::number(table);
            auto* widget = s.window->panel(table)->findChild<QWidget*>(name);
            QVERIFY2(widget != nullptr, qPrintable(name));
            QCOMPARE(widget->geometry(), child.geometry);
            QCOMPARE(widget->isVisibleTo(s.window->panel(table)), child.visible);
        }
    }
    ui::TablePanel* first = s.window->panel(1);
    // Nothing known yet: no countdown and no round, rather than "0" and "-1".
    QCOMPARE(first->findChild<QLabel*>(QStringLiteral("标签_时间T1"))->text(),
             QStringLiteral("时间：—"));
    QCOMPARE(first->findChild<QLabel*>(QStringLiteral("标签_期号T1"))->text(),
             QStringLiteral("局号：—"));

    // The result list's columns, a bet on the tie's among them, all inside the list's 448 px and
    // each title readable in its column.
    QTreeWidget* list = first->resultList();
    const char* titles[] = {"局号", "闲",   "庄",       "结果",    "闲注",
                            "庄注", "和注", "投注返回", "本轮盈亏"};
    QCOMPARE(list->columnCount(), 9);
    int total = 0;
    for (int c = 0; c < 9; ++c) {
        QCOMPARE(list->headerItem()->text(c), QString::fromUtf8(titles[c]));
        QVERIFY(!list->headerItem()->toolTip(c).isEmpty());  // "闲：投注" for "闲注"
        const int needed =
            list->header()->fontMetrics().horizontalAdvance(QString::fromUtf8(titles[c])) + 6;
        QVERIFY2(list->columnWidth(c) >= needed, titles[c]);
        total += list->columnWidth(c);
    }
    QVERIFY(total <= list->viewport()->width());
    QTableWidget* grid = first->roadGrid();
    QCOMPARE(grid->rowCount(), 6);
    QCOMPARE(grid->columnCount(), 29);
    QCOMPARE(grid->columnWidth(0), 14);
    QCOMPARE(grid->rowHeight(0), 24);
}

void MainWindowTest::windowControlsAsDesigned() {
    UiProgram program(3);
    MainSetUp s(program);
    QVERIFY(s.ok);
    QCOMPARE(s.window->size(), QSize(1054, 610));
    struct Control {
        const char* name;
        QRect geometry;
        bool visible;
    };
    const Control controls[] = {
        {"选择夹1", {880, 8, 172, 320}, true},  // inside the window, not to 1060
        {"Label_余额21", {895, 339, 28, 24}, true},
        {"编辑框_token", {928, 332, 100, 50}, true},
        {"单选框1", {889, 390, 71, 32}, true},
        {"单选框2", {961, 391, 88, 32}, true},
        {"按钮1", {904, 427, 112, 37}, true},
        {"工具条", {884, 466, 168, 34}, true},
        {"Label_时间", {882, 563, 170, 20}, true},  // room for 99 hours
        {"编辑框用户名", {654, 515, 160, 30}, false},
        {"编辑框手机号", {654, 552, 160, 30}, false},
        {"Label_当前桌子号", {884, 542, 168, 20}, true},  // shown: the played table
        {"Label_最大盈利", {595, 672, 180, 30}, false},
    };
    for (const Control& c : controls) {
        QWidget* widget = named<QWidget>(s.window.get(), c.name);
        QVERIFY2(widget != nullptr, c.name);
        QCOMPARE(widget->geometry(), c.geometry);
        QCOMPARE(widget->isVisibleTo(s.window.get()), c.visible);
    }
    // The statistics: captions and the visible values of the page "真实投注".
    auto* stats = named<QTabWidget>(s.window.get(), "选择夹1");
    QCOMPARE(stats->tabText(0), QStringLiteral("真实投注"));
    QCOMPARE(stats->tabText(1), QStringLiteral("模拟"));
    QVERIFY(!stats->isTabEnabled(1));  // opens when simulated play is chosen
    QCOMPARE(named<QLabel>(s.window.get(), "Label_余额5")->text(), QStringLiteral("当前余额："));
    // Placed from the tab control's corner, as designed, whatever the tab bar's height.
    auto* balance = named<QLabel>(s.window.get(), "Label_余额");
    QCOMPARE(QRect(balance->mapTo(stats, QPoint(0, 0)), balance->size()), QRect(10, 69, 150, 30));
    QCOMPARE(named<QLabel>(s.window.get(), "Label_今日盈亏")->mapTo(stats, QPoint(0, 0)).x(),
             -310);  // outside the page
    QVERIFY(named<QRadioButton>(s.window.get(), "单选框2")->isChecked());
    QVERIFY(!named<QRadioButton>(s.window.get(), "单选框1")->isChecked());
    // Without "sid" in pz.ini the built-in token.
    auto* token = named<QLineEdit>(s.window.get(), "编辑框_token");
    QTRY_COMPARE_WITH_TIMEOUT(token->text(),
                              QStringLiteral("3f9a07c2de58b1460ac9f2e7d5b0831c46e9a2f7"), kWait);
    // The box is narrower than the token: its start shows, the whole is in the tooltip.
    QCOMPARE(token->cursorPosition(), 0);
    QCOMPARE(token->toolTip(), token->text());
    QVERIFY(s.tool("工具条.开始")->isEnabled());
    QVERIFY(s.tool("工具条.停止")->isEnabled());
    QVERIFY(!s.tool("工具条.收盘")->isVisible());
    // With "收盘" hidden one separator stands between "开始" and "停止", not two.
    int separators = 0;
    for (QAction* action : named<QToolBar>(s.window.get(), "工具条")->actions()) {
        separators += action->isSeparator() && action->isVisible() ? 1 : 0;
    }
    QCOMPARE(separators, 1);
}

void MainWindowTest::fewerTablesLeaveTheLaterPanelsUnbound() {
    UiProgram program(7);
    MainSetUp s(program);
    QVERIFY(s.ok);
    QTRY_COMPARE_WITH_TIMEOUT(s.window->boundPanels(), 7, kWait);
    QCOMPARE(s.window->panel(7)->title(), QStringLiteral("G"));
    for (int table = 8; table <= 30; ++table) {
        QCOMPARE(s.window->panel(table)->title(), QStringLiteral("Table"));
    }
}

void MainWindowTest::titleMarqueeScrollsTheNoticeTickByTick() {
    UiProgram program(1);
    program.service().setBehaviour(sim::kNoticePath, sim::EndpointBehaviour::raw("ABC"));
    ManualClock clock;
    MainSetUp s(program, &clock);
    QVERIFY(s.ok);
    const QString prefix = QStringLiteral("  Velmora    ");
    // 41 ticks bring the notice from 41 blanks right of the prefix up to it; the 42nd starts over.
    for (int tick = 1; tick <= 42; ++tick) {
        clock.advance(std::chrono::milliseconds(200));
        const int blanks = tick <= 41 ? 41 - tick : 41;
        const QString expected = prefix + QString(blanks, QLatin1Char(' ')) + QStringLiteral("ABC");
        QTRY_COMPARE_WITH_TIMEOUT(s.window->windowTitle(), expected, kWait);
    }
}

void MainWindowTest::toolbarAndRunClockThroughStartAndStop() {
    UiProgram program(3);
    program.writePz("phone", kDemoPhone);
    ManualClock clock;
    MainSetUp s(program, &clock);
    QVERIFY(s.ok);
    auto* runTime = named<QLabel>(s.window.get(), "Label_时间");

    QTest::mouseClick(s.tool("工具条.开始"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(s.playing(), kWait);
    // The toolbar follows the play state at the window's next repaint.
    QTRY_VERIFY_WITH_TIMEOUT(!s.tool("工具条.开始")->isEnabled(), kWait);
    QVERIFY(s.tool("工具条.停止")->isEnabled());
    QVERIFY(!s.tool("工具条.限额")->isEnabled());  // the limits are changed while stopped only
    QCOMPARE(program.service().requestCount(sim::kOpenPath), std::size_t{1});
    clock.advance(std::chrono::milliseconds(1000));
    QTRY_COMPARE_WITH_TIMEOUT(runTime->text(), QStringLiteral(" 挂机时间：0小时0分钟1秒"), kWait);

    // "停止" acts at once, even inside the start's wait.
    QTest::mouseClick(s.tool("工具条.停止"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(s.tool("工具条.开始")->isEnabled(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(program.service().requestCount(sim::kClosePath), std::size_t{1},
                              kWait);
    QVERIFY(named<QPushButton>(s.window.get(), "按钮1")->isEnabled());
    QVERIFY(s.tool("工具条.限额")->isEnabled());
    // The clock stands while stopped and goes on from there at the next start.
    clock.advance(std::chrono::milliseconds(3000));
    QTest::qWait(100);
    QCOMPARE(runTime->text(), QStringLiteral(" 挂机时间：0小时0分钟1秒"));
    QTest::mouseClick(s.tool("工具条.开始"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(s.playing(), kWait);
    // The toolbar follows the play state at the window's next repaint.
    QTRY_VERIFY_WITH_TIMEOUT(!s.tool("工具条.开始")->isEnabled(), kWait);
    clock.advance(std::chrono::milliseconds(1000));
    QTRY_COMPARE_WITH_TIMEOUT(runTime->text(), QStringLiteral(" 挂机时间：0小时0分钟2秒"), kWait);
}

// Ten minutes of play on the session's own clock, second by second as the timer runs: the clock's
// text, with two digits of minutes and of seconds, is still shown whole, and the window keeps a
// picture of itself for a person to look at.
void MainWindowTest::theRunClockAfterTenMinutesOfPlayIsReadInFull() {
    UiProgram program(3);
    program.writePz("phone", kDemoPhone);
    ManualClock clock;
    MainSetUp s(program, &clock);
    QVERIFY(s.ok);
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    auto* runTime = named<QLabel>(s.window.get(), "Label_时间");
    QTest::mouseClick(s.tool("工具条.开始"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(s.playing(), kWait);
    // The toolbar follows the play state at the window's next repaint.
    QTRY_VERIFY_WITH_TIMEOUT(!s.tool("工具条.开始")->isEnabled(), kWait);

    // At a whole minute the clock carries over without showing it; one more second shows it.
    for (int second = 1; second <= 10 * 60 + 10; ++second) {
        const QString before = runTime->text();
        clock.advance(std::chrono::milliseconds(1000));
        if (second % 60 != 0) {
            QTRY_VERIFY_WITH_TIMEOUT(runTime->text() != before, kWait);
        }
    }
    QCOMPARE(runTime->text(), QStringLiteral(" 挂机时间：0小时10分钟10秒"));
    QVERIFY2(textFits(runTime, runTime->text()), qPrintable(runTime->text()));
    QString why;
    QVERIFY2(liesInsideVisibleArea(runTime, &why), qPrintable(why));
    QVERIFY(renderedContrast(s.window.get(), runTime) >= kReadableContrast);
    QVERIFY(s.window->grab().save(QStringLiteral("main-window-after-ten-minutes.png")));
}

void MainWindowTest::tokenBoxIsSavedOnEveryChange() {
    UiProgram program(1);
    program.writePz("sid", "abc");
    MainSetUp s(program);
    QVERIFY(s.ok);
    auto* token = named<QLineEdit>(s.window.get(), "编辑框_token");
    QTRY_COMPARE_WITH_TIMEOUT(token->text(), QStringLiteral("abc"), kWait);
    token->setFocus();
    token->end(false);
    QTest::keyClicks(token, QStringLiteral("de"));
    QTest::keyClick(token, Qt::Key_Backspace);
    QTRY_COMPARE_WITH_TIMEOUT(s.tokenSaves.load(), 3, kWait);
    QCOMPARE(program.readPz("sid"), std::string("abcd"));
    QCOMPARE(token->text(), QStringLiteral("abcd"));
}

namespace {

// The real core, with the bet log's problem, the desk wait or the play state the test gives: the
// window hears of them as of any change of the window's state.
class InjectedStateClient final : public ForwardingClient {
public:
    using ForwardingClient::ForwardingClient;
    SubscriptionPtr onViewChanged(Handler<ViewChange> h) override {
        viewChanged_ = h;
        return inner_->onViewChanged(std::move(h));
    }
    WindowState windowState() override {
        WindowState state = inner_->windowState();
        state.betLogTrouble = trouble_;
        state.deskWaitStatus = deskWaitStatus(wait_);
        state.deskWaitReason = deskWaitLine(wait_);
        if (play_) {
            state.play = *play_;
        }
        state.changed |= std::exchange(changed_, 0u);
        return state;
    }
    // Play in that phase on that table (0: none).
    void setPlay(PlayPhase phase, int desk) {
        PlayState play;
        play.phase = phase;
        play.desk = desk;
        play.lastDesk = desk;
        play_ = play;
        raise(window_part::kDesk | window_part::kCommands);
    }
    void setTrouble(std::optional<BetLogTrouble> trouble) {
        trouble_ = std::move(trouble);
        raise(window_part::kWarnings);
    }
    void setDeskWait(DeskWait wait) {
        wait_ = wait;
        raise(window_part::kDesk);
    }

private:
    void raise(unsigned part) {
        changed_ |= part;
        viewChanged_(ViewChange{0, part});
    }

    Handler<ViewChange> viewChanged_;
    std::optional<BetLogTrouble> trouble_;
    DeskWait wait_;
    std::optional<PlayState> play_;
    unsigned changed_ = 0;
};

// A main window, set up, on a core whose window state the test adds to.
struct InjectedSetUp {
    explicit InjectedSetUp(UiProgram& program) : client(makeClient(optionsFor(program))) {
        window = std::make_unique<ui::MainWindow>(client);
        QSignalSpy setUp(window.get(), &ui::MainWindow::setUpDone);
        window->show();
        ok = setUp.wait(kWait);
    }
    ~InjectedSetUp() {
        window.reset();
        client.shutdown();
    }
    static ClientOptions optionsFor(UiProgram& program) {
        ClientOptions options;
        options.programDir = program.dir();
        return options;
    }

    InjectedStateClient client;
    std::unique_ptr<ui::MainWindow> window;
    bool ok = false;
};

}  // namespace

void MainWindowTest::aBetLogThatCannotBeWrittenIsShownWhileItLasts() {
    UiProgram program(3);
    InjectedSetUp s(program);
    QVERIFY(s.ok);
    auto& client = s.client;
    ui::MainWindow* window = s.window.get();
    auto* warning = named<QLabel>(window, "下注记录警告");
    QVERIFY(warning != nullptr);
    QVERIFY(!warning->isVisible());

    client.setTrouble(BetLogTrouble{"/x/Log/中挂.txt", FileProblem::DiskFull, 3, 0, 5000});
    QTRY_VERIFY_WITH_TIMEOUT(warning->isVisible(), kWait);
    QCOMPARE(warning->text(), QStringLiteral("下注记录无法写入！"));
    // The file, the cause and what waits, in the windows' words.
    const QString told = warning->toolTip();
    for (const char* part : {"/x/Log/中挂.txt", "磁盘已满", "3 条", "5000"}) {
        QVERIFY2(told.contains(QString::fromUtf8(part)), qPrintable(told));
    }
    QVERIFY(window->rect().contains(warning->geometry()));

    client.setTrouble(std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(!warning->isVisible(), kWait);
}

// Everything the right column can show at once (the limits' figures, the reason play waits, the
// bet mode and the four toolbar items) is there to be read: each control visible where its
// parent shows it, its text whole, and none lying on another.
void MainWindowTest::theRightColumnReadsInFullWithLimitsAndAWait() {
    UiProgram program(3);
    IniFile(program.dir() / "pz.ini").writeSetting("limits", "stopLoss", "12345.5");
    IniFile(program.dir() / "pz.ini").writeSetting("limits", "maxLosingStreak", "12");
    InjectedSetUp s(program);
    QVERIFY(s.ok);
    auto& client = s.client;
    ui::MainWindow* window = s.window.get();
    DeskWait wait;
    wait.reason = DeskWait::Reason::NoBettingRound;
    wait.table = 28;
    wait.followed = 30;
    wait.quietFor = std::chrono::minutes(5);
    wait.askAgainIn = std::chrono::minutes(15);
    client.setDeskWait(wait);
    auto* status = named<QLabel>(window, "等待提示");
    QTRY_VERIFY_WITH_TIMEOUT(status->isVisible(), kWait);
    QCOMPARE(status->toolTip(), QString::fromStdString(deskWaitLine(wait)));
    auto* profit = named<QLabel>(window, "Label_本次盈亏");
    QTRY_VERIFY_WITH_TIMEOUT(profit->isVisible(), kWait);

    auto* toolBar = named<QToolBar>(window, "工具条");
    QWidget* limits =
        toolBar->widgetForAction(window->findChild<QAction*>(QStringLiteral("工具条.限额")));
    QVERIFY(limits != nullptr);
    const QList<QWidget*> shown = {
        status,
        profit,
        named<QLabel>(window, "Label_连输"),
        named<QPushButton>(window, "按钮_模拟真实"),
        named<QPushButton>(window, "按钮1"),
        named<QLineEdit>(window, "编辑框_token"),
        named<QLabel>(window, "Label_时间"),
        named<QLabel>(window, "Label_当前桌子号"),
        limits,
        toolBar->widgetForAction(window->findChild<QAction*>(QStringLiteral("工具条.开始"))),
        toolBar->widgetForAction(window->findChild<QAction*>(QStringLiteral("工具条.停止"))),
        toolBar->widgetForAction(window->findChild<QAction*>(QStringLiteral("工具条.报表"))),
    };
    const QString longest[] = {QStringLiteral("本次盈亏：-12345.5"), QStringLiteral("连输：12")};
    for (QWidget* control : shown) {
        QVERIFY(control != nullptr);
        const QString name = control->objectName();
        QVERIFY2(control->isVisible(), qPrintable(name));
        QString why;
        QVERIFY2(liesInsideVisibleArea(control, &why), qPrintable(name + ": " + why));
        const QRect place(control->mapTo(window, QPoint(0, 0)), control->size());
        for (QWidget* other : shown) {
            if (other == control || other->isAncestorOf(control) || control->isAncestorOf(other)) {
                continue;
            }
            const QRect otherPlace(other->mapTo(window, QPoint(0, 0)), other->size());
            QVERIFY2(!place.intersects(otherPlace),
                     qPrintable(name + " lies on " + other->objectName()));
        }
    }
    QVERIFY2(textFits(status, status->text()), qPrintable(status->text()));
    QVERIFY(textFits(status, QStringLiteral("第28桌未关注，约20分钟后重选")));
    QVERIFY2(textFits(profit, longest[0]), qPrintable(longest[0]));
    QVERIFY2(textFits(named<QLabel>(window, "Label_连输"), longest[1]), qPrintable(longest[1]));
    auto* mode = named<QPushButton>(window, "按钮_模拟真实");
    QVERIFY(textFits(mode, QStringLiteral("模拟投注")));
    // Clear of the window's edge, not against it.
    QVERIFY(mode->mapTo(window, QPoint(mode->width(), 0)).x() <= window->width() - 6);
    QVERIFY(
        textFits(named<QLabel>(window, "Label_当前桌子号"), QStringLiteral("当前桌：第30桌 AD")));
    for (const char* item : {"工具条.开始", "工具条.停止", "工具条.限额", "工具条.报表"}) {
        auto* button = named<QToolButton>(window, item);
        QVERIFY2(button != nullptr && textFits(button, button->text()), item);
    }
    QVERIFY(renderedContrast(window, status) >= kReadableContrast);
    window->grab().save(QStringLiteral("main-window-right-column.png"));

    client.setDeskWait({});
    QTRY_VERIFY_WITH_TIMEOUT(!status->isVisible(), kWait);
}

namespace {

// The button of the open exit question with that text.
QPushButton* exitAnswer(const QString& text) {
    QWidget* box = visibleMessageBox(QStringLiteral("退出"));
    if (box == nullptr) {
        return nullptr;
    }
    for (QPushButton* button : box->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

}  // namespace

// Closing the window while playing asks first: "取消" plays on; "确定" stops play as "停止" does,
// the window staying with "正在停止…" until the betting session is closed, then it closes. A
// second close while it stops closes at once.
void MainWindowTest::closingWhilePlayingAsksThenStopsBeforeClosing() {
    for (const bool closeAgain : {false, true}) {
        UiProgram program(3);
        program.writePz("phone", kDemoPhone);
        MainSetUp s(program);
        QVERIFY(s.ok);
        program.service().setBehaviour(sim::kClosePath, sim::EndpointBehaviour::normal().delayedBy(
                                                            std::chrono::milliseconds(1500)));
        ui::MainWindow* window = s.window.get();
        QSignalSpy closed(window, &ui::MainWindow::closed);
        auto* stopping = named<QLabel>(window, "停止提示");
        QVERIFY(stopping != nullptr);
        QTest::mouseClick(s.tool("工具条.开始"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(s.playing(), kWait);
        // The toolbar follows the play state at the window's next repaint.
        QTRY_VERIFY_WITH_TIMEOUT(!s.tool("工具条.开始")->isEnabled(), kWait);

        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(exitAnswer(QStringLiteral("取消")) != nullptr, kWait);
        QCOMPARE(visibleMessageBox(QStringLiteral("退出"))
                     ->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))
                     ->text(),
                 QStringLiteral("自动投注进行中，确定退出？"));
        QTest::mouseClick(exitAnswer(QStringLiteral("取消")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(visibleMessageBox(QStringLiteral("退出")) == nullptr, kWait);
        QTest::qWait(100);
        QVERIFY(window->isVisible());
        QCOMPARE(closed.count(), 0);
        QVERIFY2(!s.tool("工具条.开始")->isEnabled(), "play goes on");
        QCOMPARE(program.service().requestCount(sim::kClosePath), std::size_t{0});

        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(exitAnswer(QStringLiteral("确定")) != nullptr, kWait);
        visibleMessageBox(QStringLiteral("退出"))->grab().save(QStringLiteral("exit-question.png"));
        QTest::mouseClick(exitAnswer(QStringLiteral("确定")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(stopping->isVisible(), kWait);
        QCOMPARE(stopping->text(), QStringLiteral("正在停止…"));
        window->grab().save(QStringLiteral("main-window-stopping.png"));
        QVERIFY(window->isVisible());
        QCOMPARE(closed.count(), 0);
        if (closeAgain) {
            window->close();
            QCOMPARE(closed.count(), 1);
            QVERIFY(!window->isVisible());
            continue;
        }
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, kWait);
        QVERIFY(!window->isVisible());
        // The window is gone: nothing is left to take its change notices from.
        QCOMPARE(program.service().requestCount(sim::kClosePath), std::size_t{1});
        QVERIFY(s.client->windowState().play.phase == PlayPhase::Stopped);
        QVERIFY(s.client->windowState().play.cause == PlayCause::Exit);
    }
}

// A stop-loss pz.ini holds as "500元" is no limit: 开始 says which value and plays not at all,
// rather than playing without it; once the value is mended the start plays.
void MainWindowTest::aStartWithAMalformedLimitSaysWhichAndDoesNotPlay() {
    UiProgram program(3);
    program.writePz("phone", kDemoPhone);
    IniFile(program.dir() / "pz.ini").writeSetting("limits", "stopLoss", "500\xd4\xaa");
    MainSetUp s(program);
    QVERIFY(s.ok);
    QTest::mouseClick(s.tool("工具条.开始"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(visibleMessageBox(QStringLiteral("配置文件")) != nullptr, kWait);
    QWidget* box = visibleMessageBox(QStringLiteral("配置文件"));
    QVERIFY(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))
                ->text()
                .startsWith(QStringLiteral("pz.ini [limits] stopLoss=500元 不是有效金额")));
    box->grab().save(QStringLiteral("setting-fault.png"));
    QTRY_VERIFY_WITH_TIMEOUT(s.tool("工具条.开始")->isEnabled(), kWait);
    QCOMPARE(program.service().requestCount(sim::kOpenPath), std::size_t{0});
    box->close();

    IniFile(program.dir() / "pz.ini").writeSetting("limits", "stopLoss", "500");
    QTest::mouseClick(s.tool("工具条.开始"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(s.playing(), kWait);
    QCOMPARE(program.service().requestCount(sim::kOpenPath), std::size_t{1});
}

// Tables whose "Subscr" is no table key keep their places but are not followed: the window names
// them once it is set up, every one of them, in a box that reads whole.
void MainWindowTest::tablesWithAMalformedKeyAreNamedAfterTheSetUp() {
    UiProgram program(30);
    for (int table = 2; table <= 30; table += 2) {
        IniFile(program.dir() / "pz.ini")
            .writeSetting("Table", "Table" + std::to_string(table),
                          R"({"Name":"百家乐)" + std::to_string(table) + R"(","Subscr":"bac-)" +
                              std::to_string(table) + R"("})");
    }
    MainSetUp s(program);
    QVERIFY(s.ok);
    QTRY_VERIFY_WITH_TIMEOUT(visibleMessageBox(QStringLiteral("配置文件")) != nullptr, kWait);
    QWidget* box = visibleMessageBox(QStringLiteral("配置文件"));
    const QString text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
    QVERIFY(text.contains(QStringLiteral("第2桌 百家乐2（bac-2）")));
    QVERIFY(text.contains(QStringLiteral("第30桌 百家乐30（bac-30）")));
    QVERIFY(!text.contains(QStringLiteral("第3桌")));
    box->grab().save(QStringLiteral("tables-left-out.png"));
    QCOMPARE(s.client->windowState().panelCount, 30);
}

namespace {

QScreen* screenAt(const QRect& geometry) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry() == geometry) {
            return screen;
        }
    }
    return nullptr;
}

}  // namespace

void MainWindowTest::panelPagesFollowThePageSize() {
    const int w = ui::TablePanel::kMinimumWidth;
    const int h = ui::TablePanel::kHeight;
    struct Case {
        const char* what;
        int pageWidth, pageHeight;
        int columns, rows;
    };
    const Case cases[] = {
        {"the designed page", 870, 566, 1, 3},
        {"lower than three rows: the designed three, the body scrolls", 870, 300, 1, 3},
        {"a maximised 1920 x 1080 window: two designed panels need 8 px more", 1736, 1036, 1, 5},
        {"a 2560 x 1440 screen", 2376, 1396, 2, 7},
        {"two panels and the gap exactly", 2 * w + 4, 566, 2, 3},
        {"a pixel short of two", 2 * w + 3, 566, 1, 3},
        {"five rows exactly", 870, 30 + 5 * h + 4 * 10, 1, 5},
        {"a pixel short of five", 870, 30 + 5 * h + 4 * 10 - 1, 1, 4},
    };
    for (const Case& c : cases) {
        const ui::PanelPages pages = ui::panelPages(c.pageWidth, c.pageHeight, w, h);
        QVERIFY2(pages.columns == c.columns && pages.rows == c.rows, c.what);
    }
    struct Paging {
        int perPage;
        int pages;
        int pageOf30;
        const char* lastCaption;
    };
    const Paging pagings[] = {
        {3, 10, 9, "28-30桌"}, {10, 3, 2, "21-30桌"}, {4, 8, 7, "29-30桌"}, {29, 2, 1, "30桌"}};
    for (const Paging& p : pagings) {
        QCOMPARE(ui::panelPageCount(30, p.perPage), p.pages);
        QCOMPARE(ui::panelPageOf(30, p.perPage), p.pageOf30);
        QCOMPARE(ui::panelPageOf(1, p.perPage), 0);
        QCOMPARE(ui::panelPageOf(p.perPage + 1, p.perPage), 1);
        QCOMPARE(ui::panelPageCaption(p.pages - 1, p.perPage, 30),
                 QString::fromUtf8(p.lastCaption));
    }
    QCOMPARE(ui::panelPageCaption(0, 6, 30), QStringLiteral("1-6桌"));
}

void MainWindowTest::aMaximisedWindowShowsAsManyPanelsAsFit() {
    if (!PeoplesScreens::inUse()) {
        QSKIP("needs the offscreen platform with a screen of 1920 x 1080");
    }
    UiProgram program(30);
    MainSetUp s(program);
    QVERIFY(s.ok);
    QTRY_COMPARE_WITH_TIMEOUT(s.window->boundPanels(), 30, kWait);
    ui::MainWindow* window = s.window.get();
    auto* tabs = named<QTabWidget>(window, "选择夹2");
    QCOMPARE(tabs->count(), 10);
    tabs->setCurrentIndex(window->pageOf(14));  // "13-15桌"
    QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("13-15桌"));

    window->showMaximized();
    QTRY_COMPARE_WITH_TIMEOUT(tabs->count(), 6, kWait);
    QCOMPARE(window->screen()->geometry(), PeoplesScreens::kLarge);
    // One column of five: two panels of their designed width need a page 8 px wider.
    QCOMPARE(window->arrangement().columns, 1);
    QCOMPARE(window->arrangement().rows, 5);
    const char* captions[] = {"1-5桌", "6-10桌", "11-15桌", "16-20桌", "21-25桌", "26-30桌"};
    for (int page = 0; page < 6; ++page) {
        QCOMPARE(tabs->tabText(page), QString::fromUtf8(captions[page]));
    }
    // The page shown still holds the table that led the page shown before.
    QCOMPARE(tabs->currentIndex(), 2);
    for (int table = 1; table <= 30; ++table) {
        ui::TablePanel* panel = window->panel(table);
        const int page = (table - 1) / 5;
        QCOMPARE(window->pageOf(table), page);
        QCOMPARE(panel->parentWidget(), tabs->widget(page));
        QVERIFY(panel->width() >= ui::TablePanel::kMinimumWidth);
        QVERIFY2(tabs->currentWidget()->rect().contains(panel->geometry()),
                 qPrintable(QString::number(table)));
        QCOMPARE(panel->x(), 0);
        for (int other = table + 1; other <= 30 && (other - 1) / 5 == page; ++other) {
            QVERIFY(!panel->geometry().intersects(window->panel(other)->geometry()));
        }
        // The panel shows its road grid whole, right of its result list.
        tabs->setCurrentIndex(page);  // a page not shown has no size of its own
        QString why;
        QVERIFY2(liesInsideVisibleArea(panel->roadGrid(), &why), qPrintable(why));
        QVERIFY(panel->resultList()->geometry().right() < panel->roadGrid()->x());
    }
    // The right column keeps to the right edge, clear of the pages.
    auto* body = named<QWidget>(window, "主窗口内容");
    QCOMPARE(body->size(), window->size());
    const int shift = body->width() - 1054;
    const std::pair<const char*, QRect> column[] = {
        {"选择夹1", {880, 8, 172, 320}},     {"编辑框_token", {928, 332, 100, 50}},
        {"按钮1", {904, 427, 112, 37}},      {"工具条", {884, 466, 168, 34}},
        {"Label_时间", {882, 563, 170, 20}},  // a row lower: the played table's row above it
    };
    for (const auto& [name, designed] : column) {
        QWidget* control = named<QWidget>(window, name);
        QCOMPARE(control->parentWidget(), body);
        QCOMPARE(control->geometry(), designed.translated(shift, 0));
        QVERIFY2(control->x() > tabs->geometry().right(), name);
    }
    QCOMPARE(tabs->geometry(), QRect(8, 8, 872 + shift, body->height() - 16));

    // Back to the designed size: ten pages of three, as designed.
    window->showNormal();
    QTRY_COMPARE_WITH_TIMEOUT(tabs->count(), 10, kWait);
    QCOMPARE(window->size(), QSize(1054, 610));
    QCOMPARE(tabs->tabText(9), QStringLiteral("28-30桌"));
    QCOMPARE(window->panel(14)->parentWidget(), tabs->widget(4));
    QCOMPARE(window->panel(14)->geometry(), QRect(0, 210, tabs->currentWidget()->width(), 170));
    QCOMPARE(named<QWidget>(window, "按钮1")->geometry(), QRect(904, 427, 112, 37));
}

void MainWindowTest::onASmallWorkAreaTheWindowFitsAndScrolls() {
    QScreen* small = screenAt(PeoplesScreens::kSmall);
    if (!PeoplesScreens::inUse() || small == nullptr) {
        QSKIP("needs the offscreen platform with a work area of 1093 x 582");
    }
    UiProgram program(3);
    ClientOptions options;
    options.programDir = program.dir();
    std::unique_ptr<Client> client = makeClient(options);
    {
        ui::MainWindow window(*client);
        QSignalSpy setUp(&window, &ui::MainWindow::setUpDone);
        window.setScreen(small);
        window.move(small->geometry().topLeft() + QPoint(40, 60));  // as a window manager may
        window.show();
        QVERIFY(setUp.wait(kWait));
        QTRY_VERIFY_WITH_TIMEOUT(small->availableGeometry().contains(window.frameGeometry()),
                                 kWait);
        const QSize frame = window.frameGeometry().size() - window.size();
        // The minimum: the designed size, or the work area where that is smaller.
        QCOMPARE(window.minimumSize(),
                 QSize(1054, std::min(610, PeoplesScreens::kSmall.height() - frame.height())));
        // What does not fit scrolls: the body keeps the designed size, and the run clock at its
        // bottom comes into view.
        auto* scroll = named<QScrollArea>(&window, "主窗口滚动区");
        auto* body = named<QWidget>(&window, "主窗口内容");
        QCOMPARE(body->size(), QSize(1054, 610));
        QTRY_VERIFY_WITH_TIMEOUT(scroll->verticalScrollBar()->isVisible(), kWait);
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        // Wide enough for the scroll bar beside the designed width: nothing scrolls sideways.
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        auto* clock = named<QWidget>(&window, "Label_时间");
        scroll->ensureWidgetVisible(clock, 0, 0);
        const QRect seen(clock->mapTo(scroll->viewport(), QPoint(0, 0)), clock->size());
        QVERIFY(scroll->viewport()->rect().contains(seen));
        // The designed places stay: three panels to a page.
        QCOMPARE(named<QTabWidget>(&window, "选择夹2")->count(), 10);
        // No smaller than the minimum.
        window.resize(400, 300);
        QCOMPARE(window.size(), window.minimumSize());
    }
    client->shutdown();
}

VELMORA_QTEST_MAIN_ON_PEOPLES_SCREENS(MainWindowTest)
// The bet mode: remembered in pz.ini, shown on its button, changeable only while stopped; a
// simulated start opens the session with the principal typed at that moment, brings the simulated
// page forward with the service's simulated figures, and says so in the title.
void MainWindowTest::betModeSwitchIsRememberedAndSimulatedPlayShowsItsPage() {
    UiProgram program(3);
    program.writePz("phone", kDemoPhone);
    IniFile(program.dir() / "pz.ini").writeSetting("play", "simulate", "1");
    MainSetUp s(program);
    QVERIFY(s.ok);
    auto* mode = named<QPushButton>(s.window.get(), "按钮_模拟真实");
    QVERIFY(mode != nullptr);
    QVERIFY(mode->isVisibleTo(s.window.get()));
    QString why;
    QVERIFY2(liesInsideVisibleArea(mode, &why), qPrintable(why));
    QTRY_COMPARE_WITH_TIMEOUT(mode->text(), QStringLiteral("模拟投注"), kWait);
    auto* stats = named<QTabWidget>(s.window.get(), "选择夹1");
    // Simulated play chosen: its page is in front, for its principal to be set.
    QCOMPARE(stats->currentIndex(), 1);

    named<QLineEdit>(s.window.get(), "编辑框模拟本金")->setText(QStringLiteral("2500"));
    QTest::mouseClick(s.tool("工具条.开始"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(s.playing(), kWait);
    // The toolbar follows the play state at the window's next repaint.
    QTRY_VERIFY_WITH_TIMEOUT(!s.tool("工具条.开始")->isEnabled(), kWait);
    QVERIFY(!mode->isEnabled());
    QCOMPARE(stats->currentIndex(), 1);
    QVERIFY2(s.window->windowTitle().contains(QStringLiteral("模拟")),
             qPrintable(s.window->windowTitle()));
    const auto open = program.service().waitForRequest(sim::kOpenPath, 1);
    QVERIFY(open.has_value());
    QCOMPARE(open->queryValue("isSimulate"), std::string("1"));
    QCOMPARE(open->queryValue("accountMoney"), std::string("2500"));
    // The simulated ledger's figures (nothing played yet: zero) fill the simulated labels only.
    QTRY_COMPARE_WITH_TIMEOUT(named<QLabel>(s.window.get(), "Label_模拟累计流水")->text(),
                              QStringLiteral("0"), kWait);
    QCOMPARE(named<QLabel>(s.window.get(), "Label_模拟今日盈亏")->text(), QStringLiteral("0"));
    // The page shows the principal and all six figures, each with room for a long amount.
    for (const char* name : {"编辑框模拟本金", "Label_模拟今日盈亏", "Label_模拟本月盈亏",
                             "Label_模拟累计盈亏", "Label_模拟今日流水", "Label_模拟本月流水",
                             "Label_模拟累计流水", "Label_余额9", "Label_余额15"}) {
        auto* control = named<QWidget>(s.window.get(), name);
        QString why;
        QVERIFY2(control->isVisible() && liesInsideVisibleArea(control, &why),
                 qPrintable(QString::fromUtf8(name) + ": " + why));
    }
    QVERIFY(textFits(named<QLabel>(s.window.get(), "Label_模拟累计流水"),
                     QStringLiteral("1234567.89")));
    QVERIFY(textFits(named<QLabel>(s.window.get(), "Label_余额15"), QStringLiteral("累计流水：")));
    QCOMPARE(named<QLabel>(s.window.get(), "Label_累计流水")->text(), QString());
    const auto totals = program.service().requestsTo(sim::kProfitTotalPath);
    QVERIFY(!totals.empty());
    QCOMPARE(totals[0].queryValue("isSimulate"), std::string("1"));

    QTest::mouseClick(s.tool("工具条.停止"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(mode->isEnabled(), kWait);
    QCOMPARE(stats->currentIndex(), 1);  // still the chosen mode's page
    QVERIFY(!s.window->windowTitle().contains(QStringLiteral("模拟")));
    QTest::mouseClick(mode, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(mode->text(), QStringLiteral("真实投注"), kWait);
    QCOMPARE(stats->currentIndex(), 0);
    QVERIFY(!stats->isTabEnabled(1));
    QTRY_COMPARE_WITH_TIMEOUT(IniFile(program.dir() / "pz.ini").readSetting("play", "simulate"),
                              std::string("0"), kWait);
}

// "限额": an amount that is no amount keeps the dialog open; valid limits go to pz.ini and into
// force, and the session's figures are shown beside the statistics while a limit is set.
void MainWindowTest::theLimitsDialogSavesAndAppliesValidLimitsOnly() {
    UiProgram program(3);
    MainSetUp s(program);
    QVERIFY(s.ok);
    auto* profit = named<QLabel>(s.window.get(), "Label_本次盈亏");
    QVERIFY(!profit->isVisible());  // no limit, nothing new on the window

    auto* action = s.window->findChild<QAction*>(QStringLiteral("工具条.限额"));
    QVERIFY(action != nullptr);
    QCOMPARE(action->text(), QStringLiteral("限额"));
    action->trigger();
    QDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (dialog = s.window->findChild<QDialog*>(QStringLiteral("限额设置"))) != nullptr, kWait);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("限额设置"));
    auto* stopLoss = named<QLineEdit>(dialog, "编辑框_止损");
    auto* maxStake = named<QLineEdit>(dialog, "编辑框_最大注额");
    auto* streak = dialog->findChild<QSpinBox*>(QStringLiteral("编辑框_连输"));
    QVERIFY(streak != nullptr);
    QCOMPARE(stopLoss->text(), QStringLiteral("0"));

    stopLoss->setText(QStringLiteral("-5"));
    dialog->accept();
    QVERIFY(dialog->isVisible());
    QVERIFY(named<QLabel>(dialog, "限额错误_止损")->isVisibleTo(dialog));
    QCOMPARE(s.client->savedPlayLimits(), PlayLimits{});

    stopLoss->setText(QStringLiteral("500"));
    maxStake->setText(QStringLiteral("99.5"));
    streak->setValue(3);
    dialog->accept();
    PlayLimits expected;
    expected.stopLoss = Money::fromUnits(500);
    expected.maxLosingStreak = 3;
    expected.maxStake = Money::fromHundredths(9950);
    QTRY_COMPARE_WITH_TIMEOUT(s.client->savedPlayLimits(), expected, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(profit->isVisible(), kWait);
    QCOMPARE(profit->text(), QStringLiteral("本次盈亏：0"));
    auto* streakLabel = named<QLabel>(s.window.get(), "Label_连输");
    QCOMPARE(streakLabel->text(), QStringLiteral("连输：0"));
    QCOMPARE(streakLabel->toolTip(), QStringLiteral("限额：止损 500  连输 3  最大注额 99.5"));
    QCOMPARE(s.client->windowState().limits, expected);
}

namespace {

// Types the text into the box as an input method commits it (full-width digits, Chinese): the
// box's textEdited follows, as for keys.
void typeCommitted(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(box, &event);
}

// Whether the top strip of the widget (a group box's title) shows the played mark's red.
bool titleShowsRed(QWidget* panel) {
    const QImage strip = panel->grab(QRect(0, 0, panel->width(), 16)).toImage();
    for (int y = 0; y < strip.height(); ++y) {
        for (int x = 0; x < strip.width(); ++x) {
            const QColor c = strip.pixelColor(x, y);
            if (c.red() > 140 && c.green() < 90 && c.blue() < 90) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// The table the service selected while play runs is marked (its title's words and colour), named
// in the right column and its page brought forward, unless the person has just turned to another
// page; a stop clears the mark.
void MainWindowTest::thePlayedTableIsMarkedNamedAndBroughtForward() {
    UiProgram program(30);
    InjectedSetUp s(program);
    QVERIFY(s.ok);
    QTRY_COMPARE_WITH_TIMEOUT(s.window->boundPanels(), 30, kWait);
    auto& client = s.client;
    auto* tabs = named<QTabWidget>(s.window.get(), "选择夹2");
    auto* desk = named<QLabel>(s.window.get(), "Label_当前桌子号");
    QVERIFY(desk->isVisible());
    QCOMPARE(desk->text(), QStringLiteral("当前桌：—"));
    QCOMPARE(tabs->currentIndex(), 0);

    client.setPlay(PlayPhase::Running, 17);
    QTRY_COMPARE_WITH_TIMEOUT(desk->text(), QStringLiteral("当前桌：第17桌 Q"), kWait);
    QCOMPARE(tabs->currentIndex(), s.window->pageOf(17));
    QVERIFY(s.window->pageOf(17) != 0);
    ui::TablePanel* played = s.window->panel(17);
    QVERIFY(played->played());
    QCOMPARE(played->title(), QStringLiteral("Q  ● 投注中"));
    QVERIFY(titleShowsRed(played));
    QVERIFY(!titleShowsRed(s.window->panel(16)));
    QCOMPARE(s.window->panel(16)->title(), QStringLiteral("P"));
    QVERIFY(textFits(desk, QStringLiteral("当前桌：第30桌 AD")));

    // The person turns to the first page: a selection just after leaves them there.
    s.window->setPageHold(std::chrono::hours(1));
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(0).center());
    QCOMPARE(tabs->currentIndex(), 0);
    client.setPlay(PlayPhase::Running, 25);
    QTRY_COMPARE_WITH_TIMEOUT(desk->text(), QStringLiteral("当前桌：第25桌 Y"), kWait);
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(s.window->panel(25)->played());
    QVERIFY(!played->played());
    QCOMPARE(played->title(), QStringLiteral("Q"));

    // Once the person's turn is old enough, the next selection comes forward again.
    s.window->setPageHold(std::chrono::milliseconds(0));
    client.setPlay(PlayPhase::Running, 4);
    QTRY_COMPARE_WITH_TIMEOUT(tabs->currentIndex(), s.window->pageOf(4), kWait);

    client.setPlay(PlayPhase::Stopped, 0);
    QTRY_COMPARE_WITH_TIMEOUT(desk->text(), QStringLiteral("当前桌：—"), kWait);
    QVERIFY(!s.window->panel(4)->played());
    QCOMPARE(s.window->panel(4)->title(), QStringLiteral("D"));
}

// "开始" before "登录平台" connects the feed on the chosen channel and says so; nothing is asked
// of the service and the clock stands until the hall has logged in. After "停止" the feed is
// closed, and the tables say so instead of showing their last second.
void MainWindowTest::startWithoutAFeedConnectsItFirstAndStopSaysTheFeedIsClosed() {
    UiProgram program(3);
    program.writePz("phone", kDemoPhone);
    ManualClock clock;
    MainSetUp s(program, &clock);
    QVERIFY(s.ok);
    auto* status = named<QLabel>(s.window.get(), "连接提示");
    auto* runTime = named<QLabel>(s.window.get(), "Label_时间");

    // The casino answers no upgrade: the start waits on the feed and says so.
    program.casino().stallUpgrades(true);
    QTest::mouseClick(s.tool("工具条.开始"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(status->isVisible(), kWait);
    QCOMPARE(status->text(), QStringLiteral("正在连接平台…"));
    QVERIFY(textFits(status, status->text()));
    QTRY_VERIFY_WITH_TIMEOUT(program.casino().openConnections() >= 1, kWait);
    clock.advance(std::chrono::milliseconds(3000));
    QTest::qWait(200);
    QCOMPARE(program.service().requestCount(sim::kOpenPath), std::size_t{0});
    QCOMPARE(runTime->text(), QString());
    QCOMPARE(s.shown().play.phase, PlayPhase::Starting);

    // "停止" meanwhile ends the wait: nothing runs, nothing was opened.
    QTest::mouseClick(s.tool("工具条.停止"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(s.shown().play.idle(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!status->isVisible(), kWait);
    QCOMPARE(program.service().requestCount(sim::kOpenPath), std::size_t{0});

    // A casino that answers: the start connects, and play runs once the hall has logged in.
    program.casino().stallUpgrades(false);
    QTRY_VERIFY_WITH_TIMEOUT(s.tool("工具条.开始")->isEnabled(), kWait);
    QTest::mouseClick(s.tool("工具条.开始"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(s.playing(), kWait);
    QCOMPARE(program.service().requestCount(sim::kOpenPath), std::size_t{1});
    QTRY_VERIFY_WITH_TIMEOUT(!status->isVisible(), kWait);
    QVERIFY(!s.shown().user.empty());  // the hall's user, before the service
    ui::TablePanel* panel = s.window->panel(1);
    QTRY_VERIFY_WITH_TIMEOUT(panel->findChild<QLabel*>(QStringLiteral("标签_期号T1"))->text() !=
                                 QStringLiteral("局号：—"),
                             kWait);

    QTest::mouseClick(s.tool("工具条.停止"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(s.shown().play.idle(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(panel->title().contains(QStringLiteral("实时数据已断开")), kWait);
    QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("标签_时间T1"))->text(),
             QStringLiteral("时间：—"));
    QVERIFY(textFits(panel, panel->title()));

    // The next start connects again, and the tables are live once more.
    QTRY_VERIFY_WITH_TIMEOUT(s.tool("工具条.开始")->isEnabled(), kWait);
    QTest::mouseClick(s.tool("工具条.开始"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(s.playing(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!panel->title().contains(QStringLiteral("实时数据已断开")), kWait);
}

// A feed that cannot be reached fails the start with a message; the service is not asked and the
// feed is not left dialling.
void MainWindowTest::startWhenTheFeedCannotConnectSaysSoAndDoesNotPlay() {
    UiProgram program(3);
    program.writePz("phone", kDemoPhone);
    program.casino().refuseConnections(true);
    MainSetUp s(program);
    QVERIFY(s.ok);
    QTest::mouseClick(s.tool("工具条.开始"), Qt::LeftButton);
    QWidget* box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = visibleMessageBox(QStringLiteral("提示"))) != nullptr, kWait);
    auto* message = qobject_cast<QMessageBox*>(box);
    QVERIFY(message != nullptr);
    QVERIFY2(message->text().contains(QStringLiteral("无法连接平台")), qPrintable(message->text()));
    QTRY_VERIFY_WITH_TIMEOUT(s.shown().play.idle(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(s.tool("工具条.开始")->isEnabled(), kWait);
    QVERIFY(!named<QLabel>(s.window.get(), "连接提示")->isVisible());
    QCOMPARE(program.service().requestCount(sim::kOpenPath), std::size_t{0});
    QCOMPARE(named<QLabel>(s.window.get(), "Label_时间")->text(), QString());
    message->close();
}

// Each amount that is no limit is marked and says why beside its own box, all at once; a value
// above the largest says the largest; full-width digits are read as digits. The dialog says when
// the limits act.
void MainWindowTest::theLimitsDialogSaysBesideEachBoxWhatIsWrong() {
    const struct {
        const char* name;
        QString stopLoss, takeProfit, maxStake;
        const char* stopLossProblem;  // empty: none
        const char* takeProfitProblem;
        const char* maxStakeProblem;
    } cases[] = {
        {"a sign and a word", QStringLiteral("-5"), QStringLiteral("500元"), QStringLiteral("0"),
         "须是不小于 0 的金额", "须是不小于 0 的金额", ""},
        {"above the largest, and beyond what an amount holds", QStringLiteral("1000000000.01"),
         QStringLiteral("0"), QStringLiteral("99999999999999999999"), "太大，最大 1000000000", "",
         "太大，最大 1000000000"},
        {"full-width digits and point", QStringLiteral("５００．５"), QStringLiteral("１０００"),
         QStringLiteral("1000000000"), "", "", ""},
    };
    for (const auto& c : cases) {
        ui::LimitsDialog dialog(PlayLimits{});
        dialog.show();
        auto* stopLoss = named<QLineEdit>(&dialog, "编辑框_止损");
        auto* takeProfit = named<QLineEdit>(&dialog, "编辑框_止盈");
        auto* maxStake = named<QLineEdit>(&dialog, "编辑框_最大注额");
        stopLoss->setText(c.stopLoss);
        takeProfit->setText(c.takeProfit);
        maxStake->setText(c.maxStake);
        dialog.accept();
        const struct {
            QLineEdit* box;
            const char* problemName;
            const char* expected;
        } boxes[] = {{stopLoss, "限额错误_止损", c.stopLossProblem},
                     {takeProfit, "限额错误_止盈", c.takeProfitProblem},
                     {maxStake, "限额错误_最大注额", c.maxStakeProblem}};
        bool anyWrong = false;
        for (const auto& b : boxes) {
            auto* problem = named<QLabel>(&dialog, b.problemName);
            const bool wrong = *b.expected != '\0';
            anyWrong = anyWrong || wrong;
            QVERIFY2(problem->isVisible() == wrong, c.name);
            QCOMPARE(b.box->property("problem").toBool(), wrong);
            if (wrong) {
                QVERIFY2(problem->text().contains(QString::fromUtf8(b.expected)),
                         qPrintable(problem->text()));
                QVERIFY(textFits(problem, problem->text()));
                // Beside its box: in the same row, to its right.
                const QRect boxPlace(b.box->mapTo(&dialog, QPoint(0, 0)), b.box->size());
                const QRect problemPlace(problem->mapTo(&dialog, QPoint(0, 0)), problem->size());
                QVERIFY(problemPlace.left() >= boxPlace.right());
                QVERIFY(problemPlace.top() < boxPlace.bottom() &&
                        problemPlace.bottom() > boxPlace.top());
            }
        }
        QCOMPARE(dialog.isVisible(), anyWrong);
        if (!anyWrong) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.limits().stopLoss, Money::fromHundredths(50050));
            QCOMPARE(dialog.limits().takeProfit, Money::fromUnits(1000));
            QCOMPARE(dialog.limits().maxStake, Money::fromUnits(1000000000));
        }
        const QString how = named<QLabel>(&dialog, "限额说明")->text();
        QVERIFY(how.contains(QStringLiteral("每注结算时检查")));
        QVERIFY(how.contains(QStringLiteral("最多可能多输")));
        QVERIFY(how.contains(QStringLiteral("最大注额")) && how.contains(QStringLiteral("停止")));
    }
}

// 模拟本金 is set on its captioned page while play is stopped, once simulated play is chosen; a
// principal that is no amount is told beside it and stops the start, a mended one plays from it.
void MainWindowTest::thePrincipalIsSetWhileStoppedAndCheckedLikeTheLimits() {
    UiProgram program(3);
    program.writePz("phone", kDemoPhone);
    MainSetUp s(program);
    QVERIFY(s.ok);
    auto* stats = named<QTabWidget>(s.window.get(), "选择夹1");
    auto* principal = named<QLineEdit>(s.window.get(), "编辑框模拟本金");
    auto* problem = named<QLabel>(s.window.get(), "模拟本金错误");
    auto* mode = named<QPushButton>(s.window.get(), "按钮_模拟真实");
    QCOMPARE(stats->tabText(1), QStringLiteral("模拟"));
    QVERIFY(!stats->isTabEnabled(1));

    QTest::mouseClick(mode, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(mode->text(), QStringLiteral("模拟投注"), kWait);
    QVERIFY(stats->isTabEnabled(1));
    QCOMPARE(stats->currentIndex(), 1);  // brought forward to be set
    QVERIFY(principal->isVisible() && principal->isEnabled());
    // The person may look at the real page and come back.
    QTest::mouseClick(stats->tabBar(), Qt::LeftButton, {}, stats->tabBar()->tabRect(0).center());
    QCOMPARE(stats->currentIndex(), 0);
    QTest::mouseClick(stats->tabBar(), Qt::LeftButton, {}, stats->tabBar()->tabRect(1).center());
    QCOMPARE(stats->currentIndex(), 1);

    const struct {
        QString text;
        const char* problem;
    } wrong[] = {{QStringLiteral("0"), "须大于 0"},
                 {QStringLiteral("1万"), "须是正数"},
                 {QStringLiteral("2000000000"), "太大，最大 1000000000"}};
    for (const auto& w : wrong) {
        typeCommitted(principal, w.text);
        QTest::mouseClick(s.tool("工具条.开始"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(problem->isVisible(), kWait);
        QVERIFY2(problem->text().contains(QString::fromUtf8(w.problem)),
                 qPrintable(problem->text()));
        QVERIFY(textFits(problem, problem->text()));
        QVERIFY(principal->property("problem").toBool());
        QCOMPARE(s.shown().play.phase, PlayPhase::Idle);
    }
    QCOMPARE(program.service().requestCount(sim::kOpenPath), std::size_t{0});

    // Full-width digits, as an input method types them: mended at once, and the start plays.
    typeCommitted(principal, QStringLiteral("２０００"));
    QVERIFY(!problem->isVisible());
    QVERIFY(!principal->property("problem").toBool());
    QTest::mouseClick(s.tool("工具条.开始"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(s.playing(), kWait);
    QCOMPARE(s.shown().play.simulated, true);
    QVERIFY(!principal->isEnabled());  // not while play runs
    QTest::mouseClick(s.tool("工具条.停止"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(s.shown().play.idle(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(principal->isEnabled(), kWait);
}

#include "main_window_test.moc"
