// The terminal program's live view, rendered from a fixed state into text at several terminal
// sizes, and the column counting it rests on.

#include "cli/event_lines.h"
#include "cli/line_fit.h"
#include "cli/live_view.h"
#include "cli/styled_line.h"
#include "cli/text_width.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

// Columns of a text as a terminal shows it, counted here independently of the code under test:
// the fixed state holds only ASCII and CJK (two columns each, the fullwidth colon too).
int columnsOf(const std::string& text) {
    int columns = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        columns += length >= 3 ? 2 : 1;
        i += length;
    }
    return columns;
}

std::vector<std::string> linesOf(const std::string& frame) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = frame.find('\n', start);
        lines.push_back(frame.substr(start, end - start));
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 1;
    }
}

// The plain text of each line of a frame (its colours dropped).
std::vector<std::string> screenOf(const std::string& frame) {
    std::vector<std::string> lines;
    for (const std::string& line : linesOf(frame)) {
        lines.push_back(withoutStyles(line));
    }
    return lines;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// An event line that gives nothing way: cut at its end when too long.
Pieces whole(std::string text) {
    return Pieces{{std::move(text)}};
}

// The road of table n: its results, oldest first, on a grid of the designed size.
void drawRoad(PanelState& panel, const std::string& letters) {
    panel.gridRows = 6;
    panel.gridColumns = 29;
    panel.road.clear();
    for (char letter : letters) {
        panel.road.push_back(*sideFromLetter(std::string_view(&letter, 1)));
    }
}

// The road of table n in the fixed state: 10 + n results, ending in a table-specific tail.
std::string roadOf(int table) {
    std::string road;
    for (int k = 0; k < 10 + table; ++k) {
        road += "BPBBPTPPBP"[(k * 7 + table) % 10];
    }
    return road;
}

// A session in full swing: 30 tables in every round state, table 7 played with a bet waiting.
LiveState fixedState() {
    LiveState state;
    state.version = "2.3.6";
    WindowState& window = state.window;
    window.phone = "13800138000";
    window.channel = 2;
    window.balance = "99850.5";
    window.desk = "7";
    window.pendingBet.table = 7;
    window.pendingBet.roundSerial = "5507";
    window.pendingBet.side = Side::Banker;
    window.pendingBet.amount = Money::fromUnits(100);
    window.todayProfit = "150";
    window.monthProfit = "1250.5";
    window.totalProfit = "-300";
    window.todayTurnover = "3000";
    window.monthTurnover = "45000";
    window.totalTurnover = "120000";
    window.runTime = " 挂机时间：0小时1分钟23秒";
    window.panelCount = 30;
    const char* const states[] = {"betting", "dealing", "waiting"};
    const RoundPhase phases[] = {RoundPhase::Betting, RoundPhase::Dealing, RoundPhase::Waiting};
    for (int table = 1; table <= 30; ++table) {
        PanelState panel;
        panel.table = table;
        panel.title = "百家乐" + std::to_string(table);
        panel.roundNumber = "3-" + std::to_string(20 + table);
        panel.roundSerial = std::to_string(5500 + table);
        panel.roundState = states[table % 3];
        panel.phase = phases[table % 3];
        panel.countdown = table % 15 + 1;
        panel.bankerChipsValue = std::to_string(table * 1234);
        panel.bankerChipsAmount = Money::fromUnits(table * 1234);
        panel.playerChipsValue = std::to_string(table * 567);
        panel.playerChipsAmount = Money::fromUnits(table * 567);
        drawRoad(panel, roadOf(table));
        state.panels.push_back(panel);
    }
    state.feed.started = true;
    state.feed.state = FeedState::HallLoginDone;
    state.feed.hallLoggedIn = true;
    state.playing = true;
    state.lastMessage = "登录成功";
    state.recentEvents = {whole("12:00:01 play started"),
                          whole("12:00:09 bet placed: table 7 百家乐7 round 5507: 庄 100")};
    return state;
}

// The line that shows table n, found by its round number and serial or by its number alone.
const std::string* lineOfTable(const std::vector<std::string>& screen, int table) {
    static const std::regex cell(R"((?:^|\| )[ >*]\s*(\d+) )");
    for (const std::string& line : screen) {
        for (std::sregex_iterator it(line.begin(), line.end(), cell), end; it != end; ++it) {
            if (std::stoi((*it)[1]) == table) {
                return &line;
            }
        }
    }
    return nullptr;
}

// The cell of table n on its line: from its number to the next separator.
std::string cellOfTable(const std::vector<std::string>& screen, int table) {
    const std::string* line = lineOfTable(screen, table);
    if (line == nullptr) {
        return {};
    }
    const std::regex cell(R"((?:^|\| )([ >*]\s*)" + std::to_string(table) + R"( [^|]*))");
    std::smatch match;
    return std::regex_search(*line, match, cell) ? match[1].str() : std::string();
}

// A chip total as a narrow cell shows it: as it stands up to four characters, else in thousands.
std::string chipsText(int amount) {
    return amount < 10000 ? std::to_string(amount) : std::to_string((amount + 500) / 1000) + "k";
}

void expectFits(const std::vector<std::string>& screen, ScreenSize size) {
    ASSERT_EQ(static_cast<int>(screen.size()), size.rows);
    for (const std::string& line : screen) {
        EXPECT_LE(columnsOf(line), size.columns) << line;
    }
}

TEST(LiveView, At80By24EveryTableShowsItsRoundStateCountdownRoadAndChips) {
    const LiveState state = fixedState();
    const ScreenSize size{80, 24};
    const std::vector<std::string> screen = screenOf(renderLiveView(state, size));
    expectFits(screen, size);

    // The session: phone, play, run time, feed, balance, the played desk, the bet waiting, the
    // six figures, and the last message at the bottom.
    EXPECT_TRUE(contains(screen[0], "13800138000")) << screen[0];
    EXPECT_TRUE(contains(screen[0], "playing")) << screen[0];
    EXPECT_TRUE(contains(screen[0], "0小时1分钟23秒")) << screen[0];
    EXPECT_EQ(screen[1], "feed connected");
    EXPECT_TRUE(contains(screen[2], "balance 99850.5")) << screen[2];
    EXPECT_TRUE(contains(screen[2], "desk 7 百家乐7")) << screen[2];
    EXPECT_TRUE(contains(screen[2], "bet 庄 100 on table 7 round 5507")) << screen[2];
    for (const char* figure : {"today 150 / 3000", "month 1250.5 / 45000", "total -300 / 120000"}) {
        EXPECT_TRUE(contains(screen[3], figure)) << figure << ": " << screen[3];
    }
    EXPECT_TRUE(contains(screen.back(), "Ctrl+C")) << screen.back();
    // What the program waits for is never crowded out of a full first line.
    LiveState stopping = state;
    stopping.stage = "stopping";
    EXPECT_TRUE(contains(screenOf(renderLiveView(stopping, size))[0], "[stopping]"));
    EXPECT_TRUE(contains(screen.back(), "登录成功")) << screen.back();

    for (int table = 1; table <= 30; ++table) {
        SCOPED_TRACE("table " + std::to_string(table));
        const std::string cell = cellOfTable(screen, table);
        ASSERT_FALSE(cell.empty()) << "not on the screen";
        EXPECT_TRUE(contains(cell, " 3-" + std::to_string(20 + table) + " ")) << cell;
        const int countdown = table % 15 + 1;
        // The countdown in seconds, with its unit: never a bare number beside the chips.
        const std::string state = table % 3 == 0   ? "bet " + std::to_string(countdown) + "s"
                                  : table % 3 == 1 ? "deal"
                                                   : "wait";
        EXPECT_TRUE(contains(cell, " " + state + " ")) << cell;
        // The chips, in thousands where they would not fit ("B37k" for 37020).
        EXPECT_TRUE(contains(cell, "B" + chipsText(table * 1234) + " P")) << cell;
        EXPECT_TRUE(contains(cell, " P" + chipsText(table * 567) + " ")) << cell;
        // The road's latest results, as many as there is room for, end the cell.
        std::string trimmed = cell;
        while (!trimmed.empty() && trimmed.back() == ' ') {
            trimmed.pop_back();
        }
        const std::string road = roadOf(table);
        EXPECT_TRUE(trimmed.ends_with(" " + road.substr(road.size() - 7))) << cell;
    }
    // The played table is marked, the one with the waiting bet first of all.
    EXPECT_TRUE(cellOfTable(screen, 7).starts_with("* 7")) << cellOfTable(screen, 7);
    EXPECT_TRUE(cellOfTable(screen, 8).starts_with("  8")) << cellOfTable(screen, 8);

    // The roads are coloured by side, in colours a black Windows console shows readably: no dark
    // blue, no faint text (which it does not show).
    const std::string frame = renderLiveView(state, size);
    EXPECT_TRUE(contains(frame, "\x1b[91mB\x1b[0m"));
    EXPECT_TRUE(contains(frame, "\x1b[96mP\x1b[0m"));
    EXPECT_FALSE(contains(frame, "\x1b[34m"));
    EXPECT_FALSE(contains(frame, "\x1b[2m"));
}

TEST(LiveView, AWiderAndTallerTerminalGivesEachTableALineWithNameSerialAndLongerRoad) {
    const LiveState state = fixedState();
    const ScreenSize size{160, 45};
    const std::vector<std::string> screen = screenOf(renderLiveView(state, size));
    expectFits(screen, size);
    for (int table = 1; table <= 30; ++table) {
        SCOPED_TRACE("table " + std::to_string(table));
        const std::string* line = lineOfTable(screen, table);
        ASSERT_NE(line, nullptr);
        EXPECT_FALSE(contains(*line, " | ")) << "one table a line: " << *line;
        EXPECT_TRUE(contains(*line, "百家乐" + std::to_string(table) + " ")) << *line;
        EXPECT_TRUE(
            contains(*line, "3-" + std::to_string(20 + table) + "-" + std::to_string(5500 + table)))
            << *line;
        EXPECT_TRUE(contains(*line, "庄 " + std::to_string(table * 1234))) << *line;
        EXPECT_TRUE(contains(*line, "闲 " + std::to_string(table * 567))) << *line;
        // Room for the whole road of every table here (at most 40 results).
        EXPECT_TRUE(contains(*line, " " + roadOf(table))) << *line;
    }
    // What is left under the tables lists the latest events, right above the last line.
    EXPECT_TRUE(contains(screen[screen.size() - 2], "bet placed: table 7"))
        << screen[screen.size() - 2];
    EXPECT_TRUE(contains(screen[screen.size() - 3], "play started"));

    // A long shoe: the wider the terminal, the more of its latest results each line shows.
    LiveState longShoe = state;
    std::string results;
    for (int k = 0; k < 150; ++k) {
        results += "BPPBTBPBBP"[k % 10];
    }
    drawRoad(longShoe.panels[0], results);
    std::size_t shownBefore = 0;
    for (const ScreenSize size : {ScreenSize{120, 40}, ScreenSize{160, 40}, ScreenSize{240, 40}}) {
        SCOPED_TRACE(size.columns);
        const std::vector<std::string> lines = screenOf(renderLiveView(longShoe, size));
        expectFits(lines, size);
        const std::string* line = lineOfTable(lines, 1);
        ASSERT_NE(line, nullptr);
        std::string road = line->substr(line->find_last_of(' ', line->find_last_not_of(' ')) + 1);
        road.erase(road.find_last_not_of(' ') + 1);
        EXPECT_TRUE(results.ends_with(road)) << *line;
        EXPECT_GT(road.size(), shownBefore) << *line;
        // The road runs to the line's last column: no room left over while results wait.
        EXPECT_EQ(columnsOf(*line), size.columns) << *line;
        shownBefore = road.size();
    }

    // Wide but short: two columns of tables, still with names.
    const ScreenSize wideShort{160, 24};
    const std::vector<std::string> two = screenOf(renderLiveView(state, wideShort));
    expectFits(two, wideShort);
    for (int table = 1; table <= 30; ++table) {
        EXPECT_TRUE(contains(cellOfTable(two, table), "百家乐" + std::to_string(table))) << table;
    }
}

TEST(LiveView, ASmallTerminalAndHostileTextsNeverBreakTheFrame) {
    LiveState state = fixedState();
    // Texts from outside that try to move the cursor, retitle the terminal or add lines.
    state.lastMessage = "evil\x1b]0;owned\x07\x1b[2J\nsecond line\r";
    state.window.balance = "1\x1b[31m2";
    state.panels[0].title = "bad\nname";
    state.feed.state = FeedState::Reconnecting;
    state.feed.hallLoggedIn = false;
    state.feed.retryIn = std::chrono::seconds(4);
    state.feed.reason = "connection refused";

    for (const ScreenSize size :
         {ScreenSize{80, 24}, ScreenSize{40, 12}, ScreenSize{20, 3}, ScreenSize{200, 60}}) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        const std::string frame = renderLiveView(state, size);
        // Only the view's own colour sequences, nothing else that a terminal acts on.
        static const std::regex sgr("\x1b\\[[0-9;]*m");
        const std::string bare = std::regex_replace(frame, sgr, "");
        for (char c : bare) {
            EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
        }
        expectFits(screenOf(frame), size);
    }
    const std::vector<std::string> screen = screenOf(renderLiveView(state, {80, 24}));
    EXPECT_EQ(screen[1], "feed reconnecting in 4 s: connection refused");
    // 40 x 12 holds five rows of tables under a header whose figures take two lines: the rest
    // is said, not dropped silently.
    const std::vector<std::string> small = screenOf(renderLiveView(state, {40, 12}));
    bool told = false;
    for (const std::string& line : small) {
        told = told || contains(line, "26 more tables");
    }
    EXPECT_TRUE(told) << [&] {
        std::string all;
        for (const std::string& line : small) {
            all += line + "\n";
        }
        return all;
    }();
}

