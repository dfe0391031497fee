#pragma once

#include "client/client.h"
#include "ui/common/completion_relay.h"
#include "ui/common/message_presenter.h"
#include "ui/main_window/panel_pages.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <bitset>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTabWidget;
class QToolBar;

namespace velmora::ui {

class ReportWindow;
class TablePanel;

// The working window: 30 table panels on tab pages, the statistics, the token box, the feed
// channel and connect button, the toolbar that starts and stops automatic play, and the run clock.
// It opens at its designed size (or the screen's work area, when smaller, the rest scrolling) and
// grows: a page then holds as many panels as fit, and the right column keeps to the right edge.
// Change notices from the core mark a part dirty; a repaint timer reads the dirty parts' snapshots
// at most kRepaintMs apart, so however fast the tables stream, each panel costs at most ~30
// repaints a second and the GUI thread never waits on the core.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 1054;
    static constexpr int kHeight = 610;
    static constexpr int kPanels = 30;
    static constexpr int kRepaintMs = 33;

    explicit MainWindow(Client& client, QWidget* parent = nullptr);
    ~MainWindow() override;

    TablePanel* panel(int table) const;  // 1..30
    // The panel tab page (0-based) that holds the table (1..30) at the window's size now.
    int pageOf(int table) const;
    PanelPages arrangement() const { return pages_; }
    // The window's state as last shown. Reading the client's windowState() elsewhere would take
    // the change notices this window still has to act on.
    const WindowState& shownState() const { return shown_; }
    int boundPanels() const { return boundPanels_; }
    int repaints() const { return repaints_; }
    ReportWindow* reportWindow() const;  // the open report window, if any
    // How long a page the person turned to stays in front when the service selects a table on
    // another page.
    void setPageHold(std::chrono::milliseconds hold) { pageHold_ = hold; }

Q_SIGNALS:
    void setUpDone(bool ok, int tables);
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildPanels();
    void adoptIntoBody();
    void fitToScreen();
    void layoutBody();
    void layoutPanels();
    void buildStatistics();
    void buildCommands();
    void repaintDirty();
    void applyWindow(const WindowState& state, bool everything);
    // The played table: its panel marked, its number and name shown, its page brought forward.
    void showPlayedTable(const PlayState& play);
    void showStatusLine();
    // Checks 模拟本金 and says beside it why it is no principal; the principal when it is one.
    std::optional<Money> checkPrincipal();
    void readEverything();
    void setValue(const char* name, const std::string& text);
    std::optional<Money> principal() const;
    void toggleBetMode();
    void start();
    void openLimits();
    void openReport();
    void showLimitReached(const SessionRuleEvent& event);
    void confirmExit();
    // The bets in flight that the casino took or has not answered ("1 注未结算：第4桌 …").
    static std::string leftOpenText(const PlayState& play);

    Client& client_;
    QScrollArea* scroll_ = nullptr;
    QWidget* body_ = nullptr;  // every control; the window's size, never below the designed one
    QTabWidget* panelTabs_ = nullptr;
    PanelPages pages_;     // as the panels are laid out now
    int columnShift_ = 0;  // how far the right column stands right of its designed place
    std::array<TablePanel*, kPanels + 1> panels_{};
    std::map<std::string, QLabel*> values_;
    QLineEdit* token_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* phone_ = nullptr;
    QRadioButton* channel1_ = nullptr;
    QRadioButton* channel2_ = nullptr;
    QPushButton* feedButton_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QAction* start_ = nullptr;
    QAction* close_ = nullptr;
    QAction* closeSeparator_ = nullptr;
    QAction* stop_ = nullptr;
    QAction* limits_ = nullptr;  // "限额": the play limits' dialog, while play is stopped
    QAction* report_ = nullptr;  // "报表": the bet history's report, at any time
    QPointer<ReportWindow> reportWindow_;  // one at a time; gone when closed
    QLabel* sessionProfit_ = nullptr;      // "本次盈亏", while a limit is in force
    QLabel* losingStreak_ = nullptr;       // "连输" and the limits in force
    QLabel* betLogWarning_ = nullptr;
    QLabel* deskWait_ = nullptr;
    QLabel* stopping_ = nullptr;    // "正在停止…" while a stop runs
    QLabel* connecting_ = nullptr;  // "正在连接平台…" while a start connects the feed
    QLabel* desk_ = nullptr;        // "Label_当前桌子号": the played table's number and name
    QLabel* runTime_ = nullptr;
    QTabWidget* statisticsTabs_ = nullptr;
    QPushButton* betMode_ = nullptr;
    QLineEdit* principal_ = nullptr;
    QLabel* principalProblem_ = nullptr;  // why 模拟本金 is no principal, beside it
    bool simulatedChosen_ = false;        // the mode the core last showed
    bool simulatedPageShown_ = false;     // the core last said simulated play runs
    int playedTable_ = 0;                 // the panel marked as played, 0 none
    int selectedDesk_ = 0;                // the table the service selected last, as seen here
    QElapsedTimer pageTurned_;            // since the person last turned a page of the tables
    std::chrono::milliseconds pageHold_{10000};
    std::vector<QWidget*> onTabControl_;  // placed relative to the tab control, not the page
    bool laidOut_ = false;
    QTimer repaintTimer_;
    std::bitset<kPanels + 1> dirty_;  // 0: the window, n: table n's panel
    bool tokenTyped_ = false;
    // A close while playing: asked, then play stopped, then the window closes; a second close
    // while stopping ends at once.
    enum class Closing { No, Stopping, Stopped, Closed };
    Closing closing_ = Closing::No;
    QPointer<QWidget> exitQuestion_;
    MessagePresenter presenter_;  // the exit question
    int boundPanels_ = 0;
    int repaints_ = 0;
    SubscriptionPtr viewChanged_;
    WindowState shown_;
    SubscriptionPtr sessionRule_;
    CompletionRelay completions_{this};
};

}  // namespace velmora::ui
