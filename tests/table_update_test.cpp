#include "tables/table_update.h"

#include "betting/bet_outcome.h"
#include "betting/round_settlement.h"
#include "support/betting_fixture.h"
#include "support/round_steps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using Label = TableStore::Label;
using testing::BettingFixture;
using testing::feedUpdateOf;
using testing::InlineRoundSteps;

constexpr std::uint32_t kConnection = 7;

// As an accepted ante does: the bet pending for the table's current round, its side shown, sent
// and taken by the casino (answer Awaiting: sent, the casino's answer still to come).
void acceptAnte(BettingContext& context, int table, Side side, std::int32_t amount,
                CasinoAnswer answer = CasinoAnswer::Taken) {
    TableSlot& slot = *context.session.slot(table);
    PendingBet bet;
    bet.table = table;
    bet.roundSerial = slot.round.serial;
    bet.roundNumber = slot.round.number;
    bet.sent = true;
    bet.side = side;
    bet.amount = Money::fromUnits(amount);
    slot.display.store->setShownSide(side);
    bet.run = context.play.state().run;
    ASSERT_TRUE(context.play.holdBet(bet, {}));
    context.play.endAnte(table, context.play.state().run, AnteOutcome::Accepted);
    if (answer != CasinoAnswer::Awaiting) {
        context.play.answerBet(table, answer == CasinoAnswer::Taken ? "" : "NOT_ENOUGH_BALANCE");
    }
}

// As an accepted ante whose decision was not staked on does: the round is kept, nothing sent.
void acceptWithoutStake(BettingContext& context, int table) {
    TableSlot& slot = *context.session.slot(table);
    PendingBet bet;
    bet.table = table;
    bet.roundSerial = slot.round.serial;
    bet.roundNumber = slot.round.number;
    bet.run = context.play.state().run;
    ASSERT_TRUE(context.play.holdBet(bet, {}));
    context.play.endAnte(table, context.play.state().run, AnteOutcome::Accepted);
}

// The round's result as its road letter, empty for none.
std::string resultLetter(const TableSlot& slot) {
    return slot.round.result ? std::string(1, sideLetter(*slot.round.result)) : std::string();
}

// The shoe's history as road letters.
std::string historyLetters(const TableSlot& slot) {
    std::string letters;
    for (Side side : slot.history) {
        letters += sideLetter(side);
    }
    return letters;
}

class TableUpdateTest : public ::testing::Test {
protected:
    TableUpdateTest() {
        // The bet is whatever the test says; settlement, report and statistics are the real ones.
        steps.bet = [this](const BettingOpened& opened) {
            bets.emplace_back(opened.table, opened.connectionId);
            opened_.push_back(opened);
            acceptWithoutStake(fixture.context, opened.table);  // as an accepted ante does
        };
    }

    void update(int table, const std::string& json) {
        processTableUpdate(fixture.session, fixture.play, steps, table, feedUpdateOf(json),
                           kConnection);
    }
    void betting(int table, const std::string& rn, const std::string& rs, int cd = 10) {
        update(table, R"({"st":"betting","rn":")" + rn + R"(","rs":")" + rs + R"(","cd":")" +
                          std::to_string(cd) + R"(","pk":",,,,,"})");
    }
    void cards(int table, const std::string& pk) {
        update(table, R"({"st":"dealing","pk":")" + pk + R"("})");
    }
    void waiting(int table) { update(table, R"({"st":"waiting"})"); }
    // One whole round: betting, the final cards, waiting.
    void round(int table, const std::string& rn, const std::string& rs, const std::string& pk) {
        betting(table, rn, rs);
        cards(table, pk);
        waiting(table);
    }
    void play(int table) { fixture.playOn(table); }
    int desk() const { return fixture.play.state().desk; }

    TableSlot& slot(int table) { return *fixture.session.slot(table); }
    TableStore& panel(int table) { return fixture.panel(table); }

    BettingFixture fixture;
    InlineRoundSteps steps{fixture.context, fixture.play};
    std::vector<std::pair<int, std::uint32_t>> bets;
    std::vector<BettingOpened> opened_;
};

// Player ace and ten, banker king and queen.
constexpr const char* kPlayerOne = "1.1,2.13,1.10,3.12,,";
// Player 9+9 (8), banker 7.
constexpr const char* kPlayerEight = "1.9,2.7,3.9,,,";
// Player K+2 (2), banker 6+3 (9).
constexpr const char* kBankerNine = "1.13,2.6,3.2,4.3,,";
// Player 5+4, banker K+9: both 9.
constexpr const char* kTieNine = "1.5,2.13,3.4,4.9,,";

