/*
 * Words the client's events and states as single lines of English for the terminal and the plain
 * log. Most events become a string at once; placed bets, settled bets and statistics are first
 * built as Pieces, which a narrow view can shorten, and their eventLine joins the same pieces so
 * that both outputs share one wording. Strings that carry names, reasons or other event text go
 * through printableText before they are returned, whereas Pieces hold the text as it came. An
 * empty optional means that the event deserves no line.
 */
#include "cli/event_lines.h"

#include "cli/text_width.h"
#include "client/host.h"

#include <cstdio>
#include <ctime>

namespace velmora::cli {
namespace {

// Joins first and cleans afterwards, so the reason, which comes from elsewhere, is covered too. An
// empty reason leaves the text without a dangling colon.
std::string withReason(std::string text, const std::string& reason) {
    if (!reason.empty()) {
        text += ": " + reason;
    }
    return printableText(text);
}

// Returns the name uncleaned; the caller passes the finished line through printableText.
std::string tableText(int table, const std::string& name) {
    std::string text = "table " + std::to_string(table);
    if (!name.empty()) {
        text += " " + name;
    }
    return text;
}

}  // namespace

// Whole seconds are rounded up, so the text never promises a shorter wait than the real one: 999
// gives "999 ms", 1000 gives "1 s" and 1001 gives (1001 + 999) / 1000 = "2 s".
std::string waitText(std::chrono::milliseconds wait) {
    if (wait < std::chrono::seconds(1)) {
        return std::to_string(wait.count()) + " ms";
    }
    return std::to_string((wait.count() + 999) / 1000) + " s";
}

// Connecting gives no line; the outcome of the attempt is told by the states that follow. Dropped,
// Reconnecting and Closed add the reason if there is one.
std::optional<std::string> eventLine(const FeedEvent& event) {
    switch (event.state) {
        case FeedState::Connecting:
            return std::nullopt;
        case FeedState::Connected:
            return printableText("feed connected to " + event.url);
        case FeedState::HallLoginDone:
            return std::string("feed hall login done");
        case FeedState::Dropped:
            return withReason("feed dropped", event.reason);
        case FeedState::Reconnecting:
            return withReason("feed reconnecting in " + waitText(event.retryIn), event.reason);
        case FeedState::Closed:
            return withReason("feed closed", event.reason);
    }
    return std::nullopt;
}

std::string eventLine(const DeskSelectedEvent& event) {
    return printableText("desk selected: " + tableText(event.table, event.name));
}

std::string eventLine(const DeskWaitEvent& event) {
    return printableText("waiting: " + deskWaitLine(event));
}

namespace {

// A bet's table and round as pieces of a line that may have to give way: the table's name first
// (it can be long, and the number says which table), then the round's serial.
void addBetPlace(Pieces& pieces, int table, const std::string& name,
                 const std::string& roundSerial) {
    // The number in a piece ranks how early it gives way, higher first: the name (5) goes before
    // the round (3). The table number has no rank and stays. The round also has a short form, so "
    // round 42" can shrink to " r42".
    pieces.push_back({"table " + std::to_string(table)});
    if (!name.empty()) {
        pieces.push_back({" " + name, Style::Plain, 5, {}, true});
    }
    pieces.push_back({" round " + roundSerial, Style::Plain, 3, " r" + roundSerial});
}

}  // namespace

// The pieces are not cleaned here; eventLine does that after joining them, and any other user of
// the pieces has to do it as well.
Pieces eventPieces(const BetPlacedEvent& event) {
    Pieces pieces{{event.simulated ? "simulated bet placed: " : "bet placed: "}};
    addBetPlace(pieces, event.table, event.name, event.roundSerial);
    pieces.push_back({": " + std::string(sideName(event.side)) + " " + event.amount.text()});
    return pieces;
}

std::string eventLine(const BetPlacedEvent& event) {
    return printableText(plainText(eventPieces(event)));
}

// By rank, a simulated balance (6) gives way first, then the table's name (5), the result (4), the
// round's serial (3) and last the casino's refusal text (1). Pieces without a rank, among them
// side, amount and outcome, stay. The order on the line is independent of this: the balance is
// written last.
Pieces eventPieces(const BetSettledEvent& event) {
    // The outcome and the profit are what the line is for: everything else gives way before them.
    Pieces pieces{{event.simulated ? "simulated bet settled: " : "bet settled: "}};
    addBetPlace(pieces, event.table, event.name, event.roundSerial);
    pieces.push_back({": " + std::string(sideName(event.side)) + " " + event.amount.text()});
    // The outcome says whether our side came up: the round's result gives way before the round.
    pieces.push_back(
        {", result " + (event.result ? std::string(sideName(*event.result)) : "unknown"),
         Style::Plain, 4});
    // Only Won and Lost print the profit. The optional is tested first because reading an empty
    // one is undefined, and the other outcomes need not carry a figure.
    const std::string profit = event.profit ? event.profit->text() : std::string();
    switch (event.outcome) {
        case BetSettledEvent::Outcome::Won:
            pieces.push_back({", won, profit " + profit, Style::Green});
            break;
        case BetSettledEvent::Outcome::Lost:
            pieces.push_back({", lost, profit " + profit, Style::Red});
            break;
        case BetSettledEvent::Outcome::Tie:
            pieces.push_back({", tie"});
            break;
        // The bet was in play but its round's result is not known, so neither a win nor a loss is
        // claimed. Refused and Unanswered differ from this: there the line says that the bet was
        // not settled at all.
        case BetSettledEvent::Outcome::Unknown:
            pieces.push_back({", the round ended unseen"});
            break;
        case BetSettledEvent::Outcome::Refused:
            pieces.push_back({", not settled: the casino refused the bet", Style::Yellow});
            // The casino's own words are a piece apart, so that they can give way while the yellow
            // statement that the bet was refused remains.
            pieces.push_back({" (" + event.refusal + ")", Style::Plain, 1, {}, true});
            break;
        case BetSettledEvent::Outcome::Unanswered:
            pieces.push_back({", not settled: the casino never confirmed the bet", Style::Yellow});
            break;
    }
    // Present only if the event carries a balance; the simulated flag is not consulted here, it
    // chooses only the words at the start of the line.
    if (event.simulatedBalance) {
        // The header shows the simulated balance as well.
        pieces.push_back(
            {", simulated balance " + event.simulatedBalance->text(), Style::Plain, 6});
    }
    return pieces;
}

std::string eventLine(const BetSettledEvent& event) {
    return printableText(plainText(eventPieces(event)));
}

// Code 0 means the report was accepted, and then the message is left out even if there is one. A
// round without a letter and with code 3 reads "result none, refused with code 3", followed by the
// message if it is not empty.
std::string eventLine(const RoundReportedEvent& event) {
    std::string text = "round reported: table " + std::to_string(event.table) + " round " +
                       event.roundSerial + ", result " +
                       (event.resultLetter.empty() ? std::string("none") : event.resultLetter);
    if (event.code != 0) {
        text += ", refused with code " + std::to_string(event.code);
        if (!event.message.empty()) {
            text += ": " + event.message;
        }
    }
    return printableText(text);
}

Pieces eventPieces(const StatisticsEvent& event) {
    // A figure that is missing shows as "-", which keeps the three positions of the short form
    // readable: "profit 10/-/250" has no month figure.
    auto value = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
    const std::string words = std::string(event.simulated ? "simulated " : "") +
                              "statistics: profit today " + value(event.todayProfit) + " month " +
                              value(event.monthProfit) + " total " + value(event.totalProfit) +
                              ", turnover today " + value(event.todayTurnover) + " month " +
                              value(event.monthTurnover) + " total " + value(event.totalTurnover);
    // The header shows the figures whole; a narrow line gives their short form.
    const std::string shorter =
        std::string(event.simulated ? "simulated " : "") + "statistics: profit " +
        value(event.todayProfit) + "/" + value(event.monthProfit) + "/" + value(event.totalProfit) +
        ", turnover " + value(event.todayTurnover) + "/" + value(event.monthTurnover) + "/" +
        value(event.totalTurnover) + " (today/month/total)";
    // All figures are one piece with two wordings, so a narrow line switches the whole text at
    // once and never shows half of the long form.
    return Pieces{{words, Style::Plain, 1, shorter, true}};
}

std::string eventLine(const StatisticsEvent& event) {
    return printableText(plainText(eventPieces(event)));
}

// Gives the cause as a phrase to follow a colon, as in "play stopping: by the user". The PlayEvent
// line uses it for any stop under way, but for a finished stop only when a rule caused it.
std::string stopCauseText(const PlayEvent& event) {
    switch (event.cause) {
        case PlayCause::User:
            return "by the user";
        case PlayCause::Service:
            return withReason("automatic play was ended by the service", event.reason);
        case PlayCause::Error:
            return withReason("automatic play could not go on", event.reason);
        case PlayCause::Exit:
            return "the program is ending";
        case PlayCause::Limit:
            return withReason("a limit", event.reason);
        case PlayCause::Rule:
            // A rule that comes with its own reason is quoted; the fixed words serve when the
            // reason is empty.
            return event.reason.empty() ? std::string("--rounds or --minutes was reached")
                                        : printableText(event.reason);
    }
    return "stopped";
}

// Works in two steps: the switch on the phase answers Starting, Running and Stopping directly,
// while Idle and Stopped go on to the wording by cause below.
std::optional<std::string> eventLine(const PlayEvent& event) {
    switch (event.phase) {
        case PlayPhase::Starting:
            return std::nullopt;
        case PlayPhase::Running:
            return "play started";
        case PlayPhase::Stopping:
            return "play stopping: " + stopCauseText(event);
        case PlayPhase::Idle:
        case PlayPhase::Stopped:
            break;
    }
    // Play that goes from Starting straight to rest never printed "play started", so it gets no
    // "play stopped" line either.
    if (event.from == PlayPhase::Starting) {
        return std::nullopt;
    }
    // The finished stop has wording of its own, since the phrases of stopCauseText would read
    // badly here: "play stopped by a limit" instead of "play stopped: a limit". Service, Error and
    // Limit append the event's reason.
    switch (event.cause) {
        case PlayCause::User:
            return "play stopped by the user";
        case PlayCause::Service:
            return withReason("play stopped by the service", event.reason);
        case PlayCause::Error:
            return withReason("play stopped by an error", event.reason);
        case PlayCause::Exit:
            return "play stopped: the program is ending";
        case PlayCause::Limit:
            return withReason("play stopped by a limit", event.reason);
        case PlayCause::Rule:
            return "play stopped: " + stopCauseText(event);
    }
    return "play stopped";
}

// The number of bets comes from the event, but the minutes are the caller's setting and have to be
// passed in; they matter only for RuleReached::Minutes. A hall login that took too long is the
// text after the switch.
std::string ruleReachedText(const SessionRuleEvent& event, int minutes) {
    switch (event.rule) {
        case RuleReached::Bets:
            return std::to_string(event.bets) + " bets won or lost";
        case RuleReached::Minutes:
            return std::to_string(minutes) + " minutes have passed";
        case RuleReached::Limit:
            return event.limit ? printableText(limitCause(*event.limit)) : std::string("a limit");
        case RuleReached::HallLogin:
            break;
    }
    return "the hall login did not succeed in time";
}

// No bets give an empty string, which lets the caller tell that there is nothing to print.
// Otherwise the count picks singular or plural, as in "1 bet left unsettled: table 3 round 12",
// followed by side and amount.
std::string leftOpenLine(const std::vector<PendingBet>& bets) {
    if (bets.empty()) {
        return {};
    }
    std::string text = std::to_string(bets.size()) +
                       (bets.size() == 1 ? " bet left unsettled: " : " bets left unsettled: ");
    for (std::size_t i = 0; i < bets.size(); ++i) {
        const PendingBet& bet = bets[i];
        // The separator is put before every bet but the first, so none trails at the end.
        text += (i == 0 ? "" : "; ") + std::string("table ") + std::to_string(bet.table) +
                " round " + bet.roundSerial + " " + std::string(sideName(bet.side)) + " " +
                bet.amount.text();
    }
    return printableText(text);
}

// Quotes section, key and value as they stand in the fault, so the user can find the entry. A
// stopLoss of "abc" reads "pz.ini [limits] stopLoss=abc is not an amount of 0 or more with at most
// two decimals", and then what follows from it.
std::string settingFaultText(const SettingFault& fault) {
    const char* expected = "";
    switch (fault.expected) {
        case SettingFault::Expected::Amount:
            expected = "an amount of 0 or more with at most two decimals";
            break;
        case SettingFault::Expected::Count:
            expected = "a whole number of 0 or more";
            break;
        case SettingFault::Expected::Switch:
            expected = "0 or 1";
            break;
    }
    return printableText("pz.ini [" + fault.section + "] " + fault.key + "=" + fault.value +
                         " is not " + expected +
                         "; automatic play does not start until it is mended or removed");
}

// Expects at least one table, because the last character is removed without a look at what it is.
std::string leftOutTablesText(const std::vector<LeftOutTable>& tables) {
    std::string text = "not followed, their Subscr in pz.ini is not two numbers (\"2-5\"):";
    for (const LeftOutTable& table : tables) {
        text += " table " + std::to_string(table.number) + " " + table.name + " (\"" + table.key +
                "\");";
    }
    // Every entry ends in a semicolon, which also separates it from the next; this takes off the
    // one after the last entry.
    text.pop_back();
    return printableText(text);
}

// Selects the bets that may still have money on them: sent, and not refused by the casino. A bet
// still without an answer counts as open, since it may have been taken, while a decision that was
// never sent is skipped. The other overload words the result, so this too is empty when no bet is
// left.
std::string leftOpenLine(const PlayState& play) {
    std::vector<PendingBet> bets;
    for (const auto& [table, bet] : play.bets) {
        if (bet.sent && bet.answer != CasinoAnswer::Refused) {
            bets.push_back(bet);
        }
    }
    return leftOpenLine(bets);
}

namespace {

// NotAllowed shares the text after the switch, which names the possible causes together because
// the value does not tell them apart.
std::string fileProblemText(FileProblem problem) {
    switch (problem) {
        case FileProblem::FolderMissing:
            return "its folder is missing";
        case FileProblem::IsFolder:
            return "a folder stands in its place";
        case FileProblem::DiskFull:
            return "the disk is full";
        case FileProblem::NotAllowed:
            break;
    }
    return "no permission, or a read-only folder or disk";
}

std::string linesText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " line" : " lines");
}

