// The whole automatic play, headless: the client core against both simulators on loopback, checked
// against the simulators' own records.

#include "betting/bet_outcome.h"
#include "client/client_core.h"
#include "feed/worker_pool.h"
#include "service/account_endpoints.h"
#include "support/betting_fixture.h"
#include "text/encodings.h"
#include "text/ini_file.h"

#include "casino_sim.h"
#include "pki.h"
#include "service_sim.h"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Label = TablePanelView::Label;

constexpr int kTables = 30;
constexpr const char* kPhone = "13800138000";
constexpr const char* kPassword = "密码&=1";
constexpr std::int64_t kCasinoUserId = 123456;

template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return condition();
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class NoCredentials : public CredentialStore {
public:
    bool savePassword(const std::string&) override { return true; }
    std::string loadPassword() override { return {}; }
};

std::string centsText(std::int64_t cents) {
    std::string text = cents < 0 ? "-" : "";
    const std::int64_t magnitude = cents < 0 ? -cents : cents;
    text += std::to_string(magnitude / 100);
    if (magnitude % 100 != 0) {
        text += '.' + std::to_string(magnitude % 100 / 10);
        if (magnitude % 10 != 0) {
            text += std::to_string(magnitude % 10);
        }
    }
    return text;
}

// The hand texts and result text the client must show for a true outcome.
struct ShownRound {
    std::string player;
    std::string banker;
    std::string result;
};
ShownRound shownRound(const sim::RoundOutcome& outcome) {
    static const char* kCards[] = {"",  "1", "2", "3", "4", "5", "6",
                                   "7", "8", "9", "0", "J", "Q", "K"};
    ShownRound shown;
    std::istringstream entries(outcome.pk);
    int index = 0;
    for (std::string entry; std::getline(entries, entry, ','); ++index) {
        if (entry.empty()) {
            continue;
        }
        const int rank = std::stoi(entry.substr(entry.find('.') + 1));
        (index % 2 == 0 ? shown.player : shown.banker) += kCards[rank];
    }
    switch (outcome.result) {
        case 'P':
            shown.result = std::to_string(outcome.playerPoints) + "点:闲赢";
            break;
        case 'B':
            shown.result = std::to_string(outcome.bankerPoints) + "点:庄赢";
            break;
        default:
            shown.result = std::to_string(outcome.bankerPoints) + "点:和局";
    }
    return shown;
}

std::string feedKeyOf(int betType) {
    return betType == 1 ? "b1" : betType == 2 ? "b2" : "b3";
}
char letterOf(int betType) {
    return betType == 1 ? 'B' : betType == 2 ? 'P' : 'T';
}

// Both simulators, a program folder with its pz.ini, and the client core wired to them.
class World {
public:
    explicit World(std::uint64_t seed) : pki_(sim::makeTestPki()) {
        sim::ServiceSimOptions serviceOptions;
        serviceOptions.seed = seed;
        service_ = std::make_unique<sim::ServiceSim>(pki_, serviceOptions);
        service_->addAccount(kPhone, kPassword);

        sim::CasinoSimOptions casinoOptions;
        casinoOptions.seed = seed;
        casinoOptions.tableCount = kTables;
        casinoOptions.timeScale = 25;  // 40 ms per game second
        casinoOptions.bettingSeconds = 6;
        casinoOptions.waitingSeconds = 2;
        casino_ = std::make_unique<sim::CasinoSim>(pki_, casinoOptions);
        casino_->start();

        const auto dir = folder_.path();
        EXPECT_TRUE(sim::writePem(dir / "ca.pem", pki_.caCertPem));
        IniFile ini(dir / "pz.ini");
        ini.writeSetting("net", "service", service_->baseUrl());
        ini.writeSetting("net", "feed1", casino_->baseUrl());
        ini.writeSetting("net", "feed2", casino_->baseUrl());
        ini.writeSetting("net", "ca", (dir / "ca.pem").string());
        for (const auto& table : casino_->tables()) {
            const auto n = &table - casino_->tables().data() + 1;
            ini.writeSetting("Table", "Table" + std::to_string(n),
                             R"({"Name":")" + table.name + R"(","Subscr":")" + table.key + "\"}");
        }

