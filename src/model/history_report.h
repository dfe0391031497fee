#pragma once

#include "model/events.h"
#include "model/money.h"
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

// Where a bet stands in the history.
enum class BetStatus {
    Open,  // taken by the casino (or held, simulated), not settled yet; after a crash: forever
    Won,
    Lost,
    Tie,      // a tie returned the stake
    Unknown,  // the round ended unseen
    Refused,  // the casino refused it or never answered
};
// "open", "won", "lost", "tie", "unknown", "refused": the stored and exported word.
std::string_view betStatusWord(BetStatus status);
std::optional<BetStatus> betStatusFromWord(std::string_view word);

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
};

// Won and lost bets count for the turnover (a tie returns the stake); open, unknown and refused
// bets only for `bets`.
struct ResultCounts {
    int bets = 0;
    int won = 0;
    int lost = 0;
    int ties = 0;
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

// Why a stored session ended: the PlayCause, or "running" when it has no stop (still playing, or
// the program was killed).
struct SessionSummary {
    std::int64_t id = 0;
    std::int64_t startMs = 0;
    std::optional<std::int64_t> stopMs;
    std::optional<PlayCause> cause;  // none: no stop stored
    std::string reason;              // the stop's reason, when it gave one
    bool simulated = false;
    std::string limits;  // the play limits in force, as limitsText() writes them
    std::string phone;
    ResultCounts result;
};
// "用户", "服务", "错误", "退出", "限额", "未结束" (no stop).
std::string_view sessionCauseText(const std::optional<PlayCause>& cause);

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
    // Bets lost in a row, in time order; a tie neither breaks nor extends it, refused and unknown
    // bets are left out.
    int longestLosingStreak = 0;
    // The largest fall of the cumulative profit from a previous peak (the start counts as a peak
    // of 0), as a positive amount.
    Money largestDrawdown;
    std::vector<CurvePoint> curve;
    std::vector<BetRecord> bets;  // in time order: the CSV export's rows
};

}  // namespace velmora