TEST_F(TableUpdateTest, CardsGivePointsAndResultOfTheCurrentRow) {
    const struct {
        const char* pk;
        const char* player;
        const char* banker;
        const char* result;
        const char* letter;
    } cases[] = {
        {kPlayerOne, "10", "KQ", "1点:闲赢", "P"},
        {kPlayerEight, "99", "7", "8点:闲赢", "P"},
        {kBankerNine, "K2", "63", "9点:庄赢", "B"},
        {kTieNine, "54", "K9", "9点:和局", "T"},
    };
    int serial = 100;
    for (const auto& c : cases) {
        betting(1, "9-" + std::to_string(serial), std::to_string(serial));
        ++serial;
        cards(1, c.pk);
        const int row = slot(1).listRow;
        EXPECT_EQ(panel(1).cell(row, 1), c.player) << c.pk;
        EXPECT_EQ(panel(1).cell(row, 2), c.banker) << c.pk;
        EXPECT_EQ(panel(1).cell(row, 3), c.result) << c.pk;
        EXPECT_EQ(resultLetter(slot(1)), c.letter) << c.pk;
    }
}

TEST_F(TableUpdateTest, PartialAndEmptyCardsLeaveTheResultAlone) {
    betting(1, "9-2", "500");
    cards(1, "1.9,,,,,");  // only the player's first card: no result yet
    EXPECT_EQ(panel(1).cell(0, 1), "9");
    EXPECT_EQ(panel(1).cell(0, 3), "");
    EXPECT_EQ(resultLetter(slot(1)), "");

    cards(1, kPlayerEight);
    cards(1, ",,,,,");
    update(1, R"({"st":"dealing"})");
    EXPECT_EQ(panel(1).cell(0, 1), "99");
    EXPECT_EQ(panel(1).cell(0, 3), "8点:闲赢");
    EXPECT_EQ(resultLetter(slot(1)), "P");
}

TEST_F(TableUpdateTest, AnEntryWithoutOneDotCountsItsCharacters) {
    betting(1, "9-2", "500");
    cards(1, "45,1.1.1,,,,");
    EXPECT_EQ(panel(1).cell(0, 1), "45");
    EXPECT_EQ(panel(1).cell(0, 2), "1.1.1");
    EXPECT_EQ(panel(1).cell(0, 3), "9点:闲赢");  // 4+5 against 1+1+1
}

TEST_F(TableUpdateTest, RepeatedBettingUpdatesOpenOneRound) {
    betting(1, "9-2", "500", 12);
    betting(1, "9-2", "500", 11);
    betting(1, "9-2", "500", 10);
    EXPECT_EQ(panel(1).rowCount(), 1);
    EXPECT_EQ(panel(1).cell(0, 0), "9-2");
    EXPECT_EQ(panel(1).text(Label::Round), "局号：9-2-500");
    EXPECT_EQ(panel(1).text(Label::Time), "时间：10");
    EXPECT_EQ(panel(1).visibleRow(), 0);
    EXPECT_EQ(fixture.session.betStateOf(1)->lastRoundSerial, "500");

    betting(1, "9-3", "501");
    EXPECT_EQ(panel(1).rowCount(), 2);
    EXPECT_EQ(slot(1).listRow, 1);
    EXPECT_EQ(panel(1).visibleRow(), 1);

    // The round's state follows the feed; an update without one leaves it.
    EXPECT_EQ(panel(1).roundState(), "betting");
    cards(1, kPlayerOne);
    EXPECT_EQ(panel(1).roundState(), "dealing");
    update(1, R"({"cd":"3"})");
    EXPECT_EQ(panel(1).roundState(), "dealing");
}

TEST_F(TableUpdateTest, FirstRoundOfAShoeClearsListGridAndHistory) {
    const struct {
        const char* rn;
        bool newShoe;
    } cases[] = {{"8-1", true}, {"8-0", true}, {"8-10", false}, {"8-11", false}, {"81", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rn);
        round(1, "7-2", "10", kBankerNine);
        round(1, "7-3", "11", kPlayerEight);
        ASSERT_GE(slot(1).history.size(), 2u);
        const std::string historyBefore = historyLetters(slot(1));
        const std::string csvBefore = slot(1).historyCsv;
        const int rowsBefore = panel(1).rowCount();

        betting(1, c.rn, "12");
        // The ante's history text stays until the next round end rebuilds it.
        EXPECT_EQ(slot(1).historyCsv, csvBefore);
        if (c.newShoe) {
            EXPECT_EQ(panel(1).rowCount(), 1);
            EXPECT_EQ(panel(1).cell(0, 0), c.rn);
            EXPECT_EQ(panel(1).gridCell(0, 0).text, "");
            EXPECT_EQ(historyLetters(slot(1)), "");
            EXPECT_EQ(slot(1).round.playerCards, "");
            EXPECT_EQ(slot(1).round.bankerCards, "");
        } else {
            EXPECT_EQ(panel(1).rowCount(), rowsBefore + 1);
            EXPECT_EQ(historyLetters(slot(1)), historyBefore);
            EXPECT_FALSE(panel(1).gridCell(0, 0).text.empty());
        }
        round(1, "7-1", "13", kTieNine);  // a fresh shoe for the next case
    }
}