        ClientCoreOptions options;
        options.programDir = dir;
        options.delays.anteRetry = 50ms;
        options.delays.afterSettlement = 10ms;
        options.delays.statisticsRetry = 50ms;
        options.delays.deskBeforeAsk = 10ms;
        options.delays.deskTurn = 10ms;
        options.delays.startWait = 20ms;
        options.subscription.initialDelay = 10ms;
        options.subscription.betweenTables = 0ms;
        options.feed.reconnect.initialDelay = 50ms;
        options.feed.connectTimeout = 10s;
        options.message = [this](const UserMessage& message) {
            std::lock_guard lock(mutex_);
            messages_.push_back(message);
        };
        core_ = std::make_unique<ClientCore>(options);
    }

    ~World() {
        core_->shutdown();
        casino_->stop();
        service_->stop();
    }

    // The login window's part, then the main window's set-up and "登录平台".
    void logInAndConnect() {
        Settings settings(folder_.path());
        NoCredentials credentials;
        const AccountOutcome outcome =
            login(core_->service(), LoginInput{kPhone, kPassword, false});
        ASSERT_TRUE(outcome.openMainWindow) << outcome.notice << outcome.timedMessage;
        ASSERT_TRUE(applyAccountOutcome(outcome, core_->session(), settings, credentials));
        ASSERT_TRUE(core_->setUpMainWindow());
        ASSERT_EQ(session().tableCount(), kTables);
        connect();
    }

    // "登录平台" and the hall login it leads to.
    void connect() {
        const std::size_t loggedInBefore = loggedInConnections();
        core_->startFeed();
        ASSERT_TRUE(waitUntil([&] { return loggedInConnections() > loggedInBefore; }));
        ASSERT_TRUE(waitUntil([&] {
            return view().text(control::kUserBox) == std::to_string(kCasinoUserId) &&
                   !view().text(control::kBalance).empty();
        }));
    }

    std::size_t loggedInConnections() const {
        return casino_->records().read([](const sim::CasinoLog& log) {
            std::size_t count = 0;
            for (const auto& connection : log.connections) {
                count += connection.loggedIn ? 1 : 0;
            }
            return count;
        });
    }

    std::size_t reports() const { return service_->requestCount(sim::kUserLotteryPath); }
    std::size_t betFrames() const { return betMessages().size(); }

    // Every bet message the casino received, parsed, in arrival order.
    std::vector<boost::json::object> betMessages() const {
        return casino_->records().read([](const sim::CasinoLog& log) {
            std::vector<boost::json::object> bets;
            for (const auto& frame : log.frames) {
                boost::system::error_code error;
                auto value = boost::json::parse(frame.text, error);
                if (!error && value.is_object() && value.as_object().contains("action") &&
                    value.as_object().at("action") == "bet") {
                    bets.push_back(std::move(value.as_object()));
                }
            }
            return bets;
        });
    }

    std::optional<sim::RoundOutcome> outcomeOf(int table, const std::string& serial) const {
        const std::string key = "2-" + std::to_string(table);
        return casino_->records().read(
            [&](const sim::CasinoLog& log) -> std::optional<sim::RoundOutcome> {
                for (const auto& round : log.rounds) {
                    if (round.tableKey == key && round.rs == serial) {
                        return round;
                    }
                }
                return std::nullopt;
            });
    }

    // Stops play and waits until nothing runs any more on the client.
    void stopAndSettle() {
        core_->stopAutoPlay();
        WorkerPool& pool = core_->workerPool();
        ASSERT_TRUE(waitUntil([&] { return pool.busyThreads() == 0 && pool.queuedTasks() == 0; }));
    }

    std::vector<std::string> logMessages() const {
        std::ifstream in(folder_.path() / "Log" / "中挂.txt", std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        const std::string utf8 = gbkToUtf8(bytes);
        static const std::regex stamped(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}   (.*)\r$)");
        std::vector<std::string> messages;
        std::istringstream lines(utf8);
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            messages.push_back(std::regex_match(line, match, stamped) ? match[1].str()
                                                                      : "unstamped: " + line);
        }
        return messages;
    }

    std::vector<UserMessage> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

    ClientCore& core() { return *core_; }
    SessionState& session() { return core_->session(); }
    MainView& view() { return core_->session().view; }
    sim::ServiceSim& service() { return *service_; }
    sim::CasinoSim& casino() { return *casino_; }

