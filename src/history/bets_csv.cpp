/*
 * Builds the whole CSV text in memory, one row per bet in the order given. Each value becomes a
 * plain cell first, with outside texts made harmless to a spreadsheet, and the quoting comes last,
 * over the finished cell, so an added apostrophe ends up inside the quotes.
 */
#include "history/bets_csv.h"

#include "platform/local_time.h"

#include <cstdio>

namespace velmora::history {

namespace {

// Appends one cell. The text a"b,c is written as "a""b,c" with its outer quotes; ab goes out bare.
void field(std::string& out, std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += value;
        return;
    }
    out += '"';
    for (char c : value) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

// A text from outside (a table's name, a round's number or serial) that a spreadsheet would run
// as a formula, written as text: a leading apostrophe, which the spreadsheet does not show.
std::string outsideText(const std::string& text) {
    // Only the first character counts: "=1+1" becomes "'=1+1", while "A-1" stays as it is.
    if (!text.empty() && std::string_view("=+-@\t").find(text.front()) != std::string_view::npos) {
        return "'" + text;
    }
    return text;
}

// "2026-12-14 09:30:05", local time.
std::string timeText(std::int64_t timeMs) {
    const std::tm local = localTime(static_cast<std::time_t>(timeMs / 1000));
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buffer;
}

}  // namespace

std::string betsCsv(const std::vector<BetRecord>& bets) {
    std::string out = "\xEF\xBB\xBF";
    // The 15 names stand in the order of the cells below; a new column needs its name and its cell
    // at the same position.
    out +=
        "id,session,placed,settled,table,table_name,round_number,round_serial,side,amount,result,"
        "status,profit,balance,mode\r\n";
    // What a bet does not have (a session above 0, a settlement time, a result, a balance) becomes
    // an empty cell, so every row keeps its 15 columns.
    for (const BetRecord& bet : bets) {
        const std::string cells[] = {
            std::to_string(bet.id),
            bet.session > 0 ? std::to_string(bet.session) : std::string(),
            timeText(bet.placedMs),
            bet.settledMs ? timeText(*bet.settledMs) : std::string(),
            std::to_string(bet.table),
            outsideText(bet.tableName),
            outsideText(bet.roundNumber),
            outsideText(bet.roundSerial),
            std::string(sideName(bet.side)),
            bet.amount.text(),
            bet.result ? std::string(sideName(*bet.result)) : std::string(),
            std::string(betStatusWord(bet.status)),
            bet.profit.text(),
            bet.balance ? bet.balance->text() : std::string(),
            bet.simulated ? "simulated" : "real",
        };
        bool first = true;
        for (const std::string& cell : cells) {
            if (!first) {
                out += ',';
            }
            first = false;
            field(out, cell);
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace velmora::history