TEST_F(TableUpdateTest, WaitingOnAnotherTableKeepsHistoryAndRoadOnly) {
    play(2);
    panel(1).setShownSide(Side::Banker);
    round(1, "7-1", "10", kBankerNine);
    round(1, "7-2", "11", kPlayerOne);
    round(1, "7-3", "12", kTieNine);
    EXPECT_EQ(historyLetters(slot(1)), "BPT");
    EXPECT_EQ(slot(1).historyCsv, "B,P,T");
    EXPECT_EQ(panel(1).gridCell(0, 0).text, "庄");
    EXPECT_EQ(panel(1).gridCell(2, 0).text, "和");
    EXPECT_EQ(panel(1).text(Label::Xn), "庄");  // nothing settled
    EXPECT_TRUE(fixture.service.requests().empty());
    EXPECT_EQ(desk(), 2);
    // Only the selected table bets; this one did not ask.
    EXPECT_TRUE(bets.empty());
}

TEST_F(TableUpdateTest, BetTriggerNeedsMoreThanTwoSecondsOnThePlayedTable) {
    const struct {
        const char* name;
        int cd;
        PlayPhase phase;
        int desk;     // the played table, 0 none
        int pending;  // the table with a bet in flight, 0 none
        bool bet;
    } cases[] = {
        {"three seconds", 3, PlayPhase::Running, 1, 0, true},
        {"two seconds", 2, PlayPhase::Running, 1, 0, false},
        {"not running", 10, PlayPhase::Stopped, 1, 0, false},
        {"stopping", 10, PlayPhase::Stopping, 1, 0, false},
        {"other table", 10, PlayPhase::Running, 2, 0, false},
        {"no selection", 10, PlayPhase::Running, 0, 0, false},
        {"bet in flight", 10, PlayPhase::Running, 1, 1, false},
        {"another table's bet in flight", 10, PlayPhase::Running, 1, 3, false},
    };
    int serial = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BettingFixture fresh;
        InlineRoundSteps freshSteps(fresh.context, fresh.play);
        std::vector<std::pair<int, std::uint32_t>> asked;
        freshSteps.bet = [&](const BettingOpened& opened) {
            asked.emplace_back(opened.table, opened.connectionId);
        };
        fresh.playOn(c.desk);
        if (c.pending != 0) {
            PendingBet bet;
            bet.table = c.pending;
            bet.roundSerial = "1";
            bet.run = fresh.play.state().run;
            ASSERT_TRUE(fresh.play.holdBet(bet, {}));
        }
        if (c.phase == PlayPhase::Stopping) {
            fresh.play.beginStop(PlayCause::User, {});
        } else if (c.phase == PlayPhase::Stopped) {
            fresh.stopPlay();
        }
        ++serial;
        processTableUpdate(
            fresh.session, fresh.play, freshSteps, 1,
            feedUpdateOf(R"({"st":"betting","rn":"5-)" + std::to_string(serial) + R"(","rs":")" +
                         std::to_string(serial) + R"(","cd":")" + std::to_string(c.cd) + R"("})"),
            kConnection);
        EXPECT_EQ(asked.size(), c.bet ? 1u : 0u);
        if (c.bet) {
            EXPECT_EQ(asked[0], std::make_pair(1, kConnection));
            EXPECT_EQ(fresh.session.slot(1)->round.phase, RoundPhase::None);
        }
    }
}

TEST_F(TableUpdateTest, ARefusedAnteIsAskedAgainOnTheNextBettingUpdate) {
    play(1);
    steps.bet = [this](const BettingOpened& opened) {
        bets.emplace_back(opened.table, opened.connectionId);  // no bet kept
    };
    betting(1, "5-2", "50", 12);
    betting(1, "5-2", "50", 11);
    update(1, R"({"st":"dealing","cd":"9"})");
    EXPECT_EQ(bets.size(), 2u);
}

// The ante request and the bet frame carry the round serial as a number: one that is no plain
// number would name another round, or none. Such a round of the played table gets no ante, its
// status says why once, and the next round with a sound serial is bet on as usual.
TEST(TableUpdateBets, ARoundWhoseSerialIsNoPlainNumberGetsNoAnte) {
    const std::vector<std::string> serials = {
        R"("rs":"R12")", R"("rs":"0123")", R"("rs":"")",    R"("rs":"9223372036854775808")",
        R"("rs":"1e5")", R"("rs":"-5")",   R"("rs":" 12")", R"("rs":12.5)",
        "(missing)"};
    for (const std::string& serial : serials) {
        SCOPED_TRACE(serial);
        BettingFixture fixture;
        InlineRoundSteps steps(fixture.context, fixture.play);
        std::vector<BettingOpened> asked;
        steps.bet = [&](const BettingOpened& opened) { asked.push_back(opened); };
        fixture.playOn(1);
        const std::string member = serial == "(missing)" ? std::string() : serial + ",";
        for (const char* countdown : {"10", "9"}) {
            processTableUpdate(fixture.session, fixture.play, steps, 1,
                               feedUpdateOf(R"({"st":"betting","rn":"5-2",)" + member +
                                            R"("cd":")" + countdown + R"("})"),
                               kConnection);
        }
        EXPECT_TRUE(asked.empty());
        EXPECT_EQ(fixture.play.state().anteTable, 0);
        EXPECT_EQ(fixture.panel(1).text(TableStore::Label::Status), "投注失败：局号无效");

        fixture.panel(1).setStatus("");
        processTableUpdate(fixture.session, fixture.play, steps, 1,
                           feedUpdateOf(R"({"st":"betting","rn":"5-2",)" + member + R"("cd":"8"})"),
                           kConnection);
        EXPECT_EQ(fixture.panel(1).text(TableStore::Label::Status), "") << "told once a round";

        processTableUpdate(
            fixture.session, fixture.play, steps, 1,
            feedUpdateOf(R"({"st":"betting","rn":"5-3","rs":"9223372036854775807","cd":"10"})"),
            kConnection);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].roundSerial, "9223372036854775807");
    }
}

