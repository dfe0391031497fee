#include "betting/bet_placement.h"

#include "betting/desk_selection.h"
#include "betting/feed_bet.h"
#include "support/betting_fixture.h"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using Label = TableStore::Label;
using testing::BettingFixture;

constexpr std::uint32_t kConnection = 42;

// The round of the table as it opened for betting, as the table's update hands it on.
BettingOpened openBetting(BettingFixture& fixture, int table) {
    TableSlot& slot = *fixture.session.slot(table);
    slot.bettingOpen = true;
    return BettingOpened{
        table,       slot.round.serial,       slot.round.number, slot.historyCsv, slot.bettingEnds,
        kConnection, fixture.play.state().run};
}

class PlaceBetTest : public ::testing::Test {
protected:
    PlaceBetTest() : fixture(7) {
        auto& view = fixture.session.view;
        view.state().setUserId("88001");
        view.state().setPhone("13800138000");
        view.state().setBalance("5000");
        fixture.playOn(7);
        fixture.session.slot(7)->tableKey = "2-5";
        fixture.session.slot(7)->feedSid.set("sid-abc");
        fixture.session.slot(7)->round.serial = "123";
        fixture.session.slot(7)->historyCsv = "B,P,T";
        fixture.session.betStateOf(7)->lastRoundSerial = "123";
    }
    TableSlot& slot() { return *fixture.session.slot(7); }
    TableStore& panel() { return fixture.panel(7); }
    void answerAnte(std::vector<std::string> answers) {
        fixture.service.queue("/bet/ante", std::move(answers));
    }
    AnteResult place() { return placeBet(fixture.context, openBetting(fixture, 7)); }

    BettingFixture fixture;
};

TEST_F(PlaceBetTest, AnteQueryCarriesTableRoundAndHistory) {
    answerAnte({R"({"code":3,"msg":""})"});
    place();
    const auto requests = fixture.service.requests("/bet/ante");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              "/bet/ante?userId=88001&phoneCode=13800138000&type=BBIN&version=2.3.6&"
              "accountMoney=5000&isSimulate=0&deskId=7&roundNo=123&gameInfo=B%2CP%2CT");
}

TEST_F(PlaceBetTest, AnAcceptedAnteSendsTheBetOnTheFeed) {
    answerAnte({R"({"code":0,"msg":"ok","data":{"userId":1,"deskId":7,"betType":2,"money":100}})"});
    place();

    const std::optional<PendingBet> round = fixture.betOf(7);
    ASSERT_TRUE(round);
    EXPECT_TRUE(round->sent);
    EXPECT_EQ(round->side, Side::Player);
    EXPECT_EQ(round->amount, Money::fromUnits(100));
    EXPECT_EQ(round->roundSerial, "123");
    EXPECT_EQ(round->answer, CasinoAnswer::Awaiting);
    EXPECT_EQ(fixture.play.state().lastAnte, AnteOutcome::Accepted);
    EXPECT_EQ(panel().text(Label::Xn), "闲");
    EXPECT_EQ(panel().text(Label::Status), "下注接口ok0");
    const auto frames = fixture.feed.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].connectionId, kConnection);

    // Members in order, the numbers as JSON numbers.
    const boost::json::object bet = boost::json::parse(frames[0].text).as_object();
    std::vector<std::string> keys;
    for (const auto& member : bet) {
        keys.emplace_back(member.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"b2", "pokerID", "roundSerial", "ts", "bs",
                                              "gameType", "gameCode", "sid", "action"}));
    EXPECT_EQ(bet.at("b2"), 100);
    EXPECT_EQ(bet.at("pokerID"), "");
    EXPECT_EQ(bet.at("roundSerial"), 123);
    EXPECT_TRUE(bet.at("ts").is_number());
    EXPECT_EQ(std::to_string(bet.at("ts").to_number<std::int64_t>()).size(), 13u);
    EXPECT_EQ(bet.at("bs"), 1);
    EXPECT_EQ(bet.at("gameType"), 2);
    EXPECT_EQ(bet.at("gameCode"), 5);
    EXPECT_EQ(bet.at("sid"), "sid-abc");
    EXPECT_EQ(bet.at("action"), "bet");

    // The front-ends learn of it: an event and the window's pending bet.
    const auto placed = fixture.events.placed();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].table, 7);
    EXPECT_EQ(placed[0].roundSerial, "123");
    EXPECT_EQ(placed[0].side, Side::Player);
    EXPECT_EQ(placed[0].amount, Money::fromUnits(100));
    const PendingBet shown = fixture.session.view.snapshot().pendingBet;
    EXPECT_EQ(shown.table, 7);
    EXPECT_EQ(shown.roundSerial, "123");
    EXPECT_EQ(shown.side, Side::Player);
    EXPECT_EQ(shown.amount, Money::fromUnits(100));
}