private:
    testing::TempDir folder_;
    sim::Pki pki_;
    std::unique_ptr<sim::ServiceSim> service_;
    std::unique_ptr<sim::CasinoSim> casino_;
    std::unique_ptr<ClientCore> core_;
    mutable std::mutex mutex_;
    std::vector<UserMessage> messages_;
};

// Checks the requests, frames, rows, road maps, log lines and statistics of a finished run.
class RunCheck {
public:
    explicit RunCheck(World& world) : world_(world) {}

    // Every ante query: its keys in order, the account values, a real round of the table, and a
    // history that is exactly the shoe's latest results before that round.
    void anteQueries() {
        const auto antes = world_.service().requestsTo(sim::kAntePath);
        ASSERT_FALSE(antes.empty());
        for (const auto& ante : antes) {
            SCOPED_TRACE(ante.target);
            std::vector<std::string> keys;
            for (const auto& [key, value] : ante.query) {
                keys.push_back(key);
            }
            EXPECT_EQ(keys, (std::vector<std::string>{"userId", "phoneCode", "type", "version",
                                                      "accountMoney", "isSimulate", "deskId",
                                                      "roundNo", "gameInfo"}));
            EXPECT_EQ(ante.queryValue("userId"), std::to_string(kCasinoUserId));
            EXPECT_EQ(ante.queryValue("phoneCode"), kPhone);
            EXPECT_EQ(ante.queryValue("type"), "BBIN");
            EXPECT_EQ(ante.queryValue("version"), "2.3.6");
            EXPECT_EQ(ante.queryValue("isSimulate"), "0");
            EXPECT_FALSE(ante.queryValue("accountMoney").empty());
            const int table = std::stoi(ante.queryValue("deskId"));
            const auto outcome = world_.outcomeOf(table, ante.queryValue("roundNo"));
            ASSERT_TRUE(outcome) << "no such round";
            // The history is a run of the shoe's results that ends right before this round.
            const std::string shoe = shoeLetters(outcome->tableKey, outcome->shoe);
            std::string history = ante.queryValue("gameInfo");
            std::erase(history, ',');
            const auto before = static_cast<std::size_t>(outcome->roundInShoe - 1);
            ASSERT_LE(history.size(), before);
            EXPECT_EQ(history, shoe.substr(before - history.size(), history.size()));
        }
    }

    // Every bet message: members in order, the service's decision, the sid, a real round.
    void betFrames() {
        const auto antes = world_.service().requestsTo(sim::kAntePath);
        const auto bets = world_.betMessages();
        ASSERT_EQ(bets.size(), antes.size());  // every accepted ante gave exactly one bet
        const std::string sid = world_.view().text(control::kTokenBox);
        for (std::size_t i = 0; i < bets.size(); ++i) {
            const auto& bet = bets[i];
            SCOPED_TRACE(boost::json::serialize(bet));
            const int table = std::stoi(antes[i].queryValue("deskId"));
            const std::string serial = antes[i].queryValue("roundNo");
            const sim::AnteDecision decision = world_.service().decisionFor(table, serial);
            std::vector<std::string> keys;
            for (const auto& member : bet) {
                keys.emplace_back(member.key());
            }
            EXPECT_EQ(keys, (std::vector<std::string>{feedKeyOf(decision.betType), "pokerID",
                                                      "roundSerial", "ts", "bs", "gameType",
                                                      "gameCode", "sid", "action"}));
            EXPECT_EQ(bet.at(feedKeyOf(decision.betType)), decision.money);
            EXPECT_EQ(bet.at("pokerID"), "");
            EXPECT_EQ(bet.at("roundSerial"), std::stoll(serial));
            EXPECT_EQ(std::to_string(bet.at("ts").to_number<std::int64_t>()).size(), 13u);
            EXPECT_EQ(bet.at("bs"), 1);
            EXPECT_EQ(bet.at("gameType"), 2);
            EXPECT_EQ(bet.at("gameCode"), table);
            EXPECT_EQ(bet.at("sid"), boost::json::value(sid));
        }
    }