TEST(LineFit, PiecesGiveWayInTheirOrderAndWhatIsNeededStaysWhole) {
    const Piece name{" 百家乐国际贵宾厅", Style::Plain, 5, {}, true};
    const struct Case {
        const char* what;
        Pieces pieces;
        int width;
        std::string shown;
    } cases[] = {
        {"room enough", {{"table 7"}, name, {": won"}}, 80, "table 7 百家乐国际贵宾厅: won"},
        {"a name cut to the room left", {{"table 7"}, name, {": won"}}, 20, "table 7 百家乐~: won"},
        // One column short of a whole wide character: it is left out, not half shown.
        {"never half a wide character", {{"table 7"}, name, {": won"}}, 19, "table 7 百家~: won"},
        {"too little room to cut: it goes", {{"table 7"}, name, {": won"}}, 14, "table 7: won"},
        {"its shorter form first",
         {{"Velmora 2.3.6", Style::Bold, 4, "Velmora"}, {"  playing"}},
         16,
         "Velmora  playing"},
        {"then it goes",
         {{"Velmora 2.3.6", Style::Bold, 4, "Velmora"}, {"  playing"}},
         12,
         "  playing"},
        {"the highest yield first, the rightmost among equals",
         {{"a"}, {" bb", Style::Plain, 2}, {" cc", Style::Plain, 2}, {" dd", Style::Plain, 1}},
         7,
         "a bb dd"},
        {"then the next of them",
         {{"a"}, {" bb", Style::Plain, 2}, {" cc", Style::Plain, 2}, {" dd", Style::Plain, 1}},
         4,
         "a dd"},
        // Nothing may give way: the line cuts it, the pieces stay as they are.
        {"nothing to give", {{"挂机时间：0小时1分钟23秒"}}, 10, "挂机时间：0小时1分钟23秒"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plainText(fitPieces(c.pieces, c.width)), c.shown);
    }
}