// The table's updates go on while its round's steps run elsewhere: one ante at a time, and none
// while the last round's settlement is still being reported.
TEST(TableUpdateEvents, OneAnteInFlightAndNoneWhileTheLastRoundIsReported) {
    struct Recorded : RoundEvents {
        void bettingOpened(const BettingOpened& event) override { opened.push_back(event); }
        void roundClosed(const RoundClosed& event) override { closed.push_back(event); }
        std::vector<BettingOpened> opened;
        std::vector<RoundClosed> closed;
    } events;
    BettingFixture fixture;
    TableSlot& slot = *fixture.session.slot(1);
    fixture.playOn(1);
    fixture.play.endAnte(1, fixture.play.state().run,
                         AnteOutcome::KeepTable);  // code 3: the table stays selected
    const auto update = [&](const char* json) {
        processTableUpdate(fixture.session, fixture.play, events, 1, feedUpdateOf(json),
                           kConnection);
    };

    update(R"({"st":"betting","rn":"5-2","rs":"50","cd":"12"})");
    ASSERT_EQ(events.opened.size(), 1u);
    EXPECT_EQ(events.opened[0].roundSerial, "50");
    EXPECT_EQ(fixture.play.state().anteTable, 1);
    update(R"({"st":"betting","rn":"5-2","rs":"50","cd":"11"})");
    EXPECT_EQ(events.opened.size(), 1u) << "the first ante is still on its way";
    fixture.play.endAnte(1, fixture.play.state().run, std::nullopt);  // it came back without a bet
    update(R"({"st":"betting","rn":"5-2","rs":"50","cd":"10"})");
    ASSERT_EQ(events.opened.size(), 2u) << "asked again, as after any ante without a bet";

    // This one is accepted; the round ends and is handed on for settlement.
    acceptWithoutStake(fixture.context, 1);
    fixture.play.endAnte(1, fixture.play.state().run, AnteOutcome::KeepTable);
    update(R"({"st":"dealing","pk":"1.9,2.7,3.9,,,"})");
    EXPECT_FALSE(slot.bettingOpen);
    update(R"({"st":"waiting","rn":"5-2","rs":"50"})");
    ASSERT_EQ(events.closed.size(), 1u);
    EXPECT_EQ(events.closed[0].endingSerial, "50");
    EXPECT_EQ(events.closed[0].result, Side::Player);
    EXPECT_TRUE(slot.settling.load());
    EXPECT_EQ(fixture.play.state().desk, 1) << "released once the report is done";

    fixture.play.finishBet(1);  // settled, its report on its way
    update(R"({"st":"betting","rn":"5-3","rs":"51","cd":"12"})");
    EXPECT_EQ(events.opened.size(), 2u) << "no ante before the last round's report";
    finishSettledRound(fixture.context, 1);
    EXPECT_FALSE(slot.settling.load());
    EXPECT_EQ(fixture.play.state().desk, 1) << "code 3 keeps the table";
    update(R"({"st":"betting","rn":"5-3","rs":"51","cd":"11"})");
    ASSERT_EQ(events.opened.size(), 3u);
    EXPECT_EQ(events.opened[2].roundSerial, "51");
    EXPECT_EQ(events.opened[2].historyCsv, "P");
}

TEST_F(TableUpdateTest, TheAnteCarriesTheShoeHistory) {
    play(1);
    std::vector<std::string> histories;
    steps.bet = [&](const BettingOpened& opened) { histories.push_back(opened.historyCsv); };
    fixture.play.endAnte(1, fixture.play.state().run,
                         AnteOutcome::KeepTable);  // the table stays selected
    fixture.play.dropDesk();                       // just watch the first rounds
    round(1, "3-1", "1", kBankerNine);
    round(1, "3-2", "2", kPlayerOne);
    fixture.play.selectDesk(1);
    betting(1, "3-3", "3");
    // A new shoe: its first ante still carries the history of the shoe that ended, which stays
    // until the next round end rebuilds it from the new shoe.
    betting(1, "4-1", "4");
    cards(1, kPlayerEight);
    waiting(1);
    betting(1, "4-2", "5");
    EXPECT_EQ(histories, (std::vector<std::string>{"B,P", "B,P", "P"}));
}

