#pragma once

#include "model/account.h"
#include "model/bet_log_trouble.h"
#include "model/bet_mode.h"
#include "model/desk_wait.h"
#include "model/feed_choice.h"
#include "model/play_limits.h"
#include "model/play_state.h"
#include "model/statistics.h"
#include "model/view_change.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The main window's domain as values: what the core reads and writes, and what the window's
// texts are made from.
struct MainValues {
    Account account;
    FeedChoice feedChoice;
    // The play state as the play state machine last published it, for the window's texts; the
    // machine alone decides on play.
    PlayState play;
    Statistics statistics;
    std::optional<int> runSeconds;  // the run time last shown; none before the first tick
    std::string titleTail;          // what follows the title's prefix: marquee padding and notice
    // Why the bet log cannot be written and what waits for it, while that lasts.
    std::optional<BetLogTrouble> betLogTrouble;
    BetMode betMode;  // chosen for the next start
    // The simulated session's balance, from 模拟本金 at its start; none in real play.
    std::optional<Money> simulatedBalance;
    Statistics simulatedStatistics;  // the service's figures for simulated play
    PlayLimits limits;               // the play limits in force
    SessionTally tally;              // the session's own settled bets, counted against them
    DeskWait deskWait;               // why play waits on the selected table, while it does
    bool connectingFeed = false;     // "开始" connects the feed before it asks the service
    friend bool operator==(const MainValues&, const MainValues&) = default;
};

// The main window's domain, written by the core from any thread. Each change that alters a
// value raises the change notice of the window part that shows it.
class MainState {
public:
    explicit MainState(std::shared_ptr<ChangeTracker> tracker);

    MainValues values() const;
    Account account() const;
    FeedChoice feedChoice() const;
    PlayState play() const;
    std::string titleTail() const;
    std::optional<BetLogTrouble> betLogTrouble() const;
    BetMode betMode() const;
    // The account as the betting service is told it: in simulated play the balance is the
    // session's simulated one.
    Account serviceAccount() const;

    void setUserId(std::string userId);
    void setPhone(std::string phone);
    // False, and the last balance kept, when the text is no amount.
    bool setBalance(std::string sent);
    void setToken(std::string token);
    void chooseChannel(int channel);
    // A start is granted in the chosen bet mode: simulated play starts its balance from 模拟本金.
    void startSessionBalance();
    // Takes effect at the next start.
    void setBetMode(BetMode mode);
    // A settled simulated bet's profit (negative for a loss).
    void moveSimulatedBalance(Money profit);
    // The play state machine's latest state; from the machine only, in the order of its changes.
    void setPlay(PlayState play);
    // Why play waits on the selected table; a default DeskWait when it no longer does.
    void setDeskWait(DeskWait wait);
    // A start waits for the feed it connects (true), or no longer does (false).
    void setConnectingFeed(bool connecting);
    // The six figures of one statistics refresh, as sent.
    void setStatistics(std::string todayProfit, std::string monthProfit, std::string totalProfit,
                       std::string todayTurnover, std::string monthTurnover,
                       std::string totalTurnover);
    // The same for simulated play's figures.
    void setSimulatedStatistics(std::string todayProfit, std::string monthProfit,
                                std::string totalProfit, std::string todayTurnover,
                                std::string monthTurnover, std::string totalTurnover);
    // Keeps today's profit as the maximum when its leading integer is higher than the maximum's;
    // gives the maximum's text after the comparison.
    std::string raiseMaxProfit(std::string_view todayProfit);
    void setRunSeconds(int seconds);
    void setTitleTail(std::string tail);
    void setBetLogTrouble(std::optional<BetLogTrouble> trouble);
    void setLimitFigures(PlayLimits limits, SessionTally tally);

private:
    template <typename Change>
    void change(unsigned part, Change&& apply);

    std::shared_ptr<ChangeTracker> tracker_;
    mutable std::mutex mutex_;
    MainValues values_;
};

}  // namespace velmora