    // Every result-list row and road-map cell of every table against the true outcomes.
    void tables() {
        for (int table = 1; table <= kTables; ++table) {
            SCOPED_TRACE("table " + std::to_string(table));
            TablePanelView& panel = *world_.session().slot(table)->controls.view;
            const int rows = panel.rowCount();
            ASSERT_GT(rows, 0);
            std::optional<sim::RoundOutcome> last;
            std::optional<sim::RoundOutcome> previous;
            for (int row = 0; row < rows; ++row) {
                const std::string rn = panel.cell(row, 0);
                const auto outcome = outcomeByRn(table, rn);
                if (!outcome) {
                    EXPECT_EQ(row, rows - 1) << "only the round in progress may be unknown: " << rn;
                    continue;
                }
                if (previous) {
                    EXPECT_EQ(outcome->roundInShoe, previous->roundInShoe + 1) << rn;
                }
                previous = outcome;
                last = outcome;
                const ShownRound shown = shownRound(*outcome);
                if (row < rows - 1) {
                    EXPECT_EQ(panel.cell(row, 1), shown.player) << rn;
                    EXPECT_EQ(panel.cell(row, 2), shown.banker) << rn;
                    EXPECT_EQ(panel.cell(row, 3), shown.result) << rn;
                } else {
                    // The round in progress when the feed closed shows the cards dealt so far.
                    EXPECT_TRUE(shown.player.starts_with(panel.cell(row, 1))) << rn;
                    EXPECT_TRUE(shown.banker.starts_with(panel.cell(row, 2))) << rn;
                }
            }
            std::string road;
            for (int column = 0; column < panel.gridColumns(); ++column) {
                for (int row = 0; row < panel.gridRows(); ++row) {
                    const std::string text = panel.gridCell(row, column).text;
                    road += text == "庄" ? "B" : text == "闲" ? "P" : text == "和" ? "T" : "";
                }
            }
            if (!last || road.empty()) {
                continue;
            }
            // The road ends with the last round whose end the client saw: the last row's round, or
            // the one before it when the feed closed first.
            const std::string shoe = shoeLetters(last->tableKey, last->shoe);
            auto endingAt = [&](int roundInShoe) {
                const auto end = static_cast<std::size_t>(roundInShoe);
                return end >= road.size() && end <= shoe.size() &&
                       shoe.substr(end - road.size(), road.size()) == road;
            };
            EXPECT_TRUE(endingAt(last->roundInShoe) || endingAt(last->roundInShoe - 1))
                << "road " << road << " shoe " << shoe;
        }
    }