TEST_F(TableUpdateTest, RoundEndOfThePlayedTableSettlesReportsAndReleasesTheTable) {
    play(1);
    fixture.service.standing("/bet/userLottery", R"({"code":0,"msg":"ok"})");
    fixture.service.standing("/bet/userProfitTotal", R"({"code":0,"data":{"todayMoney":95}})");
    betting(1, "6-2", "900");
    // What an accepted ante leaves behind.
    ASSERT_NO_FATAL_FAILURE(acceptAnte(fixture.context, 1, Side::Banker, 100));
    cards(1, kBankerNine);
    waiting(1);

    EXPECT_EQ(panel(1).cell(0, 5), "100");
    EXPECT_EQ(panel(1).cell(0, 8), "95");
    EXPECT_EQ(panel(1).text(Label::Xn), "无");
    EXPECT_FALSE(fixture.betOf(1));
    EXPECT_EQ(panel(1).text(Label::Status), "用户开奖接口ok");
    const auto lottery = fixture.service.requests("/bet/userLottery");
    ASSERT_EQ(lottery.size(), 1u);
    EXPECT_NE(lottery[0].find("deskId=1&roundNo=900&lotteryResults=1"), std::string::npos);
    EXPECT_EQ(fixture.service.requests("/bet/userProfitTotal").size(), 1u);
    EXPECT_EQ(fixture.session.view.snapshot().todayProfit, "95");
    EXPECT_EQ(desk(), 0);
}

TEST_F(TableUpdateTest, CodeThreeKeepsTheTableSelected) {
    play(1);
    steps.bet = [this](const BettingOpened& opened) {
        acceptWithoutStake(fixture.context, opened.table);
        fixture.play.endAnte(opened.table, fixture.play.state().run, AnteOutcome::KeepTable);
    };
    round(1, "6-2", "900", kBankerNine);
    EXPECT_EQ(fixture.service.requests("/bet/userLottery").size(), 1u);
    EXPECT_EQ(desk(), 1);
}

TEST_F(TableUpdateTest, ARoundWithoutCardsIsNotBookedAsALoss) {
    play(1);
    fixture.service.standing("/bet/userLottery", R"({"code":0,"msg":"ok"})");
    betting(1, "6-2", "900");
    acceptAnte(fixture.context, 1, Side::Player, 100);
    waiting(1);

    EXPECT_EQ(panel(1).text(Label::Xn), "无");
    EXPECT_EQ(panel(1).cell(0, 4), "");
    EXPECT_EQ(panel(1).cell(0, 8), "");
    EXPECT_EQ(historyLetters(slot(1)), "");
    const auto lottery = fixture.service.requests("/bet/userLottery");
    ASSERT_EQ(lottery.size(), 1u);
    EXPECT_EQ(lottery[0].find("lotteryResults"), std::string::npos);
    EXPECT_TRUE(lottery[0].ends_with("roundNo=900&"));
}

TEST_F(TableUpdateTest, ASideLeftShownAfterATieIsNotSettledInALaterRound) {
    play(1);
    fixture.service.standing("/bet/userLottery", R"({"code":0,"msg":"ok"})");
    betting(1, "6-2", "900");
    acceptAnte(fixture.context, 1, Side::Player, 90);
    cards(1, kTieNine);
    waiting(1);
    EXPECT_EQ(panel(1).text(Label::Xn), "闲");  // a tie keeps the bet shown

    // The next round gets no bet (the ante is not accepted) but ends with a player win.
    steps.bet = [](const BettingOpened&) {};
    round(1, "6-3", "901", kPlayerEight);
    EXPECT_EQ(panel(1).cell(1, 4), "");
    EXPECT_EQ(panel(1).cell(1, 8), "");
    EXPECT_FALSE(std::filesystem::exists(fixture.betLog()));
    EXPECT_EQ(fixture.service.requests("/bet/userLottery").size(), 1u);
}

TEST_F(TableUpdateTest, ABetWhoseRoundEndedUnseenIsClearedWithoutAResult) {
    play(1);
    fixture.service.standing("/bet/userLottery", R"({"code":0,"msg":"ok"})");
    betting(1, "6-2", "900");  // the bet of round 900
    acceptAnte(fixture.context, 1, Side::Banker, 100);
    // Its end never arrives; the next round is seen from its dealing on.
    update(1, R"({"st":"dealing","rn":"6-3","rs":"901","pk":"1.9,2.7,3.9,,,"})");
    update(1, R"({"st":"waiting","rn":"6-3","rs":"901","pk":"1.9,2.7,3.9,,,"})");

    EXPECT_EQ(panel(1).text(Label::Xn), "无");
    EXPECT_EQ(panel(1).cell(0, 5), "");
    EXPECT_EQ(panel(1).cell(0, 8), "");
    EXPECT_FALSE(std::filesystem::exists(fixture.betLog()));
    EXPECT_FALSE(fixture.betOf(1));
    const auto lottery = fixture.service.requests("/bet/userLottery");
    ASSERT_EQ(lottery.size(), 1u);
    EXPECT_TRUE(lottery[0].ends_with("deskId=1&roundNo=900&")) << lottery[0];
    EXPECT_EQ(desk(), 0);
}

