#pragma once

#include "cli/line_fit.h"
#include "client/client.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// The core's events in words, one line each: what plain mode prints after a time stamp and what
// the live view lists as its latest events. Texts from outside are made printable.
namespace velmora::cli {

// Nothing for an event not worth a line (a connection attempt begins: its outcome follows).
std::optional<std::string> eventLine(const FeedEvent& event);
std::string eventLine(const DeskSelectedEvent& event);
std::string eventLine(const DeskWaitEvent& event);
std::string eventLine(const BetPlacedEvent& event);
std::string eventLine(const BetSettledEvent& event);
// The same as pieces that give way on a narrow line: the table's name first, never the side, the
// stake, the outcome or the profit.
Pieces eventPieces(const BetPlacedEvent& event);
Pieces eventPieces(const BetSettledEvent& event);
std::string eventLine(const RoundReportedEvent& event);
std::string eventLine(const StatisticsEvent& event);
// The same with a short form for a narrow line.
Pieces eventPieces(const StatisticsEvent& event);
// Nothing for a step that is not worth a line (a start under way, a start that came to nothing:
// its completion says why).
std::optional<std::string> eventLine(const PlayEvent& event);
// Why play stopped, in words ("automatic play was ended by the service: 停止投注"). A stop by
// --rounds or --minutes says which when the event's reason carries ruleReachedText.
std::string stopCauseText(const PlayEvent& event);
// A session rule reached, as the stop it causes is told: "3 bets won or lost", "10 minutes have
// passed" (minutes: the --minutes given).
std::string ruleReachedText(const SessionRuleEvent& event, int minutes);
// The bets a stop or the program's end left unsettled ("1 bet left unsettled: table 4 round
// 700001 庄 100"); empty when none.
std::string leftOpenLine(const std::vector<PendingBet>& bets);
// A pz.ini value that stops automatic play: "pz.ini [limits] stopLoss=500元 is not an amount of
// 0 or more ...".
std::string settingFaultText(const SettingFault& fault);
// Configured tables that are not followed for their feed key.
std::string leftOutTablesText(const std::vector<LeftOutTable>& tables);
// The same for the bets in flight that the casino took or has not answered yet.
std::string leftOpenLine(const PlayState& play);
// Why the bet log cannot be written and what waits ("Log/中挂.txt cannot be written (the disk is
// full); 3 lines wait in memory, at most 5000").
std::string betLogTroubleText(const BetLogTrouble& trouble);
// A change of the bet log's state: it fails, its memory's bound is reached, it mends.
std::string eventLine(const BetLogEvent& event);
// Nothing for a message without text.
std::optional<std::string> eventLine(const UserMessage& message);
// What the bet history tells ("bet history: ... cannot be written (locked by another program)
// ...", "the last run left 2 bets unsettled: table 4 round 700001 庄 100 (taken) ...").
std::string eventLine(const HistoryEvent& event);
// Whether the person should see it on standard error as well: a record at stake.
bool isWarning(const HistoryEvent& event);

// A wait in words: "250 ms" below a second, else whole seconds rounded up ("4 s").
std::string waitText(std::chrono::milliseconds wait);

// "2024-05-01 13:04:05", local time.
std::string timeStamp(std::chrono::system_clock::time_point when);

}  // namespace velmora::cli