// Known faults get fixed words; for Other the event's detail is all there is to show, and the
// caller cleans it along with the rest of the line.
std::string faultText(const HistoryEvent& event) {
    switch (event.fault) {
        case HistoryFault::Locked:
            return "locked by another program";
        case HistoryFault::Full:
            return "the disk or the database is full";
        case HistoryFault::ReadOnly:
            return "read-only";
        case HistoryFault::Corrupt:
            return "damaged";
        case HistoryFault::CannotOpen:
            return "cannot be opened";
        case HistoryFault::Io:
            return "a read or write error";
        case HistoryFault::Other:
            break;
    }
    return event.detail;
}

// Adds how far the bet had come only for Taken and Open; from any other status the bet is listed
// without a note. The text is cleaned by the caller.
std::string abandonedText(const BetRecord& bet) {
    std::string text = "table " + std::to_string(bet.table) + " round " + bet.roundSerial + " " +
                       std::string(sideName(bet.side)) + " " + bet.amount.text();
    if (bet.abandonedFrom == BetStatus::Taken) {
        text += " (taken by the casino)";
    } else if (bet.abandonedFrom == BetStatus::Open) {
        text += " (no answer from the casino yet)";
    }
    return text;
}

}  // namespace

// Describes the trouble as it stands now, with the lines waiting and the bound on them, whereas
// the BetLogEvent line announces a change. Lines that were dropped are mentioned only if there are
// any.
std::string betLogTroubleText(const BetLogTrouble& trouble) {
    std::string text = trouble.file + " cannot be written (" + fileProblemText(trouble.cause) +
                       "); " + linesText(trouble.waiting) + " wait in memory, at most " +
                       std::to_string(trouble.bound);
    if (trouble.dropped > 0) {
        text += "; " + linesText(trouble.dropped) + " not kept (in the diagnostic log only)";
    }
    return printableText(text);
}