// Only a stake the casino took is won or lost. A refused bet, one the casino never answered and
// an ante whose decision was not staked on get no bet-log line and no profit, and are not counted;
// the round is still reported, since the service booked the ante.
TEST_F(TableUpdateTest, OnlyABetTheCasinoTookIsSettled) {
    const struct {
        const char* name;
        bool sent;
        CasinoAnswer answer;
        BetSettledEvent::Outcome outcome;
        const char* column7;  // the bet reply column of the round's row
        const char* profit;   // column 7
    } cases[] = {
        {"taken", true, CasinoAnswer::Taken, BetSettledEvent::Outcome::Won, "", "100"},
        {"refused", true, CasinoAnswer::Refused, BetSettledEvent::Outcome::Refused, "", ""},
        {"never answered", true, CasinoAnswer::Awaiting, BetSettledEvent::Outcome::Unanswered,
         "无回应", ""},
        {"not staked", false, CasinoAnswer::Awaiting, BetSettledEvent::Outcome::Unknown, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BettingFixture fresh;
        InlineRoundSteps freshActions(fresh.context, fresh.play);
        freshActions.bet = [&](const BettingOpened& opened) {
            if (c.sent) {
                acceptAnte(fresh.context, opened.table, Side::Player, 100, c.answer);
            } else {
                acceptWithoutStake(fresh.context, opened.table);
            }
        };
        fresh.service.standing("/bet/userLottery", R"({"code":0,"msg":"ok"})");
        fresh.playOn(1);
        for (const char* json :
             {R"({"st":"betting","rn":"6-2","rs":"900","cd":"10","pk":",,,,,"})",
              R"({"st":"waiting","rn":"6-2","rs":"900","pk":"1.9,2.7,3.9,,,"})"}) {
            processTableUpdate(fresh.session, fresh.play, freshActions, 1, feedUpdateOf(json),
                               kConnection);
        }

        const auto lottery = fresh.service.requests("/bet/userLottery");
        ASSERT_EQ(lottery.size(), 1u);
        EXPECT_TRUE(lottery[0].ends_with("roundNo=900&lotteryResults=2")) << lottery[0];
        const auto settled = fresh.events.settled();
        const bool settles = c.outcome != BetSettledEvent::Outcome::Unknown;
        ASSERT_EQ(settled.size(), settles ? 1u : 0u);
        if (settles) {
            EXPECT_EQ(settled[0].outcome, c.outcome);
            EXPECT_EQ(settled[0].roundSerial, "900");
        }
        EXPECT_EQ(fresh.panel(1).cell(0, 7), c.column7);
        EXPECT_EQ(fresh.panel(1).cell(0, 8), c.profit);
        EXPECT_EQ(std::filesystem::exists(fresh.betLog()),
                  c.outcome == BetSettledEvent::Outcome::Won);
        EXPECT_EQ(fresh.panel(1).text(Label::Xn), "无");
        EXPECT_EQ(fresh.session.view.snapshot().pendingBet.table, 0);
        EXPECT_TRUE(fresh.play.state().bets.empty());
    }
}

// A bet in flight is settled by its own table's round whatever happened meanwhile: the service
// chose another table (an old selection dropped), or a stop began. While it is open no ante is
// asked for any table, and its settlement leaves the new table's selection as it is.
TEST(TableUpdateBets, ABetIsSettledByItsOwnRoundAfterADeskChangeOrAStop) {
    const struct {
        const char* name;
        bool deskChange;  // else a stop begins
    } cases[] = {{"desk change", true}, {"stopping", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BettingFixture fresh(3);
        InlineRoundSteps steps(fresh.context, fresh.play);
        std::vector<int> asked;
        steps.bet = [&](const BettingOpened& opened) {
            asked.push_back(opened.table);
            acceptAnte(fresh.context, opened.table, Side::Banker, 100);
        };
        fresh.service.standing("/bet/userLottery", R"({"code":0,"msg":"ok"})");
        fresh.playOn(1);
        const auto update = [&](int table, const std::string& json) {
            processTableUpdate(fresh.session, fresh.play, steps, table, feedUpdateOf(json),
                               kConnection);
        };
        update(1, R"({"st":"betting","rn":"6-2","rs":"900","cd":"10"})");
        ASSERT_EQ(asked, std::vector<int>{1});
        if (c.deskChange) {
            fresh.play.dropDesk();
            ASSERT_TRUE(fresh.play.selectDesk(2));
        } else {
            fresh.play.beginStop(PlayCause::User, {});
        }
        update(2, R"({"st":"betting","rn":"8-1","rs":"50","cd":"10"})");
        EXPECT_EQ(asked, std::vector<int>{1}) << "no ante while table 1's bet is open";

        update(1, R"({"st":"dealing","pk":")" + std::string(kBankerNine) + R"("})");
        update(1, R"({"st":"waiting","rn":"6-2","rs":"900"})");
        const auto settled = fresh.events.settled();
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_EQ(settled[0].table, 1);
        EXPECT_EQ(settled[0].outcome, BetSettledEvent::Outcome::Won);
        EXPECT_EQ(fresh.panel(1).cell(0, 8), "95");
        EXPECT_TRUE(std::filesystem::exists(fresh.betLog()));
        const auto lottery = fresh.service.requests("/bet/userLottery");
        ASSERT_EQ(lottery.size(), 1u);
        EXPECT_NE(lottery[0].find("deskId=1&roundNo=900&lotteryResults=1"), std::string::npos);
        EXPECT_TRUE(fresh.play.state().bets.empty());
        if (c.deskChange) {
            EXPECT_EQ(fresh.play.state().desk, 2) << "the new table's selection stays";
            update(2, R"({"st":"betting","rn":"8-1","rs":"50","cd":"9"})");
            EXPECT_EQ(asked, (std::vector<int>{1, 2}));
        }
    }
}

// With two feed connections a round's end can come on one before the casino's answer to the bet
// comes on the other. The settlement waits for that answer: a bet the casino took and paid is
// settled, not written off as unanswered. A stop ends the wait at once.
TEST(RoundSettlement, WaitsForTheCasinosAnswerThatComesAfterTheRoundsEnd) {
    const struct {
        const char* name;
        bool answered;  // else the program stops while the settlement waits
        BetSettledEvent::Outcome outcome;
        std::string column7;  // the bet reply column of the round's row
    } cases[] = {
        {"the answer comes", true, BetSettledEvent::Outcome::Won, betReplyText("")},
        {"the program stops", false, BetSettledEvent::Outcome::Unanswered, "无回应"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BettingFixture fresh;
        // Long enough that only the answer or the stop can end the wait within the test.
        fresh.context.delays.betAnswerWait = std::chrono::hours(1);
        fresh.playOn(1);
        // The round's steps as the lanes run them: the end is kept and settled on another thread.
        struct Kept : RoundEvents {
            BettingContext& context;
            explicit Kept(BettingContext& c) : context(c) {}
            void bettingOpened(const BettingOpened& opened) override {
                acceptAnte(context, opened.table, Side::Player, 100, CasinoAnswer::Awaiting);
            }
            void roundClosed(const RoundClosed& closed) override { ended.push_back(closed); }
            std::vector<RoundClosed> ended;
        } kept(fresh.context);
        for (const char* json :
             {R"({"st":"betting","rn":"6-2","rs":"900","cd":"10","pk":",,,,,"})",
              R"({"st":"waiting","rn":"6-2","rs":"900","pk":"1.9,2.7,3.9,,,"})"}) {
            processTableUpdate(fresh.session, fresh.play, kept, 1, feedUpdateOf(json), kConnection);
        }
        ASSERT_EQ(kept.ended.size(), 1u);

        std::thread lane([&] { settleRound(fresh.context, kept.ended[0]); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (c.answered) {
            handleBetReply(
                fresh.context,
                R"({"action":"onBet","gameType":2,"gameCode":"1","runEor":"","credit":"900"})");
        } else {
            fresh.context.stop.requestStop();
        }
        lane.join();

        const auto settled = fresh.events.settled();
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_EQ(settled[0].outcome, c.outcome);
        EXPECT_EQ(fresh.panel(1).cell(0, 7), c.column7);
        EXPECT_EQ(std::filesystem::exists(fresh.betLog()), c.answered);
        // The casino's taking is told as it comes (the history records it then).
        const auto answered = fresh.events.answered();
        ASSERT_EQ(answered.size(), c.answered ? 1u : 0u);
        if (c.answered) {
            EXPECT_TRUE(answered[0].taken);
            EXPECT_EQ(answered[0].roundSerial, "900");
            EXPECT_EQ(answered[0].amount, Money::fromUnits(100));
        }
    }
}

// The ending update names its round by serial, by number or both; a bet is settled when either
// one it carries is the bet's round, and only once.
TEST_F(TableUpdateTest, TheBetIsMatchedToTheEndingRoundBySerialOrNumberAndSettledOnce) {
    const struct {
        const char* name;
        const char* ending;  // members of the "waiting" update besides "st" and "pk"
        bool settled;
    } cases[] = {
        {"serial and number", R"("rn":"6-2","rs":"900")", true},
        {"the next round's serial, its own number", R"("rn":"6-2","rs":"901")", true},
        {"its serial only", R"("rs":"900")", true},
        {"its number only", R"("rn":"6-2")", true},
        {"neither: the round last seen", "", true},
        {"another round", R"("rn":"6-3","rs":"901")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BettingFixture fresh;
        InlineRoundSteps freshActions(fresh.context, fresh.play);
        freshActions.bet = [&](const BettingOpened& opened) {
            acceptAnte(fresh.context, opened.table, Side::Player, 100);
        };
        fresh.service.standing("/bet/userLottery", R"({"code":0,"msg":"ok"})");
        fresh.playOn(1);
        auto send = [&](const std::string& json) {
            processTableUpdate(fresh.session, fresh.play, freshActions, 1, feedUpdateOf(json),
                               kConnection);
        };
        send(R"({"st":"betting","rn":"6-2","rs":"900","cd":"10","pk":",,,,,"})");
        const std::string comma = std::string(c.ending).empty() ? "" : ",";
        const std::string ending =
            R"({"st":"waiting",)" + std::string(c.ending) + comma + R"("pk":"1.9,2.7,3.9,,,"})";
        send(ending);
        send(ending);  // the end repeated: never a second settlement

        const auto lottery = fresh.service.requests("/bet/userLottery");
        ASSERT_EQ(lottery.size(), 1u);
        EXPECT_NE(lottery[0].find("roundNo=900&"), std::string::npos) << lottery[0];
        const auto settled = fresh.events.settled();
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_EQ(settled[0].roundSerial, "900");
        if (c.settled) {
            EXPECT_TRUE(lottery[0].ends_with("lotteryResults=2")) << lottery[0];
            EXPECT_EQ(fresh.panel(1).cell(0, 8), "100");
            EXPECT_EQ(settled[0].outcome, BetSettledEvent::Outcome::Won);
            EXPECT_EQ(settled[0].profit, Money::fromUnits(100));
            EXPECT_TRUE(std::filesystem::exists(fresh.betLog()));
        } else {
            EXPECT_EQ(lottery[0].find("lotteryResults"), std::string::npos) << lottery[0];
            EXPECT_EQ(settled[0].outcome, BetSettledEvent::Outcome::Unknown);
            EXPECT_FALSE(std::filesystem::exists(fresh.betLog()));
        }
    }
}

TEST_F(TableUpdateTest, TextThatIsNotJsonOnlyEmptiesTheFields) {
    betting(1, "9-2", "500");
    cards(1, kPlayerOne);
    update(1, "{not json");
    EXPECT_EQ(slot(1).round.phase, RoundPhase::None);
    EXPECT_EQ(slot(1).round.countdown, std::nullopt);
    EXPECT_EQ(panel(1).cell(0, 3), "1点:闲赢");
    EXPECT_EQ(panel(1).rowCount(), 1);
    EXPECT_EQ(historyLetters(slot(1)), "");
}

TEST_F(TableUpdateTest, AnUpdateOfATableThatDoesNotExistDoesNothing) {
    processTableUpdate(fixture.session, fixture.play, steps, 4,
                       feedUpdateOf(R"({"st":"betting","rn":"1-5"})"), kConnection);
    EXPECT_TRUE(bets.empty());
}

// A bet's requests end when its round's betting does. An update that came late tells an end later
// than the true one, so the earliest end the round's updates gave stands; a new round
// starts its own.
TEST_F(TableUpdateTest, TheRoundsBettingEndsAtItsEarliestCountdown) {
    using std::chrono::seconds;
    using Clock = std::chrono::steady_clock;
    play(1);
    std::vector<Clock::time_point> ends;
    steps.bet = [&](const BettingOpened& opened) { ends.push_back(opened.bettingEnds); };
    const auto before = Clock::now();
    betting(1, "9-5", "500", 10);
    betting(1, "9-5", "500", 12);  // a late copy of an earlier update
    betting(1, "9-5", "500", 5);
    betting(1, "9-6", "501", 8);
    const auto after = Clock::now();
    ASSERT_EQ(ends.size(), 4u) << "no ante was accepted, so every betting update asks again";
    const auto within = [&](Clock::time_point end, seconds countdown) {
        return end >= before + countdown && end <= after + countdown;
    };
    EXPECT_TRUE(within(ends[0], seconds(10)));
    EXPECT_EQ(ends[1], ends[0]);
    EXPECT_TRUE(within(ends[2], seconds(5)));
    EXPECT_TRUE(within(ends[3], seconds(8))) << "the next round has its own end";
}

TEST(TableUpdateWithoutPanel, TablesBeyondThePanelsKeepTheirStateOnly) {
    BettingFixture fixture(31);
    InlineRoundSteps steps(fixture.context, fixture.play);
    TableSlot& slot = *fixture.session.slot(31);
    ASSERT_FALSE(slot.display.bound());
    for (const char* json : {R"({"st":"betting","rn":"1-2","rs":"5","cd":"9"})",
                             R"({"st":"waiting","pk":"1.9,2.7,3.9,,,"})"}) {
        processTableUpdate(fixture.session, fixture.play, steps, 31, feedUpdateOf(json),
                           kConnection);
    }
    EXPECT_EQ(historyLetters(slot), "P");
}

}  // namespace
}  // namespace velmora