    // Every reported round: the true result, the row's stake and profit, the casino's answer and
    // one bet-log line per settled bet, in order. With unseenEnds, a bet whose round ended while
    // the client was not looking (play stopped, feed closed) may be reported without a result;
    // it is then neither won nor lost.
    void settlements(bool unseenEnds = false) {
        const auto reports = world_.service().requestsTo(sim::kUserLotteryPath);
        std::vector<std::string> expectedLog;
        for (const auto& report : reports) {
            SCOPED_TRACE(report.target);
            EXPECT_EQ(report.queryValue("userId"), std::to_string(kCasinoUserId));
            EXPECT_EQ(report.queryValue("phoneCode"), kPhone);
            const int table = std::stoi(report.queryValue("deskId"));
            const std::string serial = report.queryValue("roundNo");
            const auto outcome = world_.outcomeOf(table, serial);
            ASSERT_TRUE(outcome);
            ASSERT_TRUE(world_.service().betFor(kPhone, table, serial))
                << "reported without an ante";
            if (!report.hasQueryKey("lotteryResults")) {
                EXPECT_TRUE(unseenEnds) << "a round of the played table ended without a result";
                continue;
            }
            EXPECT_EQ(report.queryValue("lotteryResults"), outcome->result == 'B'   ? "1"
                                                           : outcome->result == 'P' ? "2"
                                                                                    : "3");

            const auto bet = world_.service().betFor(kPhone, table, serial);
            ASSERT_TRUE(bet) << "reported without an ante";
            const std::string name = world_.session().slot(table)->name;
            const std::string amount = std::to_string(bet->money);
            const auto [rowFound, row] = rowOf(table, outcome->rn);
            ASSERT_TRUE(rowFound);
            TablePanelView& panel = *world_.session().slot(table)->controls.view;
            const std::string betReply = casinoReply(table, serial);
            EXPECT_EQ(panel.cell(row, 6), betReply);
            if (outcome->result == 'T') {
                EXPECT_EQ(panel.cell(row, 7), "");
                continue;
            }
            EXPECT_EQ(panel.cell(row, bet->betType == 1 ? 5 : 4), bet->betType == 3 ? "" : amount);
            if (letterOf(bet->betType) == outcome->result) {
                const std::string won = outcome->result == 'B' ? bankerWinText(bet->money) : amount;
                EXPECT_EQ(panel.cell(row, 7), won);
                expectedLog.push_back(name + "中奖----------盈利为:" + won);
            } else {
                EXPECT_EQ(panel.cell(row, 7), "-" + amount);
                expectedLog.push_back(name + "未中奖----------亏损为:" + amount);
            }
        }
        EXPECT_EQ(world_.logMessages(), expectedLog);
    }

    // The six statistics labels against the service's own totals.
    void statistics() {
        const sim::ProfitTotals totals = world_.service().totals(kPhone);
        MainView& view = world_.view();
        EXPECT_EQ(view.text(control::kTodayProfit), centsText(totals.todayMoneyCents));
        EXPECT_EQ(view.text(control::kMonthProfit), centsText(totals.monthMoneyCents));
        EXPECT_EQ(view.text(control::kTotalProfit), centsText(totals.totalMoneyCents));
        EXPECT_EQ(view.text(control::kTodayTurnover), centsText(totals.todayWaterCents));
        EXPECT_EQ(view.text(control::kMonthTurnover), centsText(totals.monthWaterCents));
        EXPECT_EQ(view.text(control::kTotalTurnover), centsText(totals.totalWaterCents));
        EXPECT_GT(totals.totalWaterCents, 0);
    }

private:
    std::string shoeLetters(const std::string& key, int shoe) const {
        return world_.casino().records().read([&](const sim::CasinoLog& log) {
            std::string letters;
            for (const auto& round : log.rounds) {
                if (round.tableKey == key && round.shoe == shoe) {
                    letters += round.result;
                }
            }
            return letters;
        });
    }

    std::optional<sim::RoundOutcome> outcomeByRn(int table, const std::string& rn) const {
        const std::string key = "2-" + std::to_string(table);
        return world_.casino().records().read(
            [&](const sim::CasinoLog& log) -> std::optional<sim::RoundOutcome> {
                for (const auto& round : log.rounds) {
                    if (round.tableKey == key && round.rn == rn) {
                        return round;
                    }
                }
                return std::nullopt;
            });
    }

    std::pair<bool, int> rowOf(int table, const std::string& rn) const {
        TablePanelView& panel = *world_.session().slot(table)->controls.view;
        for (int row = panel.rowCount() - 1; row >= 0; --row) {
            if (panel.cell(row, 0) == rn) {
                return {true, row};
            }
        }
        return {false, -1};
    }

    // What column 6 must show for the casino's answer to the round's bet.
    std::string casinoReply(int table, const std::string& serial) const {
        const std::string key = "2-" + std::to_string(table);
        const auto runEor = world_.casino().records().read(
            [&](const sim::CasinoLog& log) -> std::optional<std::string> {
                for (const auto& bet : log.bets) {
                    if (bet.tableKey == key && bet.roundSerial == serial) {
                        return bet.runEor;
                    }
                }
                return std::nullopt;
            });
        return runEor ? betReplyText(*runEor) : "";
    }

    World& world_;
};