// Each side goes out under its feed key, and the bet shows in its round's row at once, in its
// side's column (the tie's too), before its round ends.
TEST_F(PlaceBetTest, SideCodesMapToTheFeedKeysAndTheRowShowsTheStakeAtOnce) {
    const struct {
        const char* betType;
        const char* side;
        const char* key;
        int column;
    } cases[] = {{"1", "庄", "b1", 5}, {"2", "闲", "b2", 4}, {"3", "和", "b3", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        const int row = panel().openRound("5-1", "123", false);
        slot().listRow = row;
        answerAnte({std::string(R"({"code":0,"msg":"","data":{"betType":)") + c.betType +
                    R"(,"money":50}})"});
        place();
        EXPECT_EQ(panel().text(Label::Xn), c.side);
        ASSERT_FALSE(fixture.feed.frames().empty());
        EXPECT_TRUE(
            fixture.feed.frames().back().text.starts_with(std::string("{\"") + c.key + "\":50,"));
        for (int column : {4, 5, 6}) {
            EXPECT_EQ(panel().cell(row, column), column == c.column ? "50" : "") << column;
        }
    }
}

TEST_F(PlaceBetTest, NothingIsSentWithoutSideOrAmount) {
    // Unknown side: the label keeps "无"; zero and negative amounts give no bet map.
    answerAnte({R"({"code":0,"msg":"","data":{"betType":7,"money":100}})",
                R"({"code":0,"msg":"","data":{"betType":1,"money":0}})",
                R"({"code":0,"msg":"","data":{"betType":1,"money":-5}})",
                R"({"code":0,"msg":"","data":{"betType":1}})"});
    for (int i = 0; i < 4; ++i) {
        place();
    }
    EXPECT_TRUE(fixture.feed.frames().empty());
    // Kept all the same, so that the round's end is reported: the service booked the ante.
    ASSERT_TRUE(fixture.betOf(7));
    EXPECT_FALSE(fixture.betOf(7)->sent);
}

// A tie leaves its bet's side shown; an answer that names no side of its own must not bet on it.
TEST_F(PlaceBetTest, ASideLeftShownIsNoDecision) {
    panel().setShownSide(Side::Banker);
    answerAnte({R"({"code":0,"msg":"","data":{"betType":"1","money":100}})"});
    place();
    EXPECT_TRUE(fixture.feed.frames().empty());
    EXPECT_EQ(panel().text(Label::Xn), "庄");  // shown as it was, as the window always did
    EXPECT_EQ(panel().text(Label::Status), R"(下注方向无效: "1")");
}

// A bet is placed only on a clear decision: a known code 0, one of the three sides, and an amount
// that is a whole number from 1 to 2147483647. Anything else stakes nothing and says why.
TEST_F(PlaceBetTest, OnlyAClearDecisionIsStaked) {
    const struct {
        const char* name;
        const char* answer;
        AnteResult result;
        const char* frameStart;  // empty: no bet frame
        const char* status;
        int betPending;
    } cases[] = {
        {"whole amount", R"({"code":0,"msg":"ok","data":{"betType":1,"money":100}})",
         AnteResult::Accepted, R"({"b1":100,)", "下注接口ok0", 1},
        {"largest amount", R"({"code":0,"msg":"ok","data":{"betType":2,"money":2147483647}})",
         AnteResult::Accepted, R"({"b2":2147483647,)", "下注接口ok0", 1},
        {"code as a string of digits", R"({"code":"0","msg":"ok","data":{"betType":3,"money":7}})",
         AnteResult::Accepted, R"({"b3":7,)", "下注接口ok0", 1},
        {"one past the largest", R"({"code":0,"msg":"","data":{"betType":1,"money":2147483648}})",
         AnteResult::Accepted, "", "下注金额无效: 2147483648", 1},
        {"a trillion", R"({"code":0,"msg":"","data":{"betType":1,"money":1000000000000}})",
         AnteResult::Accepted, "", "下注金额无效: 1000000000000", 1},
        {"an exponent", R"({"code":0,"msg":"","data":{"betType":1,"money":1e12}})",
         AnteResult::Accepted, "", "下注金额无效: 1000000000000", 1},
        {"a fraction", R"({"code":0,"msg":"","data":{"betType":1,"money":99.9}})",
         AnteResult::Accepted, "", "下注金额无效: 99.9", 1},
        {"negative", R"({"code":0,"msg":"","data":{"betType":1,"money":-5}})", AnteResult::Accepted,
         "", "下注金额无效: -5", 1},
        {"zero", R"({"code":0,"msg":"","data":{"betType":1,"money":0}})", AnteResult::Accepted, "",
         "下注金额无效: 0", 1},
        {"a text", R"({"code":0,"msg":"","data":{"betType":1,"money":"100"}})",
         AnteResult::Accepted, "", R"(下注金额无效: "100")", 1},
        {"missing", R"({"code":0,"msg":"","data":{"betType":1}})", AnteResult::Accepted, "",
         "下注金额无效: ", 1},
        {"no side", R"({"code":0,"msg":"","data":{"betType":7,"money":100}})", AnteResult::Accepted,
         "", "下注方向无效: 7", 1},
        {"code of letters", R"({"code":"abc","data":{"betType":1,"money":100}})", AnteResult::Other,
         "", "before", 0},
        {"code null", R"({"code":null,"data":{"betType":1,"money":100}})", AnteResult::Other, "",
         "before", 0},
        {"code true", R"({"code":true,"data":{"betType":1,"money":100}})", AnteResult::Other, "",
         "before", 0},
        {"code 0.5", R"({"code":0.5,"data":{"betType":1,"money":100}})", AnteResult::Other, "",
         "before", 0},
        {"code 5 as a string", R"({"code":"5","msg":"","data":{"betType":1,"money":100}})",
         AnteResult::StopPlay, "", "下注接口5", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BettingFixture fresh(7);
        fresh.playOn(7);
        fresh.session.slot(7)->tableKey = "2-5";
        fresh.session.slot(7)->round.serial = "123";
        fresh.play.endAnte(7, fresh.play.state().run, AnteOutcome::KeepTable);
        fresh.panel(7).setStatus("before");
        fresh.service.queue("/bet/ante", {c.answer});
        EXPECT_EQ(placeBet(fresh.context, openBetting(fresh, 7)), c.result);
        const auto frames = fresh.feed.frames();
        if (*c.frameStart == '\0') {
            EXPECT_TRUE(frames.empty());
            EXPECT_TRUE(fresh.events.placed().empty());
            EXPECT_EQ(fresh.session.view.snapshot().pendingBet.table, 0);
        } else {
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_TRUE(frames[0].text.starts_with(c.frameStart)) << frames[0].text;
            EXPECT_EQ(fresh.events.placed().size(), 1u);
        }
        EXPECT_EQ(fresh.panel(7).text(Label::Status), c.status);
        EXPECT_EQ(fresh.betOf(7).has_value(), c.betPending == 1);
        // An unknown code changes nothing at all.
        EXPECT_EQ(fresh.play.state().lastAnte,
                  c.result == AnteResult::Other      ? AnteOutcome::KeepTable
                  : c.result == AnteResult::StopPlay ? AnteOutcome::Stopped5
                                                     : AnteOutcome::Accepted);
        // The caller stops play; the ante alone changes nothing of it.
        EXPECT_EQ(fresh.play.state().phase, PlayPhase::Running);
    }
}

TEST_F(PlaceBetTest, AStakeAboveTheMaximumIsNeitherSentNorRecorded) {
    const struct {
        const char* name;
        int maxStake;  // 0: off
        int asked;
        AnteResult result;
    } cases[] = {
        {"at the maximum", 1000, 1000, AnteResult::Accepted},
        {"one above", 1000, 1001, AnteResult::LimitReached},
        {"far above", 1000, 5000, AnteResult::LimitReached},
        {"no maximum", 0, 5000, AnteResult::Accepted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BettingFixture fresh(7);
        fresh.playOn(7);
        fresh.session.slot(7)->tableKey = "2-5";
        fresh.session.slot(7)->round.serial = "123";
        PlayLimits limits;
        limits.maxStake = Money::fromUnits(c.maxStake);
        fresh.session.limits.setLimits(limits);
        fresh.service.queue("/bet/ante", {R"({"code":0,"msg":"ok","data":{"betType":1,"money":)" +
                                          std::to_string(c.asked) + "}}"});
        EXPECT_EQ(placeBet(fresh.context, openBetting(fresh, 7)), c.result);
        const bool staked = c.result == AnteResult::Accepted;
        EXPECT_EQ(fresh.feed.frames().size(), staked ? 1u : 0u);
        EXPECT_EQ(fresh.events.placed().size(), staked ? 1u : 0u);
        // A round with no stake is not recorded, so its end is never reported to the service.
        EXPECT_EQ(fresh.betOf(7).has_value(), staked);
        const auto hits = fresh.events.limits();
        if (staked) {
            EXPECT_TRUE(hits.empty());
            continue;
        }
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(limitCause(hits[0]), "最大注额: the service asked for " +
                                           std::to_string(c.asked) +
                                           ", above the maximum stake 1000");
        // The limit ended play: the next round asks the service nothing.
        EXPECT_EQ(placeBet(fresh.context, openBetting(fresh, 7)), AnteResult::LimitReached);
        EXPECT_EQ(fresh.service.requests("/bet/ante").size(), 1u);
        EXPECT_EQ(fresh.events.limits().size(), 1u);
    }
}

TEST_F(PlaceBetTest, RefusingCodesEndOrKeepPlay) {
    const struct {
        int code;
        AnteOutcome outcome;
        AnteResult result;  // StopPlay: the caller stops play as the stop command does
    } cases[] = {
        {5, AnteOutcome::Stopped5, AnteResult::StopPlay},
        {4, AnteOutcome::Stopped4, AnteResult::StopPlay},
        {2, AnteOutcome::Stopped2, AnteResult::StopPlay},
        {3, AnteOutcome::KeepTable, AnteResult::KeepTable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        slot().ticket.replyMsg.set("上次");
        panel().setShownSide(Side::Banker);
        answerAnte({R"({"code":)" + std::to_string(c.code) + R"(,"msg":"不用"})"});
        std::string reason;
        EXPECT_EQ(placeBet(fixture.context, openBetting(fixture, 7), &reason), c.result);
        EXPECT_EQ(reason, c.result == AnteResult::StopPlay ? "不用" : "");
        EXPECT_EQ(fixture.play.state().lastAnte, c.outcome);
        EXPECT_FALSE(fixture.betOf(7));
        EXPECT_EQ(slot().ticket.replyCode.load(), c.code);
        // The message of the last accepted answer, as the service's refusal stores none.
        EXPECT_EQ(panel().text(Label::Status), "下注接口上次" + std::to_string(c.code));
        EXPECT_EQ(panel().text(Label::Xn), "无");
    }
    EXPECT_TRUE(fixture.feed.frames().empty());
    EXPECT_TRUE(fixture.events.placed().empty());
}

TEST_F(PlaceBetTest, VersionGateOpensOnlyWebAddresses) {
    answerAnte({R"({"code":406,"msg":"https://example.test/download"})",
                R"({"code":406,"msg":"C:\\Windows\\system32\\calc.exe"})"});
    place();
    place();
    EXPECT_EQ(fixture.opener.opened(), (std::vector<std::string>{"https://example.test/download"}));
    const auto messages = fixture.shownMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].caption, "更新提示");
    EXPECT_EQ(messages[0].text, "请下载最新版本软件");
    EXPECT_TRUE(fixture.feed.frames().empty());
}

TEST_F(PlaceBetTest, AnAnteWithoutAServiceAnswerIsAFailedRequest) {
    const struct {
        const char* name;
        std::vector<std::string> answers;
        std::size_t requests;
    } cases[] = {
        {"no answer", {}, static_cast<std::size_t>(kAnteAttempts)},
        {"not JSON", {"<html>502</html>"}, 1},
        {"no code", {R"({"msg":"x","data":{"betType":1,"money":100}})"}, 1},
        {"array", {"[0]"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.service.queue("/bet/ante", c.answers);
        const auto before = fixture.service.requests("/bet/ante").size();
        panel().setShownSide(Side::Banker);  // a side still shown must not be bet again
        fixture.play.endAnte(7, fixture.play.state().run, AnteOutcome::KeepTable);
        place();
        EXPECT_EQ(fixture.service.requests("/bet/ante").size() - before, c.requests);
        EXPECT_FALSE(fixture.betOf(7));
        EXPECT_EQ(fixture.play.state().lastAnte, AnteOutcome::KeepTable);
        EXPECT_EQ(panel().text(Label::Status), kAnteFailedStatus);
    }
    EXPECT_TRUE(fixture.feed.frames().empty());
}

TEST_F(PlaceBetTest, EmptyAnswersAreRetriedUntilOneArrives) {
    answerAnte({"", "", R"({"code":0,"msg":"","data":{"betType":1,"money":20}})"});
    place();
    EXPECT_EQ(fixture.service.requests("/bet/ante").size(), 3u);
    EXPECT_EQ(fixture.feed.frames().size(), 1u);
}

TEST_F(PlaceBetTest, ProgramExitEndsTheRetriesAtOnce) {
    fixture.context.delays.anteRetry = std::chrono::hours(1);
    fixture.context.stop.requestStop();
    place();  // would take ten hours if the waits outlived the stop
    EXPECT_EQ(fixture.service.requests("/bet/ante").size(), 1u);
    EXPECT_FALSE(fixture.betOf(7));
}

// A service that never answers: each request waits until its deadline (at most two seconds)
// and brings nothing back.
class SilentService : public ServiceChannel {
public:
    using ServiceChannel::send;
    std::string send(const std::string&, Deadline deadline) const override {
        std::lock_guard lock(mutex_);
        deadlines_.push_back(deadline);
        std::this_thread::sleep_until(
            std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(2)));
        return {};
    }
    std::vector<Deadline> deadlines() const {
        std::lock_guard lock(mutex_);
        return deadlines_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<Deadline> deadlines_;
};

// The ante attempts of a round end when its betting does: no bet for it, and the status says so.
// Without a known end the attempts run their course.
TEST_F(PlaceBetTest, AnAnteWithoutAnswerEndsWithTheRoundsBetting) {
    using namespace std::chrono_literals;
    const struct {
        const char* name;
        std::chrono::milliseconds endsIn;
        std::size_t requests;
    } cases[] = {
        {"ends soon", 300ms, 1},
        {"already ended", -1ms, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SilentService silent;
        BettingContext context(fixture.session, fixture.play, silent, fixture.feed, fixture.events,
                               fixture.opener, BettingFixture::noDelays());
        slot().bettingEnds = std::chrono::steady_clock::now() + c.endsIn;
        EXPECT_EQ(placeBet(context, openBetting(fixture, 7)), AnteResult::TooLate);
        EXPECT_GE(std::chrono::steady_clock::now(), slot().bettingEnds);
        const auto deadlines = silent.deadlines();
        ASSERT_EQ(deadlines.size(), c.requests);
        for (const auto deadline : deadlines) {
            EXPECT_EQ(deadline, slot().bettingEnds);
        }
        EXPECT_EQ(panel().text(Label::Status), kAnteTooLateStatus);
        EXPECT_FALSE(fixture.betOf(7));
    }
    EXPECT_TRUE(fixture.feed.frames().empty());
    EXPECT_TRUE(fixture.events.placed().empty());
}

// A service whose answer accepts the bet, but comes back only after the table's round left its
// betting (the table's updates go on meanwhile).
class LateAcceptingService : public ServiceChannel {
public:
    using ServiceChannel::send;
    LateAcceptingService(TableSlot& slot, std::function<void(TableSlot&)> meanwhile)
        : slot_(slot), meanwhile_(std::move(meanwhile)) {}
    std::string send(const std::string&, Deadline) const override {
        {
            std::lock_guard lock(slot_.updateLock);
            meanwhile_(slot_);
        }
        return R"({"code":0,"msg":"ok","data":{"betType":1,"money":100}})";
    }

private:
    TableSlot& slot_;
    std::function<void(TableSlot&)> meanwhile_;
};

// An answer that comes after its round's betting closed sends nothing: the casino would refuse a
// late bet, and a bet on the round that followed would be nobody's decision.
TEST_F(PlaceBetTest, AnAcceptedAnteThatComesAfterTheBettingClosedSendsNothing) {
    const struct {
        const char* name;
        std::function<void(TableSlot&)> meanwhile;
        bool countdownRunsOut;  // the round's end, as its countdown told, passes during the call
    } cases[] = {
        {"the cards are dealt", [](TableSlot& slot) { slot.bettingOpen = false; }, false},
        {"the next round opened",
         [](TableSlot& slot) {
             slot.round.serial = "124";
             slot.round.number = "3-9";
         },
         false},
        {"the countdown ran out", [](TableSlot&) {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BettingFixture fresh(7);
        fresh.playOn(7);
        TableSlot& table = *fresh.session.slot(7);
        table.tableKey = "2-5";
        table.round.serial = "123";
        table.round.number = "3-8";
        table.bettingEnds = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        const BettingOpened opened = openBetting(fresh, 7);
        const LateAcceptingService late(table, [&](TableSlot& slot) {
            c.meanwhile(slot);
            // Until the end has surely passed: a steady sleep_until may wake a little early
            // (on Windows it sleeps whole milliseconds, cut short).
            while (c.countdownRunsOut && std::chrono::steady_clock::now() < opened.bettingEnds) {
                std::this_thread::sleep_until(opened.bettingEnds);
            }
        });
        BettingContext context(fresh.session, fresh.play, late, fresh.feed, fresh.events,
                               fresh.opener, BettingFixture::noDelays());
        EXPECT_EQ(placeBet(context, opened), AnteResult::TooLate);
        EXPECT_TRUE(fresh.feed.frames().empty());
        EXPECT_TRUE(fresh.events.placed().empty());
        EXPECT_FALSE(fresh.betOf(7));
        EXPECT_EQ(fresh.panel(7).text(Label::Status), kAnteTooLateStatus);
        EXPECT_EQ(fresh.play.state().anteTable, 0) << "the table may ask again";
    }
}

// Once a stop has begun no ante is asked, and an ante already on its way sends no bet: the play
// state's last look before the frame goes out says no.
TEST_F(PlaceBetTest, NothingIsAskedOrSentOnceAStopHasBegun) {
    fixture.play.beginStop(PlayCause::User, {});
    answerAnte({R"({"code":0,"msg":"ok","data":{"betType":1,"money":100}})"});
    EXPECT_EQ(place(), AnteResult::NotPlaying);
    EXPECT_TRUE(fixture.service.requests("/bet/ante").empty());

    // The stop comes while the service answers.
    BettingFixture fresh(7);
    fresh.playOn(7);
    TableSlot& table = *fresh.session.slot(7);
    table.tableKey = "2-5";
    table.round.serial = "123";
    const LateAcceptingService stopsMeanwhile(
        table, [&](TableSlot&) { fresh.play.beginStop(PlayCause::Limit, "止损 1"); });
    BettingContext context(fresh.session, fresh.play, stopsMeanwhile, fresh.feed, fresh.events,
                           fresh.opener, BettingFixture::noDelays());
    EXPECT_EQ(placeBet(context, openBetting(fresh, 7)), AnteResult::NotPlaying);
    EXPECT_TRUE(fresh.feed.frames().empty());
    EXPECT_TRUE(fresh.events.placed().empty());
    EXPECT_FALSE(fresh.betOf(7));
    EXPECT_EQ(fresh.play.state().anteTable, 0);
}

TEST(FeedBetMessage, ExactTextWithNumbersRaw) {
    const FeedBetFields fields{"4567", "1700000000123", "12-34", "s1"};
    EXPECT_EQ(feedBetMessage(Side::Banker, 150, fields),
              R"({"b1":150,"pokerID":"","roundSerial":4567,"ts":1700000000123,"bs":1,)"
              R"("gameType":12,"gameCode":34,"sid":"s1","action":"bet"})");
    EXPECT_EQ(feedBetMessage(Side::Tie, 2147483647, fields),
              R"({"b3":2147483647,"pokerID":"","roundSerial":4567,"ts":1700000000123,"bs":1,)"
              R"("gameType":12,"gameCode":34,"sid":"s1","action":"bet"})");
    EXPECT_EQ(feedBetMessage(Side::Banker, 0, fields), "");
    EXPECT_EQ(feedBetMessage(Side::Banker, -5, fields), "");
    EXPECT_EQ(
        feedBetMessage(Side::Player, 10, FeedBetFields{"9223372036854775807", "1", "0-7", "s"}),
        R"({"b2":10,"pokerID":"","roundSerial":9223372036854775807,"ts":1,"bs":1,)"
        R"("gameType":0,"gameCode":7,"sid":"s","action":"bet"})");
}

// A serial or a table key that is no plain number is never put into a frame as one: parsed as
// JSON it became another round ("1e5"), nothing ("R12") or an object ("").
TEST(FeedBetMessage, NoFrameForASerialOrKeyThatIsNoPlainNumber) {
    const struct {
        const char* serial;
        const char* key;
    } cases[] = {{"R12", "2-5"}, {"0123", "2-5"}, {"", "2-5"},       {"9223372036854775808", "2-5"},
                 {"1e5", "2-5"}, {"-1", "2-5"},   {"4567", "2-5-9"}, {"4567", "x-5"},
                 {"4567", "2-"}, {"4567", ""},    {"4567", "2-05"},  {"4567", "2-5,\"a\":1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.serial) + " / " + c.key);
        EXPECT_EQ(feedBetMessage(Side::Banker, 100, FeedBetFields{c.serial, "1", c.key, "s"}), "");
    }
}

class DeskSelectionTest : public ::testing::Test {
protected:
    DeskSelectionTest() { fixture.playOn(0); }
    int desk() const { return fixture.play.state().desk; }
    bool turn() { return runDeskSelectionTurn(fixture.context, turns); }

    BettingFixture fixture;
    DeskTurns turns;
};

TEST_F(DeskSelectionTest, SelectsTheServicesTable) {
    fixture.service.queue(
        "/bet/selectDesk",
        {"", R"({"code":1,"data":4})", R"({"code":0,"data":"x"})", R"({"code":0,"data":2})"});
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(turn());
        EXPECT_EQ(desk(), 0);
    }
    ASSERT_TRUE(turn());
    EXPECT_EQ(desk(), 2);
    EXPECT_EQ(fixture.session.view.snapshot().desk, "2");
    EXPECT_EQ(fixture.service.requests("/bet/selectDesk").size(), 4u);
    const auto desks = fixture.events.desks();
    ASSERT_EQ(desks.size(), 1u);
    EXPECT_EQ(desks[0].table, 2);
    EXPECT_EQ(desks[0].name, "百家乐2");
}

TEST_F(DeskSelectionTest, NoRequestWhileSelectedOrIdleAndAnOldSelectionIsDropped) {
    fixture.context.delays.deskIdleTurnLimit = 5;
    fixture.play.selectDesk(99);  // not a configured table: never played
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(turn());
        EXPECT_EQ(desk(), 99);
    }
    ASSERT_TRUE(turn());
    EXPECT_EQ(desk(), 0);
    EXPECT_TRUE(fixture.service.requests().empty());

    fixture.stopPlay();
    ASSERT_TRUE(turn());
    EXPECT_TRUE(fixture.service.requests().empty());
}

// A selected table that is not followed can bring no round: said at the first turn, once, and
// cleared when the aged selection is dropped. A followed table is said nothing about.
TEST_F(DeskSelectionTest, ATableThatIsNotFollowedIsToldAtOnceAndClearedWhenDropped) {
    fixture.context.delays.deskIdleTurnLimit = 4;
    fixture.service.queue("/bet/selectDesk", {R"({"code":0,"data":28})", R"({"code":0,"data":2})"});
    turn();
    const auto told = fixture.events.waits();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].reason, DeskWait::Reason::NotFollowed);
    EXPECT_EQ(told[0].table, 28);
    EXPECT_EQ(told[0].followed, 3);
    EXPECT_TRUE(fixture.session.view.snapshot().deskWaitStatus.starts_with("第28桌未关注，约"));

    for (int i = 0; i < 4; ++i) {
        turn();
    }
    EXPECT_EQ(fixture.events.waits().size(), 1u);
    EXPECT_EQ(desk(), 28);
    turn();  // the selection's age reached: dropped
    EXPECT_EQ(desk(), 0);
    EXPECT_EQ(fixture.session.view.snapshot().deskWaitStatus, "");
    turn();
    EXPECT_EQ(desk(), 2);
    EXPECT_EQ(fixture.events.waits().size(), 1u);
}

// A followed table that opens no betting round is told after the quiet turns, once; its next
// betting round clears the status.
TEST_F(DeskSelectionTest, AQuietSelectedTableIsToldOnceAndItsNextRoundClearsIt) {
    fixture.context.delays.deskIdleTurnLimit = 20;
    fixture.context.delays.deskQuietTurnLimit = 3;
    fixture.service.standing("/bet/selectDesk", R"({"code":0,"data":2})");
    turn();
    ASSERT_EQ(desk(), 2);
    turn();
    fixture.session.slot(2)->bettingRounds.fetch_add(1);  // a round opened: the count starts anew
    turn();
    turn();
    turn();
    EXPECT_TRUE(fixture.events.waits().empty());
    turn();  // the third quiet turn
    const auto told = fixture.events.waits();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].reason, DeskWait::Reason::NoBettingRound);
    EXPECT_EQ(told[0].table, 2);
    turn();
    turn();
    EXPECT_EQ(fixture.events.waits().size(), 1u);
    EXPECT_TRUE(fixture.session.view.snapshot().deskWaitStatus.starts_with("第2桌未开局，约"));

    fixture.session.slot(2)->bettingRounds.fetch_add(1);
    turn();
    EXPECT_EQ(fixture.session.view.snapshot().deskWaitStatus, "");
}

TEST(DeskWaitText, SaysWhichTableHowManyAreFollowedAndWhenTheServiceIsAskedAgain) {
    using std::chrono::seconds;
    struct Case {
        DeskWait wait;
        const char* line;
        const char* status;
    };
    const Case cases[] = {
        {{DeskWait::Reason::NotFollowed, 28, 25, seconds(0), seconds(1201)},
         "the service selected table 28; 25 tables are followed; asking again in about 20 minutes",
         "第28桌未关注，约20分钟后重选"},
        {{DeskWait::Reason::NotFollowed, 4, 1, seconds(0), seconds(89)},
         "the service selected table 4; 1 table is followed; asking again in about 89 seconds",
         "第4桌未关注，约89秒后重选"},
        {{DeskWait::Reason::NoBettingRound, 7, 30, seconds(300), seconds(901)},
         "the selected table 7 has opened no betting round for about 5 minutes; asking again in "
         "about 15 minutes",
         "第7桌未开局，约15分钟后重选"},
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deskWaitLine(c.wait), c.line);
        EXPECT_EQ(deskWaitStatus(c.wait), c.status);
    }
}

TEST_F(DeskSelectionTest, LoopRunsUntilStoppedAndEndsItsWaitAtOnce) {
    fixture.context.delays.deskTurn = std::chrono::hours(1);
    fixture.service.standing("/bet/selectDesk", R"({"code":0,"data":3})");
    DeskSelection loop(fixture.context);
    EXPECT_FALSE(loop.running());
    ASSERT_TRUE(loop.start());
    ASSERT_TRUE(loop.start());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (desk() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(desk(), 3);
    loop.stop();  // ends the hour-long wait at once
    EXPECT_FALSE(loop.running());
    EXPECT_FALSE(loop.start());
}

}  // namespace
}  // namespace velmora