// Failing and Dropping return their line at once; Recovered goes on below the switch. The first
// warns that lines are piling up, the second that the bound is reached and later lines will be
// missing from the bet log.
std::string eventLine(const BetLogEvent& event) {
    const BetLogTrouble& trouble = event.trouble;
    switch (event.change) {
        case BetLogEvent::Change::Failing:
            return printableText("the bet log " + trouble.file + " cannot be written (" +
                                 fileProblemText(trouble.cause) +
                                 "): play goes on, its lines wait in memory (at most " +
                                 std::to_string(trouble.bound) +
                                 ") and are written once it can be");
        case BetLogEvent::Change::Dropping:
            return printableText("the bet log " + trouble.file + " still cannot be written (" +
                                 fileProblemText(trouble.cause) +
                                 "): " + linesText(trouble.waiting) +
                                 " wait, the most kept; later lines are kept in the diagnostic "
                                 "log only");
        case BetLogEvent::Change::Recovered:
            break;
    }
    // The lines written come from the event and the dropped ones from its trouble record, so a
    // recovery with losses says both: "3 lines that waited written, 1 line not kept".
    std::string text =
        "the bet log can be written again: " + linesText(event.written) + " that waited written";
    if (trouble.dropped > 0) {
        text += ", " + linesText(trouble.dropped) + " not kept (in the diagnostic log only)";
    }
    return printableText(text);
}

