#pragma once

#include "model/account.h"
#include "model/bet_log_trouble.h"
#include "model/bet_mode.h"
#include "model/feed_choice.h"
#include "model/pending_bet.h"
#include "model/play_limits.h"
#include "model/play_state.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// What the title ("窗口") shows before the marquee.
inline constexpr const char* kWindowTitlePrefix = "  Velmora    ";
// Follows the prefix while simulated play runs, so that nobody takes it for real play.
inline constexpr const char* kSimulatedTitleMark = "【模拟投注】 ";
inline constexpr const char* kRealModeText = "真实投注";
inline constexpr const char* kSimulatedModeText = "模拟投注";
inline constexpr const char* kConnectingFeedText = "正在连接平台…";

// The main window as the front-end shows it, read under the window's one lock: the typed state,
// and the texts and flags of its controls made from it.
struct WindowState {
    std::string title;    // "窗口" with the marquee
    std::string balance;  // "Label_余额"
    std::string user;     // "编辑框用户名" (hidden)
    std::string phone;    // "编辑框手机号" (hidden)
    std::string token;    // "编辑框_token"
    int channel = 2;      // "单选框1" / "单选框2": 1 or 2, 0 when neither or both
    std::string desk;     // "Label_当前桌子号" (hidden)
    // Why play waits on the selected table: a short status and the whole reason; empty when it
    // does not. No control of the designed window: a line of the front-end's own.
    std::string deskWaitStatus;
    std::string deskWaitReason;
    // "正在连接平台…" while "开始" waits for the feed it connects; empty otherwise. A line of the
    // front-end's own, like the wait above.
    std::string startStatus;
    std::string todayProfit;        // "Label_今日盈亏"
    std::string monthProfit;        // "Label_本月盈亏"
    std::string totalProfit;        // "Label_累计盈亏"
    std::string todayTurnover;      // "Label_今日流水"
    std::string monthTurnover;      // "Label_本月流水"
    std::string totalTurnover;      // "Label_累计流水"
    std::string maxProfit;          // "Label_最大盈利" (hidden)
    std::string runTime;            // "Label_时间"
    bool feedButtonEnabled = true;  // "按钮1" ("登录平台")
    bool startEnabled = true;       // "工具条.开始"
    bool closeEnabled = true;       // "工具条.收盘"
    bool closeVisible = false;      // "工具条.收盘"
    bool stopEnabled = true;        // "工具条.停止"
    Account account;
    FeedChoice feedChoice;
    PlayState play;
    PendingBet pendingBet;

    // The bet mode and simulated play.
    BetMode betMode;
    std::string betModeText;           // "按钮_模拟真实": the mode chosen for the next start
    bool betModeEnabled = true;        // "按钮_模拟真实": changeable while play is stopped
    bool simulatedPageShown = false;   // the page " " is brought forward while simulated play runs
    std::string simulatedBalance;      // the simulated session's balance, empty in real play
    std::string simulatedTodayProfit;  // "Label_模拟今日盈亏"
    std::string simulatedMonthProfit;  // "Label_模拟本月盈亏"
    std::string simulatedTotalProfit;  // "Label_模拟累计盈亏"
    std::string simulatedTodayTurnover;  // "Label_模拟今日流水"
    std::string simulatedMonthTurnover;  // "Label_模拟本月流水"
    std::string simulatedTotalTurnover;  // "Label_模拟累计流水"

    // Why the bet log cannot be written and what waits for it, while that lasts. No control of the
    // designed window: each front-end words it in a line of its own.
    std::optional<BetLogTrouble> betLogTrouble;
    // The client's own figures of this session, beside the service's: "本次盈亏", "连输", and the
    // play limits in force ("止损 500  止盈 800", "无" when none).
    std::string sessionProfit;
    std::string losingStreak;
    std::string limitsInForce;
    PlayLimits limits;
    SessionTally tally;
    int panelCount = 0;
    unsigned changed = 0;  // window_part bits changed since the previous snapshot
};

}  // namespace velmora