TEST(EndToEnd, TwentyRoundsOfAutomaticPlayMatchTheSimulatorsRecords) {
    World world(7);
    ASSERT_NO_FATAL_FAILURE(world.logInAndConnect());
    ASSERT_EQ(world.core().startAutoPlay(), StartOutcome::Started);
    EXPECT_FALSE(world.view().enabled(control::kToolStart));

    ASSERT_TRUE(waitUntil([&] { return world.reports() >= 20; }, 180s))
        << "reports: " << world.reports();
    ASSERT_NO_FATAL_FAILURE(world.stopAndSettle());
    EXPECT_EQ(world.session().running.load(), 0);
    // Wait until every round that was bet has its true outcome.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& ante : world.service().requestsTo(sim::kAntePath)) {
            if (!world.outcomeOf(std::stoi(ante.queryValue("deskId")),
                                 ante.queryValue("roundNo"))) {
                return false;
            }
        }
        return true;
    }));

    RunCheck check(world);
    check.anteQueries();
    check.betFrames();
    check.tables();
    check.settlements();
    check.statistics();
    EXPECT_TRUE(world.messages().empty());

    // A drop of the feed while the played table's round runs: the client reconnects at once,
    // sees the round end, and settles and reports it against its true result.
    ASSERT_NO_FATAL_FAILURE(world.connect());
    const std::size_t betsBefore = world.betFrames();
    ASSERT_EQ(world.core().startAutoPlay(), StartOutcome::Started);
    ASSERT_TRUE(waitUntil([&] { return world.betFrames() > betsBefore; }));
    const auto dropped = world.service().requestsTo(sim::kAntePath).back();
    TableSlot& played = *world.session().slot(std::stoi(dropped.queryValue("deskId")));
    // The casino's answer to the bet is in before the drop.
    ASSERT_TRUE(waitUntil([&] {
        return !played.controls.view->cell(std::atomic_ref<std::int32_t>(played.listRow).load(), 6)
                    .empty();
    }));
    const std::size_t reportsBefore = world.reports();
    const std::size_t loginsBefore = world.loggedInConnections();
    world.casino().dropConnections();
    ASSERT_TRUE(waitUntil([&] { return world.loggedInConnections() > loginsBefore; }));
    ASSERT_TRUE(waitUntil([&] { return world.reports() >= reportsBefore + 3; }, 60s));
    ASSERT_NO_FATAL_FAILURE(world.stopAndSettle());

    // The dropped round's bet is reported next: with its true result when the client saw the
    // round end after reconnecting, without one when the round ended first (it is then neither
    // won nor lost: no log line, as the settlements below check).
    const auto reports = world.service().requestsTo(sim::kUserLotteryPath);
    const auto& afterDrop = reports[reportsBefore];
    EXPECT_EQ(afterDrop.queryValue("deskId"), dropped.queryValue("deskId"));
    EXPECT_EQ(afterDrop.queryValue("roundNo"), dropped.queryValue("roundNo"));
    check.settlements(true);
    check.statistics();
}

TEST(EndToEnd, ServiceTimerAndTokenBox) {
    World world(5);
    ASSERT_NO_FATAL_FAILURE(world.logInAndConnect());
    // The set-up fetched the notice: the marquee starts from the right.
    EXPECT_NE(world.session().noticeText.get().find("Velmora"), std::string::npos);
    world.core().tickTitleMarquee();
    EXPECT_EQ(world.view().text(control::kWindowTitle), std::string(control::kWindowTitlePrefix) +
                                                            std::string(40, ' ') +
                                                            world.session().noticeText.get());

    // The login time is reported only while play runs; the notice is fetched on every tick.
    const std::size_t notices = world.service().requestCount(sim::kNoticePath);
    world.core().tickServiceTimer();
    EXPECT_EQ(world.service().requestCount(sim::kLoginTimePath), 0u);
    world.session().running.store(1);
    world.core().tickServiceTimer();
    EXPECT_EQ(world.service().requestCount(sim::kLoginTimePath), 1u);
    EXPECT_EQ(world.service().requestCount(sim::kNoticePath), notices + 2);

    // The token box is saved to pz.ini as typed.
    world.view().setText(control::kTokenBox, "0123abcd");
    world.core().saveToken();
    EXPECT_EQ(world.core().settings().readPz("sid"), "0123abcd");
}

