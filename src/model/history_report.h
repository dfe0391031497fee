#pragma once

#include "model/events.h"
#include "model/money.h"
#include "model/play_limits.h"
#include "model/side.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the bet history answers: the question (ReportQuery) and the report made from the stored
// bets and sessions. Plain values for both front-ends; times are milliseconds since 1970 (UTC),
// days are local calendar days.
namespace velmora {

// A local calendar day.
struct LocalDay {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    // "2026-12-14"
    std::string text() const;
    // "YYYY-MM-DD" with a real date; nothing for anything else.
    static std::optional<LocalDay> parse(std::string_view text);
    // The local day of an instant (ms since 1970).
    static LocalDay of(std::int64_t timeMs);
    friend bool operator==(const LocalDay&, const LocalDay&) = default;
};

struct ReportQuery {
    enum class Range {
        Today,      // the local day of the query
        ThisMonth,  // the local month of the query
        All,
        Since,    // from `since` on, that day included
        Session,  // the bets of one session (`session`)
    };
    Range range = Range::All;
    LocalDay since;            // Since
    std::int64_t session = 0;  // Session: the number the session list shows
    bool simulated = false;    // the simulated bets, or else the real ones
};

// Where a bet stands in the history, as its row's status word. A settled bet is stored as its
// outcome (won, lost, tie, unknown), as every version has stored it; BetState groups the words.
enum class BetStatus {
    Open,  // sent, the casino's answer awaited (a simulated one is held: Taken)
    Won,
    Lost,
    Tie,         // a tie returned the stake
    Unknown,     // the round ended unseen
    Refused,     // the casino said no: nothing was staked
    Taken,       // the casino took it (or it is held, simulated); not settled yet
    Unanswered,  // no answer to the bet itself by its round's end: not settled
    Abandoned,   // the program ended without knowing its outcome (the last state kept beside it)
};
// "open", "won", "lost", "tie", "unknown", "refused", "taken", "unanswered", "abandoned": the
// stored and exported word.
std::string_view betStatusWord(BetStatus status);
std::optional<BetStatus> betStatusFromWord(std::string_view word);
// A settlement's outcome as the history keeps it.
BetStatus betStatusOf(BetSettledEvent::Outcome outcome);

// The states a bet goes through: open, then taken or refused (or unanswered), then settled; or
// abandoned by a program that ended without knowing.
enum class BetState { Open, Taken, Settled, Refused, Unanswered, Abandoned };
BetState betState(BetStatus status);

// One stored bet.
struct BetRecord {
    std::int64_t id = 0;
    std::int64_t session = 0;   // 0: placed outside a stored session
    std::int64_t placedMs = 0;  // when the casino took it (or it was held)
    std::optional<std::int64_t> settledMs;
    int table = 0;
    std::string tableName;
    std::string roundNumber;  // the shoe's round number as the table shows it; may be empty
    std::string roundSerial;
    Side side = Side::Banker;
    Money amount;
    std::optional<Side> result;  // the round's side, when seen
    BetStatus status = BetStatus::Open;
    Money profit;                  // won: positive, lost: negative, otherwise 0
    std::optional<Money> balance;  // the balance after the settlement, when known
    bool simulated = false;
    // Abandoned: the state it had when the program ended (open or taken).
    std::optional<BetStatus> abandonedFrom;
};

// `bets` counts the stakes the casino took or may have taken: open, taken, settled and abandoned
// bets. Refused and unanswered bets are no bets: they are counted apart. Won and lost bets count
// for the turnover (a tie returns the stake).
struct ResultCounts {
    int bets = 0;
    int won = 0;
    int lost = 0;
    int ties = 0;
    int abandoned = 0;  // of `bets`: left with their outcome unknown when a program ended
    int refused = 0;
    int unanswered = 0;
    Money turnover;
    Money profit;
};

struct TableResult : ResultCounts {
    int table = 0;
    std::string name;  // the last name the table was seen with
};

struct DayResult : ResultCounts {
    LocalDay day;
};

// What a stop came with beyond its PlayCause, as the history keeps it: values, worded only where
// they are shown.
struct StopDetail {
    std::optional<LimitHit> limit;  // Limit: which limit, its amount and the session's figures
    std::string serviceMessage;     // Service: the message of the answer that ended play, as sent
    friend bool operator==(const StopDetail&, const StopDetail&) = default;
};

// Why a stored session ended: the PlayCause, or "running" when it has no stop (still playing, or
// the program was killed).
struct SessionSummary {
    std::int64_t id = 0;
    std::int64_t startMs = 0;
    std::optional<std::int64_t> stopMs;
    std::optional<PlayCause> cause;  // none: no stop stored
    StopDetail detail;
    std::string reason;  // the worded reason an earlier version stored, shown as it is
    bool simulated = false;
    std::string limits;  // the play limits in force, as limitsText() writes them
    std::string phone;
    ResultCounts result;
};
// "用户", "服务", "错误", "退出", "限额", "规则", "未结束" (no stop).
std::string_view sessionCauseText(const std::optional<PlayCause>& cause);
// The stop's detail in words ("止损 500 reached (session profit -520)", the service's message),
// or an earlier version's stored words; empty when there is none.
std::string sessionReasonText(const SessionSummary& session);

// A point of the profit curve: after each settled bet (won, lost or tie), in time order.
struct CurvePoint {
    std::int64_t timeMs = 0;
    Money profit;                  // cumulative over the report's bets
    std::optional<Money> balance;  // the balance after that bet, when known
};

struct HistoryReport {
    ReportQuery query;
    ResultCounts total;
    std::vector<TableResult> tables;       // by table number
    std::vector<DayResult> days;           // by day
    std::vector<SessionSummary> sessions;  // those with a bet in the range (all for All), by start
    // Bets lost in a row, in time order; a tie neither breaks nor extends it, bets not won or
    // lost are left out.
    int longestLosingStreak = 0;
    // The largest fall of the cumulative profit from a previous peak (the start counts as a peak
    // of 0), as a positive amount.
    Money largestDrawdown;
    std::vector<CurvePoint> curve;
    std::vector<BetRecord> bets;  // in time order: the CSV export's rows
};

}  // namespace velmora
