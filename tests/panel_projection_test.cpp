/*
 * Checks how a table's state becomes the captions, list cells and road grid of a panel. The first
 * two tests fill a TableState by hand and pass it to panelStateOf, which isolates the projection.
 * The later ones write through a TableStore and read the outcome from snapshot(), so they also
 * cover the store's setters. Rows are addressed by the index openRound returns, so a round has to
 * be opened before its cards, stake or settlement can be written.
 */
#include "model/table_store.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The panel's texts are made from its typed state only: each case sets values and reads the
// captions and cells a window shows.
namespace velmora {
namespace {

using Cells = std::array<std::string, PanelState::kListColumns>;

// The defaults let a case name just the leading values it needs. tieStake comes last, after the
// profit, although its cell stands before the reply and the profit; a tie case must therefore pass
// the two empty stakes, the reply and the profit first.
ResultRow rowOf(std::string round, std::string player = {}, std::string banker = {},
                std::optional<RoundResult> result = {}, std::optional<Money> playerStake = {},
                std::optional<Money> bankerStake = {}, std::string reply = {},
                std::optional<Money> profit = {}, std::optional<Money> tieStake = {}) {
    ResultRow row;
    row.round = std::move(round);
    row.playerCards = std::move(player);
    row.bankerCards = std::move(banker);
    row.result = result;
    row.playerStake = playerStake;
    row.bankerStake = bankerStake;
    row.tieStake = tieStake;
    row.betReply = std::move(reply);
    row.profit = profit;
    return row;
}

TEST(PanelProjection, LabelsAreMadeFromTheTypedState) {
    struct Labels {
        std::string title, time, round, side, bankerChips, playerChips, status;
    };
    const struct {
        const char* name;
        std::function<void(TableState&)> set;
        Labels expected;
    } cases[] = {
        {"a dash for the countdown and the round before the feed tells them",
         [](TableState&) {},
         {"Table", "时间：—", "局号：—", "无", "", "", "接口状态提示"}},
        {"a round, its countdown and a bet on the banker",
         [](TableState& s) {
             // The round caption joins number and serial with a dash: "6-12" and "3456" give
             // "局号：6-12-3456".
             s.title = "百家乐3";
             s.roundNumber = "6-12";
             s.roundSerial = "3456";
             s.countdownText = "12";
             s.countdown = 12;
             s.shownSide = Side::Banker;
         },
         {"百家乐3", "时间：12", "局号：6-12-3456", "庄", "", "", "接口状态提示"}},
        {"a bet on the player",
         [](TableState& s) { s.shownSide = Side::Player; },
         {"Table", "时间：—", "局号：—", "闲", "", "", "接口状态提示"}},
        {"a countdown shown as it came",
         [](TableState& s) { s.countdownText = "07"; },
         {"Table", "时间：07", "局号：—", "无", "", "", "接口状态提示"}},
        {"a closed feed: the title says so and the countdown no longer shows",
         [](TableState& s) {
             s.title = "百家乐5";
             s.roundNumber = "6-12";
             s.roundSerial = "3456";
             s.countdownText = "12";
             s.countdown = 12;
             // The countdown text "12" is still in the state, but a closed feed makes the caption
             // a dash. The round caption is unaffected.
             s.feedClosed = true;
         },
         {"百家乐5  （实时数据已断开）", "时间：—", "局号：6-12-3456", "无", "", "",
          "接口状态提示"}},
        {"chip totals, one of them missing from the feed",
         [](TableState& s) {
             s.bankerChips = ChipTotal::of("12000");
             // An empty total still gets its caption, with nothing after the colon. In the cases
             // that set no total at all, the whole caption is empty.
             s.playerChips = ChipTotal::of("");
             s.status = "下注接口ok0";
         },
         {"Table", "时间：—", "局号：—", "无", "本桌庄筹码：12000", "本桌闲筹码：", "下注接口ok0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each case, so fields the case leaves alone show their defaults, such
        // as the title "Table" and the side "无".
        TableState state;
        c.set(state);
        const PanelState panel = panelStateOf(4, state);
        EXPECT_EQ(panel.table, 4);
        EXPECT_EQ(panel.title, c.expected.title);
        EXPECT_EQ(panel.time, c.expected.time);
        EXPECT_EQ(panel.round, c.expected.round);
        EXPECT_EQ(panel.side, c.expected.side);
        EXPECT_EQ(panel.bankerChips, c.expected.bankerChips);
        EXPECT_EQ(panel.playerChips, c.expected.playerChips);
        EXPECT_EQ(panel.status, c.expected.status);
    }
}

TEST(PanelProjection, RowCellsAreMadeFromTheRoundAndItsBet) {
    // Amounts are given in hundredths, so money(14250) must appear in the cell as "142.5". Cells
    // 4, 5 and 6 hold the player, banker and tie stakes, cell 7 the reply and cell 8 the profit.
    // An unset stake leaves its cell empty, while a stake of zero shows "0".
    const auto money = [](std::int64_t hundredths) { return Money::fromHundredths(hundredths); };
    const struct {
        const char* name;
        ResultRow row;
        Cells cells;
    } cases[] = {
        {"a new round", rowOf("6-1"), {"6-1", "", "", "", "", "", "", "", ""}},
        {"hands without a result yet",
         rowOf("6-1", "9", "", std::nullopt),
         {"6-1", "9", "", "", "", "", "", "", ""}},
        {"a player win",
         rowOf("6-2", "99", "7", RoundResult{8, Side::Player}),
         {"6-2", "99", "7", "8点:闲赢", "", "", "", "", ""}},
        {"a banker bet won",
         rowOf("6-3", "K2", "63", RoundResult{9, Side::Banker}, std::nullopt, money(15000),
               "投注成功", money(14250)),
         {"6-3", "K2", "63", "9点:庄赢", "", "150", "", "投注成功", "142.5"}},
        {"a player bet lost",
         rowOf("6-4", "K2", "63", RoundResult{9, Side::Banker}, money(10000), std::nullopt,
               "投注成功", money(-10000)),
         {"6-4", "K2", "63", "9点:庄赢", "100", "", "", "投注成功", "-100"}},
        {"a refused bet",
         rowOf("6-5", "", "", std::nullopt, std::nullopt, std::nullopt, "余额不足"),
         {"6-5", "", "", "", "", "", "", "余额不足", ""}},
        {"nothing staked",
         rowOf("6-6", "1", "2", std::nullopt, std::nullopt, money(0)),
         {"6-6", "1", "2", "", "", "0", "", "", ""}},
        {"a tie bet lost, its stake in its own column",
         rowOf("6-7", "0K5", "1", RoundResult{5, Side::Player}, std::nullopt, std::nullopt,
               "投注成功", money(-3000), money(3000)),
         {"6-7", "0K5", "1", "5点:闲赢", "", "", "30", "投注成功", "-30"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableState state;
        // The plain row in front puts the tested row at index 1, which shows that rows keep their
        // order and that one row's values don't spill into another.
        state.rows = {rowOf("6-0"), c.row};
        const PanelState panel = panelStateOf(1, state);
        ASSERT_EQ(panel.rows.size(), 2u);
        EXPECT_EQ(panel.rows[1], c.cells);
        EXPECT_EQ(panel.rows[0], (Cells{"6-0", "", "", "", "", "", "", "", ""}));
    }
}

// What the typed interface writes reaches both the texts and the typed fields of a snapshot, and
// a settled bet's stake lands in its side's column.
TEST(PanelProjection, TheTypedInterfaceFillsTextsAndValuesAlike) {
    TableStore panel(2, nullptr);
    panel.setTitle("百家乐2");
    panel.setPhase(RoundPhase::Betting, "betting");
    const int row = panel.openRound("3-7", "801", false);
    panel.setCountdown("15", 15);
    // The caption keeps the feed's text as it came, "12000.50" with its last zero, and the amount
    // is parsed beside it as 1200050 hundredths. "n/a" can't be parsed, so it is still shown but
    // has no amount.
    panel.setChips(ChipTotal::of("12000.50"), ChipTotal::of("n/a"));
    panel.setShownSide(Side::Tie);
    panel.setCards(row, "0K5", "1", RoundResult{5, Side::Player});
    // No placeRow came before, so the 30 in the tie column comes from the settlement alone. No
    // reply was set either, which is why cell 7 stays empty in the row expected below.
    panel.settleRow(row, Side::Tie, Money::fromUnits(30), -Money::fromUnits(30));
    panel.setRoad({Side::Player, Side::Banker});

    const PanelState s = panel.snapshot();
    EXPECT_EQ(s.round, "局号：3-7-801");
    EXPECT_EQ(s.roundNumber, "3-7");
    EXPECT_EQ(s.roundSerial, "801");
    EXPECT_EQ(s.phase, RoundPhase::Betting);
    EXPECT_EQ(s.roundState, "betting");
    EXPECT_EQ(s.time, "时间：15");
    EXPECT_EQ(s.countdown, 15);
    EXPECT_EQ(s.bankerChips, "本桌庄筹码：12000.50");
    EXPECT_EQ(s.bankerChipsAmount, Money::fromHundredths(1200050));
    EXPECT_EQ(s.playerChips, "本桌闲筹码：n/a");
    EXPECT_EQ(s.playerChipsAmount, std::nullopt);
    EXPECT_EQ(s.side, "和");
    EXPECT_EQ(s.shownSide, Side::Tie);
    EXPECT_EQ(s.rows.at(0), (Cells{"3-7", "0K5", "1", "5点:闲赢", "", "", "30", "", "-30"}));
    EXPECT_EQ(s.road, (std::vector<Side>{Side::Player, Side::Banker}));
    EXPECT_EQ(s.grid.at(0).text, "闲");
    // The road's second entry lands in cell 29, not in the cell after the first, so a road index
    // can't be used as a grid index.
    EXPECT_EQ(s.grid.at(29).text, "庄");
}

// A bet shows in its round's row from the moment it is placed, on every side the tie's included;
// one the casino refused shows no stake; settlement keeps the stake where placing put it.
TEST(PanelProjection, APlacedBetShowsItsStakeInItsRowAtOnce) {
    const struct {
        Side side;
        std::size_t column;
    } cases[] = {{Side::Player, 4}, {Side::Banker, 5}, {Side::Tie, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(sideName(c.side)));
        TableStore panel(1, nullptr);
        const int row = panel.openRound("3-1", "900", false);
        panel.placeRow(row, c.side, Money::fromUnits(100));
        PanelState s = panel.snapshot();
        EXPECT_EQ(s.rows.at(0)[c.column], "100");
        // Checks the other two stake columns as well, so a stake written to more than one side
        // would fail.
        for (std::size_t other : {4u, 5u, 6u}) {
            if (other != c.column) {
                EXPECT_EQ(s.rows.at(0)[other], "");
            }
        }
        // Settling passes the same stake again. The cell must still read "100" afterwards, so the
        // settlement sets the stake and does not add to it.
        panel.settleRow(row, c.side, Money::fromUnits(100), -Money::fromUnits(100));
        s = panel.snapshot();
        EXPECT_EQ(s.rows.at(0)[c.column], "100");
        EXPECT_EQ(s.rows.at(0)[8], "-100");

        // The second round gets its own row, index 1, and leaves the settled row 0 behind it.
        const int next = panel.openRound("3-2", "901", false);
        panel.placeRow(next, c.side, Money::fromUnits(50));
        panel.setBetReply(next, "余额不足");
        // Clearing takes away just the stake; the refusal text set before it must stay in the
        // reply cell.
        panel.clearRowStake(next);
        // s is a value taken earlier and doesn't follow the store, so it has to be read again
        // after each change.
        s = panel.snapshot();
        EXPECT_EQ(s.rows.at(1)[c.column], "");
        EXPECT_EQ(s.rows.at(1)[7], "余额不足");
    }
}

// The feed's close marks what the panel shows as no longer live, and its return clears it.
TEST(PanelProjection, AClosedFeedIsSaidInTheTitleUntilItIsBack) {
    TableStore panel(3, nullptr);
    panel.setTitle("百家乐3");
    panel.setCountdown("9", 9);
    panel.setFeedClosed(true);
    PanelState s = panel.snapshot();
    EXPECT_EQ(s.title, "百家乐3  （实时数据已断开）");
    // The closed mark is added to the title alone; the name stays as it was set.
    EXPECT_EQ(s.name, "百家乐3");
    EXPECT_EQ(s.time, "时间：—");
    EXPECT_TRUE(s.feedClosed);
    panel.setFeedClosed(false);
    s = panel.snapshot();
    EXPECT_EQ(s.title, "百家乐3");
    // The countdown returns without being set again, so closing the feed hides the value and does
    // not erase it.
    EXPECT_EQ(s.time, "时间：9");
}

}  // namespace
}  // namespace velmora
