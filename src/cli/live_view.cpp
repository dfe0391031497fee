#include "cli/live_view.h"

#include "cli/event_lines.h"
#include "cli/styled_line.h"
#include "cli/text_width.h"

#include <algorithm>
#include <cstdio>

namespace velmora::cli {
namespace {

constexpr int kFooterLines = 1;
constexpr int kMinCellWidth = 30;
constexpr std::string_view kCellSeparator = " | ";
constexpr int kSeparatorWidth = 3;

// The round shown before the first one opens, as the window's round label shows it.
constexpr std::string_view kNoRound = "-1";

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// A chip total in at most width characters: as the feed gave it when it fits, else in thousands
// or millions ("12.3k", "4.5M").
std::string compactAmount(std::string_view value, const std::optional<Money>& amount, int width) {
    if (displayWidth(value) <= width) {
        return std::string(value);
    }
    if (!amount) {
        return clipToWidth(value, width, true);
    }
    double units = static_cast<double>(amount->hundredths()) / 100;
    const char* const suffixes[] = {"k", "M", "G"};
    for (const char* suffix : suffixes) {
        units /= 1000;
        char text[32];
        for (const char* format : {"%.1f%s", "%.0f%s"}) {
            std::snprintf(text, sizeof text, format, units, suffix);
            if (static_cast<int>(std::string_view(text).size()) <= width) {
                return text;
            }
        }
    }
    return clipToWidth(value, width, true);
}

Style roadStyle(Side side) {
    return side == Side::Banker ? Style::Red : side == Side::Player ? Style::Cyan : Style::Green;
}

// How wide each field of a table's cell is for a cell of that width; the road takes the rest.
struct CellPlan {
    int name = 0;  // 0: not shown
    int round = 6;
    int state = 7;  // "bet 12s"
    int chips = 11;
    bool fullRound = false;  // round number and serial, not the number alone
    bool wideChips = false;  // "庄 1234  闲 567" instead of "B1.2k P567"
    int road = 0;
};

constexpr int kCompactAmount = 4;  // characters of a chip total in a narrow cell

CellPlan planCell(int width) {
    CellPlan plan;
    if (width >= 64) {
        plan.name = 10;
        plan.round = 14;
        plan.fullRound = true;
    }
    if (width >= 90) {
        plan.chips = 24;
        plan.wideChips = true;
    }
    // Marker, number and blank, then each field with the blank after it.
    const int used = 4 + (plan.name > 0 ? plan.name + 1 : 0) + (plan.round + 1) + (plan.state + 1) +
                     (plan.chips + 1);
    // A wide terminal shows as much of the shoe as it has room for.
    plan.road = std::max(0, width - used);
    return plan;
}

// The betting countdown carries its unit: a bare number beside the chips would read as a stake.
std::string stateText(const PanelState& panel, int width) {
    switch (panel.phase) {
        case RoundPhase::Betting: {
            if (!panel.countdown) {
                return "bet";
            }
            const std::string seconds = std::to_string(*panel.countdown) + "s";
            const std::string text = "bet " + seconds;
            return displayWidth(text) <= width ? text : seconds;
        }
        case RoundPhase::Dealing:
            return "deal";
        case RoundPhase::Waiting:
            return "wait";
        case RoundPhase::Initing:
            return "init";
        case RoundPhase::Other:
            return panel.roundState;  // a state the program does not know, as it came
        case RoundPhase::None:
            break;
    }
    return "-";
}

Style stateStyle(const PanelState& panel) {
    return panel.phase == RoundPhase::Betting   ? Style::Green
           : panel.phase == RoundPhase::Dealing ? Style::Yellow
                                                : Style::Dim;
}

void addTableCell(StyledLine& line, const PanelState& panel, const WindowState& window,
                  const CellPlan& plan, int width) {
    const int start = line.used();
    const std::string number = std::to_string(panel.table);
    const bool played = window.desk == number;
    const bool betWaiting = window.pendingBet.table == panel.table;
    line.field(betWaiting ? "*" : played ? ">" : "", 1, Style::Yellow);
    line.field(number, 2, played ? Style::Bold : Style::Plain, true).add(" ");
    if (plan.name > 0) {
        // A cut name says so: "百家乐7 国~" is not a table of that name.
        line.field(clipToWidth(printableText(panel.title), plan.name, true), plan.name,
                   played ? Style::Bold : Style::Plain)
            .add(" ");
    }
    const bool opened = !panel.roundNumber.empty() || !panel.roundSerial.empty();
    const std::string round = !opened          ? std::string(kNoRound)
                              : plan.fullRound ? panel.roundNumber + "-" + panel.roundSerial
                                               : panel.roundNumber;
    line.field(round, plan.round).add(" ");
    line.field(stateText(panel, plan.state), plan.state, stateStyle(panel)).add(" ");

    const std::string_view banker = trimmed(panel.bankerChipsValue);
    const std::string_view player = trimmed(panel.playerChipsValue);
    // A field of its own, so that long totals never push the road aside.
    StyledLine chips(std::min(plan.chips, line.left()));
    if (plan.wideChips) {
        chips.add("庄 ", Style::Red).add(banker).add("  ").add("闲 ", Style::Cyan).add(player);
    } else {
        chips.add("B", Style::Red)
            .add(compactAmount(banker, panel.bankerChipsAmount, kCompactAmount))
            .add(" ");
        chips.add("P", Style::Cyan)
            .add(compactAmount(player, panel.playerChipsAmount, kCompactAmount));
    }
    const int chipsStart = line.used();
    line.append(chips);
    line.padTo(chipsStart + plan.chips + 1);

    const std::string road = roadLetters(panel);
    const int shown = std::min<int>(plan.road, static_cast<int>(road.size()));
    for (std::size_t i = road.size() - static_cast<std::size_t>(shown); i < road.size(); ++i) {
        line.add(std::string_view(&road[i], 1), roadStyle(panel.road[i]));
    }
    line.padTo(start + width);
}

// How the tables are laid out: so many columns of so many rows, the first `shown` tables.
struct TableGrid {
    int columns = 1;
    int rows = 0;
    int shown = 0;
    int cellWidth = 0;
};

TableGrid planTables(int tables, int availableRows, int screenColumns) {
    TableGrid grid;
    if (tables <= 0 || availableRows <= 0) {
        return grid;
    }
    const int maxColumns =
        std::max(1, (screenColumns + kSeparatorWidth) / (kMinCellWidth + kSeparatorWidth));
    grid.columns = maxColumns;
    for (int columns = 1; columns <= maxColumns; ++columns) {
        if ((tables + columns - 1) / columns <= availableRows) {
            grid.columns = columns;
            break;
        }
    }
    grid.rows = std::min(availableRows, (tables + grid.columns - 1) / grid.columns);
    grid.shown = std::min(tables, grid.rows * grid.columns);
    grid.cellWidth =
        std::max(0, (screenColumns - (grid.columns - 1) * kSeparatorWidth) / grid.columns);
    return grid;
}

std::vector<std::string> linesOf(const std::vector<Pieces>& layout, int columns) {
    std::vector<std::string> lines;
    for (const Pieces& pieces : layout) {
        StyledLine line(columns);
        addFitted(line, pieces);
        lines.push_back(line.text());
    }
    return lines;
}

// The first line: what runs and for how long. The run clock and what the program waits for stay
// whole; the version, the phone and the channel give way first.
Pieces programPieces(const LiveState& state) {
    const WindowState& window = state.window;
    Pieces pieces{{"Velmora " + state.version, Style::Bold, 4, "Velmora"}};
    if (!state.stage.empty()) {
        pieces.push_back({"  [" + state.stage + "]", Style::Yellow});
    }
    if (!window.phone.empty()) {
        pieces.push_back({"  phone " + window.phone, Style::Plain, 5, "  " + window.phone});
    }
    const std::string channel = std::to_string(window.channel);
    pieces.push_back({"  channel " + channel, Style::Plain, 6, "  ch " + channel});
    if (!window.betModeText.empty()) {
        // Simulated play must never pass for real play; real play is the plain case.
        pieces.push_back({"  " + window.betModeText,
                          window.betMode.simulated ? Style::Yellow : Style::Plain,
                          window.betMode.simulated ? 0 : 3});
    }
    pieces.push_back(
        {state.playing ? "  playing" : "  not playing", state.playing ? Style::Green : Style::Dim});
    if (const std::string_view runTime = trimmed(window.runTime); !runTime.empty()) {
        pieces.push_back({"  " + std::string(runTime)});
    }
    return pieces;
}

// The balance, the played desk and the bet waiting; a long table name is cut first.
Pieces accountPieces(const LiveState& state) {
    const WindowState& window = state.window;
    Pieces pieces{{"balance "}, {window.balance.empty() ? "-" : window.balance, Style::Bold}};
    if (!window.simulatedBalance.empty()) {
        pieces.push_back({"  模拟余额 "});
        pieces.push_back({window.simulatedBalance, Style::Yellow});
    }
    const std::string_view desk = trimmed(window.desk);
    if (!desk.empty() && desk != "0") {
        pieces.push_back({"  desk " + std::string(desk)});
        for (const PanelState& panel : state.panels) {
            if (std::to_string(panel.table) == desk && !panel.title.empty()) {
                pieces.push_back({" " + panel.title, Style::Plain, 5, {}, true});
            }
        }
    }
    const PendingBet& bet = window.pendingBet;
    if (bet.table != 0) {
        pieces.push_back({"  bet "});
        pieces.push_back(
            {std::string(sideName(bet.side)), bet.side == Side::Banker ? Style::Red : Style::Cyan});
        pieces.push_back({" " + bet.amount.text() + " on table " + std::to_string(bet.table)});
        pieces.push_back({" round " + bet.roundSerial, Style::Plain, 3});
    } else {
        pieces.push_back({"  no bet waiting", Style::Dim, 2, "  no bet"});
    }
    return pieces;
}

// The six figures whole: on one line with its legend when it fits, else profit and turnover on a
// line each.
std::vector<Pieces> statisticsLayout(const WindowState& window, int columns) {
    auto value = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
    const bool simulated = window.betMode.simulated;
    const std::string periods[3][3] = {
        {"today", simulated ? window.simulatedTodayProfit : window.todayProfit,
         simulated ? window.simulatedTodayTurnover : window.todayTurnover},
        {"month", simulated ? window.simulatedMonthProfit : window.monthProfit,
         simulated ? window.simulatedMonthTurnover : window.monthTurnover},
        {"total", simulated ? window.simulatedTotalProfit : window.totalProfit,
         simulated ? window.simulatedTotalTurnover : window.totalTurnover},
    };
    // The service's figures for simulated play, so labelled.
    const Piece mode{simulated ? "模拟 " : "", Style::Yellow};

    Pieces oneLine{mode};
    for (const auto& [name, profit, turnover] : periods) {
        oneLine.push_back({oneLine.size() > 1 ? "  " + name : name, Style::Bold});
        oneLine.push_back({" " + value(profit) + " / " + value(turnover)});
    }
    oneLine.push_back({"  (profit / turnover)", Style::Dim});

    Pieces profits{mode, {"profit  ", Style::Bold}};
    Pieces turnovers{{std::string(simulated ? 5 : 0, ' ')}, {"turnover", Style::Bold}};
    for (const auto& [name, profit, turnover] : periods) {
        // Each period's two figures one above the other.
        const int width = std::max(displayWidth(value(profit)), displayWidth(value(turnover)));
        profits.push_back({"  " + name + " " + fitToWidth(value(profit), width)});
        turnovers.push_back({"  " + name + " " + fitToWidth(value(turnover), width)});
    }
    return firstLayoutThatFits({{oneLine}, {profits, turnovers}}, columns);
}

std::vector<std::string> headerLines(const LiveState& state, int columns) {
    const WindowState& window = state.window;
    std::vector<std::string> lines = linesOf({programPieces(state)}, columns);

    StyledLine feed(columns);
    const FeedLine& f = state.feed;
    const Style feedStyle =
        !f.started ? Style::Dim
        : f.hallLoggedIn && (f.state == FeedState::Connected || f.state == FeedState::HallLoginDone)
            ? Style::Green
        : f.state == FeedState::Dropped || f.state == FeedState::Closed ? Style::Red
                                                                        : Style::Yellow;
    feed.add("feed ").add(feedText(f), feedStyle);
    lines.push_back(feed.text());

    if (window.betLogTrouble) {
        StyledLine warning(columns);
        warning.add("bet log: " + betLogTroubleText(*window.betLogTrouble), Style::Red);
        lines.push_back(warning.text());
    }
    if (!window.deskWaitReason.empty()) {
        StyledLine waiting(columns);
        waiting.add("waiting: " + window.deskWaitReason, Style::Yellow);
        lines.push_back(waiting.text());
    }

    for (std::string& line : linesOf({accountPieces(state)}, columns)) {
        lines.push_back(std::move(line));
    }
    for (std::string& line : linesOf(statisticsLayout(window, columns), columns)) {
        lines.push_back(std::move(line));
    }

    // The client's own count of this session, beside the service's, while a limit is in force.
    if (window.limits.any()) {
        const Style profitStyle = window.tally.profit < Money() ? Style::Red : Style::Green;
        const Pieces limits{{"本次盈亏", Style::Bold},
                            {" " + window.sessionProfit, profitStyle},
                            {"  连输", Style::Bold},
                            {" " + window.losingStreak},
                            {"  limits " + window.limitsInForce, Style::Dim, 1, {}, true}};
        for (std::string& line : linesOf({limits}, columns)) {
            lines.push_back(std::move(line));
        }
    }

    lines.push_back(std::string(static_cast<std::size_t>(std::max(0, columns)), '-'));
    return lines;
}

}  // namespace

std::string feedText(const FeedLine& feed) {
    if (!feed.started) {
        return "not started";
    }
    const std::string reason = feed.reason.empty() ? std::string() : ": " + feed.reason;
    switch (feed.state) {
        case FeedState::Connecting:
            return "connecting";
        case FeedState::Connected:
        case FeedState::HallLoginDone:
            return feed.hallLoggedIn ? "connected" : "connected, logging in to the hall";
        case FeedState::Dropped:
            return "dropped" + reason;
        case FeedState::Reconnecting:
            return "reconnecting in " + std::to_string(feed.retryIn.count()) + " s" + reason;
        case FeedState::Closed:
            return "closed" + reason;
    }
    return {};
}

std::string roadLetters(const PanelState& panel) {
    // What the road grid holds: the results after its last cell are not shown there either.
    const std::size_t shown =
        std::min(panel.road.size(), static_cast<std::size_t>(std::max(0, panel.gridRows)) *
                                        static_cast<std::size_t>(std::max(0, panel.gridColumns)));
    std::string letters;
    for (std::size_t k = 0; k < shown; ++k) {
        letters += sideLetter(panel.road[k]);
    }
    return letters;
}

std::string renderLiveView(const LiveState& state, ScreenSize size) {
    const int columns = std::max(0, size.columns);
    const int rows = std::max(0, size.rows);
    std::vector<std::string> lines = headerLines(state, columns);

    const int tables = static_cast<int>(state.panels.size());
    int available = std::max(0, rows - static_cast<int>(lines.size()) - kFooterLines);
    TableGrid grid = planTables(tables, available, columns);
    std::string missing;
    if (grid.shown < tables) {
        // A line says what does not fit, taken from the tables when nothing else is left.
        if (grid.rows >= available && grid.rows > 0) {
            --grid.rows;
            grid.shown = std::min(tables, grid.rows * grid.columns);
        }
        missing = std::to_string(tables - grid.shown) + " more tables: enlarge the terminal";
    }
    const CellPlan plan = planCell(grid.cellWidth);
    for (int row = 0; row < grid.rows; ++row) {
        StyledLine line(columns);
        for (int column = 0; column < grid.columns; ++column) {
            const int index = column * grid.rows + row;
            if (index >= grid.shown) {
                break;
            }
            if (column > 0) {
                line.add(kCellSeparator, Style::Dim);
            }
            addTableCell(line, state.panels[static_cast<std::size_t>(index)], state.window, plan,
                         grid.cellWidth);
        }
        lines.push_back(line.text());
    }
    if (!missing.empty()) {
        lines.push_back(StyledLine(columns).add(missing, Style::Yellow).text());
    }

    // The latest events fill what is left, right above the footer.
    const int spare = rows - kFooterLines - static_cast<int>(lines.size());
    if (spare > 0 && !state.recentEvents.empty()) {
        const auto count =
            std::min<std::size_t>(static_cast<std::size_t>(spare), state.recentEvents.size());
        lines.resize(static_cast<std::size_t>(rows - kFooterLines) - count);
        for (auto it = state.recentEvents.end() - static_cast<std::ptrdiff_t>(count);
             it != state.recentEvents.end(); ++it) {
            StyledLine event(columns);
            addFitted(event, *it);
            lines.push_back(event.text());
        }
    }

    StyledLine footer(columns);
    Pieces footerPieces{{"Ctrl+C stops", Style::Dim}};
    if (!state.lastMessage.empty()) {
        footerPieces.push_back({"   message: "});
        footerPieces.push_back({state.lastMessage, Style::Bold, 1, {}, true});
    }
    addFitted(footer, std::move(footerPieces));
    if (rows > 0) {
        lines.resize(static_cast<std::size_t>(rows - kFooterLines));
        lines.push_back(footer.text());
    }
    lines.resize(static_cast<std::size_t>(rows));

    std::string frame;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            frame += '\n';
        }
        frame += lines[i];
    }
    return frame;
}

}  // namespace velmora::cli