class StopPaths : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(world.logInAndConnect()); }

    // Starts play with every ante answered by the code and waits until the answer is handled.
    void playUntilCode(int code, int betState, bool stopsFeed) {
        sim::EndpointBehaviour behaviour;
        behaviour.code = code;
        behaviour.msg = "停止投注";
        world.service().setBehaviour(sim::kAntePath, behaviour);
        antesBefore = world.service().requestCount(sim::kAntePath);
        closesBefore = world.service().requestCount(sim::kClosePath);
        betsBefore = world.betFrames();
        // Disabled as if pressed, so that its re-enabling shows.
        world.view().setEnabled(control::kFeedButton, false);
        ASSERT_EQ(world.core().startAutoPlay(), StartOutcome::Started);
        ASSERT_TRUE(waitUntil([&] {
            return world.service().requestCount(sim::kAntePath) > antesBefore &&
                   world.session().betState.load() == betState &&
                   // The stop command's last step.
                   (!stopsFeed || !world.core().runClock().active());
        }));
        world.service().clearBehaviour(sim::kAntePath);
    }

    TablePanelView& playedPanel() {
        return *world.session().slot(world.session().selectedDesk.load())->controls.view;
    }

    World world{11};
    std::size_t antesBefore = 0;
    std::size_t closesBefore = 0;
    std::size_t betsBefore = 0;
};

TEST_F(StopPaths, CodesTwoAndFourStopLikeTheStopCommandAndFiveOnlyEndsPlay) {
    const struct {
        int code;
        int betState;
        bool stopsFeed;
    } cases[] = {{4, 4, true}, {2, 9, true}, {5, 5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_NO_FATAL_FAILURE(playUntilCode(c.code, c.betState, c.stopsFeed));
        EXPECT_EQ(world.session().running.load(), 0);
        EXPECT_EQ(world.betFrames(), betsBefore);  // no bet on a refused ante
        EXPECT_EQ(playedPanel().text(Label::Xn), "无");
        EXPECT_TRUE(playedPanel().text(Label::Status).ends_with(std::to_string(c.code)));
        EXPECT_EQ(world.service().requestCount(sim::kClosePath),
                  closesBefore + (c.stopsFeed ? 1 : 0));
        EXPECT_EQ(world.view().enabled(control::kToolStart), c.stopsFeed);
        EXPECT_EQ(world.core().runClock().active(), !c.stopsFeed);
        EXPECT_EQ(world.view().enabled(control::kFeedButton), c.stopsFeed);
        if (c.stopsFeed) {
            EXPECT_TRUE(waitUntil([&] { return world.casino().openConnections() == 0; }));
            ASSERT_NO_FATAL_FAILURE(world.connect());
        } else {
            EXPECT_GT(world.casino().openConnections(), 0u);
        }
    }
}

TEST_F(StopPaths, StopDuringTheStartWaitLeavesPlayOff) {
    world.core().betting().delays.startWait = 1500ms;
    auto start = std::async(std::launch::async, [&] { return world.core().startAutoPlay(); });
    ASSERT_TRUE(waitUntil([&] { return world.session().running.load() == 1; }));
    world.core().stopAutoPlay();
    EXPECT_EQ(world.session().running.load(), 0);
    EXPECT_EQ(world.service().requestCount(sim::kProfitTotalPath), 0u);
    // The start ends its course after the wait: the statistics, then the loop, which stays idle.
    EXPECT_EQ(start.get(), StartOutcome::Started);
    EXPECT_EQ(world.service().requestCount(sim::kProfitTotalPath), 1u);
    EXPECT_EQ(world.service().requestCount(sim::kClosePath), 1u);
    EXPECT_EQ(world.service().requestCount(sim::kSelectDeskPath), 0u);
    EXPECT_EQ(world.service().requestCount(sim::kAntePath), 0u);
    EXPECT_TRUE(world.view().enabled(control::kToolStart));
}

}  // namespace
}  // namespace velmora