// Each kind only fills in the text, and the one printableText at the end cleans file names,
// details and bets together.
std::string eventLine(const HistoryEvent& event) {
    std::string text;
    switch (event.kind) {
        case HistoryEvent::Kind::Failing:
            text = "bet history: " + event.file + " cannot be written (" + faultText(event) +
                   "); play goes on, and the records are kept in memory until it can";
            break;
        case HistoryEvent::Kind::Recovered:
            text = "bet history: writing works again; " + std::to_string(event.count) +
                   " kept records written";
            break;
        case HistoryEvent::Kind::Lost:
            // One kind covers two moments. At the end the event's count says how many records were
            // lost; during the run the line warns that the queue is full, and its 10,000 is part
            // of the text and not read from the event.
            text = event.atEnd ? "bet history: " + std::to_string(event.count) +
                                     " records could not be written before the end (each is in "
                                     "the diagnostic log)"
                               : "bet history: 10,000 records wait already; further ones are "
                                 "lost (each is in the diagnostic log)";
            break;
        case HistoryEvent::Kind::MovedAside:
            text = "bet history: " + event.file + " was damaged; moved to " + event.movedTo +
                   ", a new history begun";
            break;
        // Lists the bets of the earlier run in the same form as leftOpenLine, with the note from
        // abandonedText after each.
        case HistoryEvent::Kind::Abandoned: {
            text = "the last run left " + std::to_string(event.bets.size()) +
                   (event.bets.size() == 1 ? " bet" : " bets") + " unsettled: ";
            for (std::size_t i = 0; i < event.bets.size(); ++i) {
                text += (i == 0 ? "" : "; ") + abandonedText(event.bets[i]);
            }
            text += "; the history keeps them as abandoned";
            break;
        }
    }
    return printableText(text);
}

// Written as an exclusion, so a kind added later counts as a warning until it is named here.
bool isWarning(const HistoryEvent& event) {
    return event.kind != HistoryEvent::Kind::Recovered;
}

// A message without text gives no line even if it has a caption. Icons other than Error and
// Warning are all introduced as "message: ", and a caption goes between that word and the text.
std::optional<std::string> eventLine(const UserMessage& message) {
    if (message.text.empty()) {
        return std::nullopt;
    }
    const char* kind = message.icon == UserMessage::Icon::Error     ? "error: "
                       : message.icon == UserMessage::Icon::Warning ? "warning: "
                                                                    : "message: ";
    std::string text = kind;
    if (!message.caption.empty()) {
        text += message.caption + ": ";
    }
    return printableText(text + message.text);
}

// Uses local time, so the stamps follow the machine's time zone and can repeat when clocks are set
// back. With a four-digit year the format takes 19 characters and a terminator, well within the
// buffer.
std::string timeStamp(std::chrono::system_clock::time_point when) {
    const std::tm local = localTime(std::chrono::system_clock::to_time_t(when));
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace velmora::cli