// The header and a settled bet at the sizes people use, with the texts that made them overflow:
// the mode's name, a run of many hours, large figures and a long table name.
TEST(LiveView, TheRunClockTheSixFiguresAndASettledBetsOutcomeStayWholeAt80And120) {
    const std::string longName = "百家乐 国际贵宾厅 至尊七号桌 VIP";
    const struct Case {
        const char* what;
        ScreenSize size;
        bool simulated;
        std::string tableName;
        bool largeFigures;
    } cases[] = {
        {"80x24, real play", {80, 24}, false, "百家乐7", false},
        {"80x24, simulated, long name, large figures", {80, 24}, true, longName, true},
        {"120x40, real play, long name, large figures", {120, 40}, false, longName, true},
        {"120x40, simulated", {120, 40}, true, "百家乐7", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveState state = fixedState();
        WindowState& window = state.window;
        window.betMode.simulated = c.simulated;
        window.betModeText = c.simulated ? "模拟投注" : "真实投注";
        window.runTime = " 挂机时间：123小时45分钟6秒";
        state.panels[6].title = c.tableName;
        std::vector<std::string> figures = {"150", "1250.5", "-300", "3000", "45000", "120000"};
        if (c.largeFigures) {
            figures = {"-12345.67", "-123456.78", "-1234567.89", "234567.5", "3456789", "45678901"};
        }
        std::string* const fields[2][6] = {
            {&window.todayProfit, &window.monthProfit, &window.totalProfit, &window.todayTurnover,
             &window.monthTurnover, &window.totalTurnover},
            {&window.simulatedTodayProfit, &window.simulatedMonthProfit,
             &window.simulatedTotalProfit, &window.simulatedTodayTurnover,
             &window.simulatedMonthTurnover, &window.simulatedTotalTurnover}};
        for (std::size_t i = 0; i < figures.size(); ++i) {
            *fields[c.simulated ? 1 : 0][i] = figures[i];
        }
        if (c.simulated) {
            window.simulatedBalance = "10095";
        }

        BetSettledEvent settled;
        settled.table = 7;
        settled.name = c.tableName;
        settled.roundSerial = "1003331";
        settled.side = Side::Banker;
        settled.result = Side::Banker;
        settled.amount = Money::fromUnits(100);
        settled.profit = Money::fromUnits(95);
        settled.outcome = BetSettledEvent::Outcome::Won;
        settled.simulated = c.simulated;
        if (c.simulated) {
            settled.simulatedBalance = Money::fromUnits(10095);
        }
        Pieces line = eventPieces(settled);
        line.insert(line.begin(), Piece{"12:00:30 "});
        state.recentEvents.push_back(line);

        const std::vector<std::string> screen = screenOf(renderLiveView(state, c.size));
        expectFits(screen, c.size);
        EXPECT_TRUE(contains(screen[0], "挂机时间：123小时45分钟6秒")) << screen[0];
        EXPECT_TRUE(contains(screen[0], c.simulated ? "模拟投注" : "playing")) << screen[0];

        // Every figure whole in the lines above the tables, each beside its period's name.
        const auto rule = std::find(screen.begin(), screen.end(), std::string(c.size.columns, '-'));
        ASSERT_NE(rule, screen.end());
        std::string header;
        for (auto it = screen.begin(); it != rule; ++it) {
            header += *it + "\n";
        }
        for (std::size_t i = 0; i < figures.size(); ++i) {
            // "today 150 / 3000" on one line, or "today 150" above "today 3000".
            const std::string period = std::array{"today", "month", "total"}[i % 3];
            const std::string figure = std::regex_replace(figures[i], std::regex(R"(\.)"), R"(\.)");
            const std::regex whole(period + R"( +(\S+ / )?)" + figure + "( |\n)");
            EXPECT_TRUE(std::regex_search(header, whole)) << figures[i] << "\n" << header;
        }
        EXPECT_TRUE(contains(header, "profit")) << header;
        EXPECT_TRUE(contains(header, "turnover")) << header;
        EXPECT_TRUE(contains(header, "desk 7")) << header;
        EXPECT_TRUE(contains(header, "bet 庄 100 on table 7")) << header;

        // The settled bet's outcome and profit, whatever the name's length; the name itself
        // where there is room for it.
        const std::string& last = screen[screen.size() - 2];
        EXPECT_TRUE(contains(last, "settled: table 7")) << last;
        EXPECT_TRUE(contains(last, ": 庄 100")) << last;
        EXPECT_TRUE(contains(last, ", won, profit 95")) << last;
        if (c.size.columns >= 120) {
            EXPECT_TRUE(contains(last, c.tableName + " ")) << last;
        }
    }
}

TEST(TextWidth, CountsColumnsAndCutsOnlyBetweenCharacters) {
    const struct {
        std::string text;
        int width;
        int columns;
        std::string clipped;
    } cases[] = {
        {"abc", 2, 3, "ab"},
        {"百家乐1", 5, 7, "百家"},  // a wide character never half shown
        {"百家乐1", 7, 7, "百家乐1"},
        {"e\xCC\x81te", 2, 3, "e\xCC\x81t"},  // a combining accent takes no column
        {"\xFF\xFEx", 2, 3, "\xFF\xFE"},      // bytes that are not UTF-8 take one column each
        {"", 3, 0, ""},
        {"abc", 0, 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(displayWidth(c.text), c.columns);
        EXPECT_EQ(clipToWidth(c.text, c.width), c.clipped);
    }
    EXPECT_EQ(clipToWidth("百家乐12", 6, true), "百家~");
    EXPECT_EQ(clipToWidth("百家乐7 国际厅", 9, true), "百家乐7~");
    EXPECT_EQ(fitToWidth("百", 4), "百  ");
    EXPECT_EQ(fitToWidth("7", 3, true), "  7");
    EXPECT_EQ(printableText("a\x1b[2Jb\nc\xC2\x9B"
                            "d\xFF"),
              "a [2Jb c d\xEF\xBF\xBD");
}

}  // namespace
}  // namespace velmora::cli
