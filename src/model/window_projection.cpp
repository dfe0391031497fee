/*
 * Turns the domain values into the texts and flags the window shows. The projection assigns the
 * fields one by one, so a state that was used before keeps what is not assigned here, such as
 * panelCount and changed. Play that is both running and simulated switches the title mark, the
 * simulated balance and the simulated page together.
 */
#include "model/window_projection.h"

#include <string>

namespace velmora {

std::string runTimeText(int hours, int minutes, int seconds) {
    return " 挂机时间：" + std::to_string(hours) + "小时" + std::to_string(minutes) + "分钟" +
           std::to_string(seconds) + "秒";
}

void projectWindow(const MainValues& values, WindowState& state) {
    const bool simulating = values.play.running() && values.play.simulated;
    state.title = std::string(kWindowTitlePrefix) + (simulating ? kSimulatedTitleMark : "") +
                  values.titleTail;
    // With no sent bet, state.pendingBet keeps the value it had.
    if (const PendingBet* bet = values.play.sentBet()) {
        state.pendingBet = *bet;
    }
    state.betLogTrouble = values.betLogTrouble;
    state.balance = values.account.balanceText;
    state.user = values.account.userId;
    state.phone = values.account.phone;
    state.token = values.feedChoice.token;
    state.channel = values.feedChoice.channel;
    // Desk 0 stands for none and gives empty text, not "0".
    state.desk = values.play.lastDesk == 0 ? std::string() : std::to_string(values.play.lastDesk);
    state.deskWaitStatus = deskWaitStatus(values.deskWait);
    state.deskWaitReason = deskWaitLine(values.deskWait);
    state.startStatus = values.connectingFeed ? kConnectingFeedText : "";
    const Statistics& s = values.statistics;
    state.todayProfit = s.todayProfit.text;
    state.monthProfit = s.monthProfit.text;
    state.totalProfit = s.totalProfit.text;
    state.todayTurnover = s.todayTurnover.text;
    state.monthTurnover = s.monthTurnover.text;
    state.totalTurnover = s.totalTurnover.text;
    state.maxProfit = s.maxProfit.text;
    const Statistics& simulated = values.simulatedStatistics;
    state.simulatedTodayProfit = simulated.todayProfit.text;
    state.simulatedMonthProfit = simulated.monthProfit.text;
    state.simulatedTotalProfit = simulated.totalProfit.text;
    state.simulatedTodayTurnover = simulated.todayTurnover.text;
    state.simulatedMonthTurnover = simulated.monthTurnover.text;
    state.simulatedTotalTurnover = simulated.totalTurnover.text;
    state.simulatedBalance =
        simulating && values.simulatedBalance ? values.simulatedBalance->text() : std::string();
    state.betMode = values.betMode;
    // Follows the chosen mode, whereas the title mark follows the play that is running; the two
    // come from different fields.
    state.betModeText = values.betMode.simulated ? kSimulatedModeText : kRealModeText;
    state.betModeEnabled = values.play.idle();
    state.simulatedPageShown = simulating;
    state.limits = values.limits;
    state.tally = values.tally;
    state.sessionProfit = values.tally.profit.text();
    state.losingStreak = std::to_string(values.tally.losingStreak);
    state.limitsInForce = limitsText(values.limits);
    // Cleared first, so that without runSeconds no old time stays.
    state.runTime.clear();
    if (values.runSeconds) {
        // Example: 3909 seconds give 3909 / 3600 = 1, 65 % 60 = 5 and 3909 % 60 = 9, shown as "
        // 挂机时间：1小时5分钟9秒". The hours are not wrapped at a day, so 90000 seconds show 25 hours.
        const int seconds = *values.runSeconds;
        state.runTime = runTimeText(seconds / 3600, seconds / 60 % 60, seconds % 60);
    }
    // The start waits until a stop has closed the session; the others stay as designed.
    state.feedButtonEnabled = true;
    state.startEnabled = values.play.idle();
    state.closeEnabled = true;
    state.closeVisible = false;
    state.stopEnabled = true;
    state.account = values.account;
    state.feedChoice = values.feedChoice;
    state.play = values.play;
}

}  // namespace velmora
