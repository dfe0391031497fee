// The whole automatic play, headless: the client driven through the front-end interface, as a
// window or a terminal program drives it, against both simulators on loopback, checked against
// the simulators' own records. The session's timers run on a manual clock.

#include "betting/bet_outcome.h"
#include "client/client_core.h"
#include "service/account_endpoints.h"
#include "support/betting_fixture.h"
#include "text/encodings.h"
#include "text/ini_file.h"

#include "casino_sim.h"
#include "pki.h"
#include "platform/path_text.h"
#include "service_sim.h"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <algorithm>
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
#include <type_traits>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Label = TableStore::Label;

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

// The commands this test gives, and what each came to, recorded in the order they completed.
enum class Command { LogIn, SetUpMainWindow, SaveToken, StartAutoPlay, StopAutoPlay };
struct CommandDone {
    Command command = Command::LogIn;
    bool ok = false;
    std::string reason;
    AccountOutcome account;
    StartOutcome start = StartOutcome::Refused;
};

// What the client told its front-end, kept in order, with a wait for a condition on it.
class Seen {
public:
    explicit Seen(Client& client) {
        subscriptions_.push_back(client.onFeed([this](const FeedEvent& e) { add(feed, e); }));
        subscriptions_.push_back(client.onPlay([this](const PlayEvent& e) { add(play, e); }));
        subscriptions_.push_back(
            client.onMessage([this](const UserMessage& e) { add(messages, e); }));
        subscriptions_.push_back(
            client.onBetSettled([this](const BetSettledEvent& e) { add(settled, e); }));
        subscriptions_.push_back(
            client.onStatistics([this](const StatisticsEvent& e) { add(statistics, e); }));
        subscriptions_.push_back(
            client.onViewChanged([this](const ViewChange& e) { add(changes, e); }));
    }

    // The completion to give with a command: it records what the command came to.
    template <typename Result>
    Completion<Result> done(Command command) {
        return [this, command](const Result& result) {
            CommandDone done;
            done.command = command;
            done.ok = result.ok;
            done.reason = result.reason;
            if constexpr (std::is_same_v<Result, AccountResult>) {
                done.account = result.account;
            }
            if constexpr (std::is_same_v<Result, StartResult>) {
                done.start = result.start;
            }
            add(commands, done);
        };
    }

    template <typename Condition>
    bool waitFor(Condition condition, std::chrono::milliseconds limit = 60s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return condition(*this); });
    }
    // The latest completion of a command, once it has come. Inside waitFor's condition only.
    std::optional<CommandDone> lastDone(Command command) const {
        for (auto it = commands.rbegin(); it != commands.rend(); ++it) {
            if (it->command == command) {
                return *it;
            }
        }
        return std::nullopt;
    }
    // The same, from outside a condition.
    std::optional<CommandDone> latest(Command command) const {
        std::lock_guard lock(mutex_);
        return lastDone(command);
    }
    std::size_t doneCount(Command command) const {
        return static_cast<std::size_t>(
            std::count_if(commands.begin(), commands.end(),
                          [&](const CommandDone& done) { return done.command == command; }));
    }
    template <typename T>
    std::vector<T> copy(const std::vector<T>& events) const {
        std::lock_guard lock(mutex_);
        return events;
    }

    // Read under the lock (inside waitFor) or through copy().
    std::vector<FeedEvent> feed;
    std::vector<PlayEvent> play;
    std::vector<UserMessage> messages;
    std::vector<CommandDone> commands;
    std::vector<BetSettledEvent> settled;
    std::vector<StatisticsEvent> statistics;
    std::vector<ViewChange> changes;

private:
    template <typename T>
    void add(std::vector<T>& into, const T& event) {
        {
            std::lock_guard lock(mutex_);
            into.push_back(event);
        }
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SubscriptionPtr> subscriptions_;  // dropped first: no handler runs after that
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
    // casinoBalance: the account's credit at the casino, which refuses bets beyond it.
    explicit World(std::uint64_t seed, double casinoBalance = 100000.0) : pki_(sim::makeTestPki()) {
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
        casinoOptions.balance = casinoBalance;
        casino_ = std::make_unique<sim::CasinoSim>(pki_, casinoOptions);
        casino_->start();

        const auto dir = folder_.path();
        EXPECT_TRUE(sim::writePem(dir / "ca.pem", pki_.caCertPem));
        IniFile ini(dir / "pz.ini");
        ini.writeSetting("net", "service", service_->baseUrl());
        ini.writeSetting("net", "feed1", casino_->baseUrl());
        ini.writeSetting("net", "feed2", casino_->baseUrl());
        ini.writeSetting("net", "ca", pathText(dir / "ca.pem"));
        for (const auto& table : casino_->tables()) {
            const auto n = &table - casino_->tables().data() + 1;
            ini.writeSetting("Table", "Table" + std::to_string(n),
                             R"({"Name":")" + table.name + R"(","Subscr":")" + table.key + "\"}");
        }

        ClientOptions options;
        options.programDir = dir;
        options.clock = &clock_;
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
        startWait_ = options.delays.startWait;
        client_ = makeClient(options);
        seen_ = std::make_unique<Seen>(*client_);
    }

    ~World() {
        // The core's threads end first: a command's completion may still be on its way to seen_.
        client_->shutdown();
        seen_.reset();
        casino_->stop();
        service_->stop();
    }

    // The login window's part, then the main window's set-up and "登录平台".
    void logInAndConnect() {
        ASSERT_NO_FATAL_FAILURE(logInAndSetUp());
        connect();
    }

    // The login window's part, then the main window's set-up; no feed yet.
    void logInAndSetUp() {
        client_->logIn(LoginInput{kPhone, kPassword, false},
                       seen_->done<AccountResult>(Command::LogIn));
        ASSERT_TRUE(seen_->waitFor(
            [](const Seen& seen) { return seen.lastDone(Command::LogIn).has_value(); }));
        const CommandDone login = *seen_->latest(Command::LogIn);
        ASSERT_TRUE(login.ok) << login.reason;
        EXPECT_TRUE(login.account.openMainWindow);

        client_->setUpMainWindow(seen_->done<SetUpResult>(Command::SetUpMainWindow));
        ASSERT_TRUE(seen_->waitFor(
            [](const Seen& seen) { return seen.lastDone(Command::SetUpMainWindow).has_value(); }));
        const WindowState window = client_->windowState();
        ASSERT_EQ(window.panelCount, kTables);
        EXPECT_EQ(window.phone, kPhone);
        EXPECT_EQ(client_->panelState(1).title, casino_->tables()[0].name);
    }

    // "登录平台" on channel 2 and the hall login it leads to.
    void connect() {
        const std::size_t loggedInBefore = loggedInConnections();
        client_->startFeed(2);
        ASSERT_TRUE(waitUntil([&] { return loggedInConnections() > loggedInBefore; }))
            << attemptsText();
        ASSERT_TRUE(waitUntil([&] {
            const WindowState window = client_->windowState();
            return window.user == std::to_string(kCasinoUserId) && !window.balance.empty();
        }));
    }

    // "开始": the run begins at once, and ends its start when the manual clock has passed the
    // start's wait.
    void start() {
        const std::size_t startsBefore = startsDone();
        client_->startAutoPlay(seen_->done<StartResult>(Command::StartAutoPlay));
        ASSERT_TRUE(seen_->waitFor(
            [](const Seen& seen) { return !seen.play.empty() && seen.play.back().started(); }));
        EXPECT_FALSE(client_->windowState().startEnabled);
        clock_.advance(startWait_);
        ASSERT_TRUE(seen_->waitFor([&](const Seen& seen) {
            return seen.doneCount(Command::StartAutoPlay) > startsBefore;
        }));
        ASSERT_EQ(seen_->latest(Command::StartAutoPlay)->start, StartOutcome::Started);
        ++starts_;
    }
    std::size_t startsDone() const {
        const auto commands = seen_->copy(seen_->commands);
        return static_cast<std::size_t>(std::count_if(
            commands.begin(), commands.end(),
            [](const CommandDone& done) { return done.command == Command::StartAutoPlay; }));
    }
    // Plays until the service has been told of at least n more rounds.
    void playUntilReports(std::size_t n, std::chrono::milliseconds limit = 180s) {
        const std::size_t target = reports() + n;
        ASSERT_TRUE(waitUntil([&] { return reports() >= target; }, limit))
            << "reports: " << reports();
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

    // "停止", then waits until what was under way when it came has ended: every reported round's
    // statistics refresh (one per report, and one per start) has come.
    void stopAndSettle() {
        const std::size_t stopsBefore = seen_->copy(seen_->commands).size();
        client_->stopAutoPlay(seen_->done<CommandResult>(Command::StopAutoPlay));
        ASSERT_TRUE(seen_->waitFor([&](const Seen& seen) {
            return seen.commands.size() > stopsBefore &&
                   seen.lastDone(Command::StopAutoPlay).has_value();
        }));
        ASSERT_TRUE(seen_->waitFor([&](const Seen& seen) {
            return seen.statistics.size() >= reports() + starts_;
        })) << "statistics "
            << seen_->copy(seen_->statistics).size() << " reports " << reports();
        EXPECT_TRUE(client_->windowState().startEnabled);
    }

    bool logExists(const char* name) const {
        return std::filesystem::exists(folder_.path() / "Log" / utf8Path(name));
    }

    std::vector<std::string> logMessages(const char* name = "中挂.txt") const {
        std::ifstream in(folder_.path() / "Log" / utf8Path(name), std::ios::binary);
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

    // The feed's events, for failure messages.
    std::string attemptsText() const {
        std::string text = "feed events:";
        for (const auto& event : seen_->copy(seen_->feed)) {
            text += "\n  " + std::to_string(static_cast<int>(event.state)) + " " + event.url +
                    " -> " + std::to_string(event.connectionId) + " " + event.reason;
        }
        return text;
    }

    std::vector<UserMessage> messages() const { return seen_->copy(seen_->messages); }

    std::string diagnosticLog() const {
        std::ifstream in(folder_.path() / "Log" / "velmora.log", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    Client& client() { return *client_; }
    Seen& seen() { return *seen_; }
    ManualClock& clock() { return clock_; }
    PanelState panel(int table) { return client_->panelState(table); }
    sim::ServiceSim& service() { return *service_; }
    sim::CasinoSim& casino() { return *casino_; }

private:
    testing::TempDir folder_;
    sim::Pki pki_;
    std::unique_ptr<sim::ServiceSim> service_;
    std::unique_ptr<sim::CasinoSim> casino_;
    ManualClock clock_;
    std::chrono::milliseconds startWait_{0};
    std::unique_ptr<Client> client_;
    std::unique_ptr<Seen> seen_;
    std::size_t starts_ = 0;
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
        const std::string sid = world_.client().windowState().token;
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
            const PanelState panel = world_.panel(table);
            const int rows = static_cast<int>(panel.rows.size());
            ASSERT_GT(rows, 0);
            std::optional<sim::RoundOutcome> last;
            std::optional<sim::RoundOutcome> previous;
            for (int row = 0; row < rows; ++row) {
                const auto& cells = panel.rows[static_cast<std::size_t>(row)];
                const std::string rn = cells[0];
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
                    EXPECT_EQ(cells[1], shown.player) << rn;
                    EXPECT_EQ(cells[2], shown.banker) << rn;
                    EXPECT_EQ(cells[3], shown.result) << rn;
                } else {
                    // The round in progress when the feed closed shows the cards dealt so far.
                    EXPECT_TRUE(shown.player.starts_with(cells[1])) << rn;
                    EXPECT_TRUE(shown.banker.starts_with(cells[2])) << rn;
                }
            }
            std::string road;
            for (int column = 0; column < panel.gridColumns; ++column) {
                for (int row = 0; row < panel.gridRows; ++row) {
                    const std::string& text =
                        panel.grid[static_cast<std::size_t>(row * panel.gridColumns + column)].text;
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
            const PanelState panel = world_.panel(table);
            const std::string name = panel.name;  // the title also says when the feed closed
            const std::string amount = std::to_string(bet->money);
            const auto [rowFound, row] = rowOf(panel, outcome->rn);
            ASSERT_TRUE(rowFound);
            const auto& cells = panel.rows[static_cast<std::size_t>(row)];
            const std::optional<std::string> runEor = casinoRunEor(table, serial);
            if (!runEor || !runEor->empty()) {
                // Refused, or never answered: nothing staked, nothing won or lost.
                EXPECT_EQ(cells[7], runEor ? betReplyText(*runEor) : "无回应");
                EXPECT_EQ(cells[4], "");
                EXPECT_EQ(cells[5], "");
                EXPECT_EQ(cells[6], "");
                EXPECT_EQ(cells[8], "");
                continue;
            }
            EXPECT_EQ(cells[7], betReplyText(""));
            if (outcome->result == 'T') {
                EXPECT_EQ(cells[8], "");
                continue;
            }
            // The stake in its side's column, a bet on the tie's too.
            EXPECT_EQ(cells[bet->betType == 1 ? 5 : bet->betType == 2 ? 4 : 6], amount);
            if (letterOf(bet->betType) == outcome->result) {
                const std::string won = outcome->result == 'B'
                                            ? Money::fromUnits(bet->money).percent(95).text()
                                            : amount;
                EXPECT_EQ(cells[8], won);
                expectedLog.push_back(name + "中奖----------盈利为:" + won);
            } else {
                EXPECT_EQ(cells[8], "-" + amount);
                expectedLog.push_back(name + "未中奖----------亏损为:" + amount);
            }
        }
        EXPECT_EQ(world_.logMessages(), expectedLog);
    }

    // The six statistics labels against the service's own totals.
    void statistics() {
        const sim::ProfitTotals totals = world_.service().totals(kPhone);
        const WindowState window = world_.client().windowState();
        EXPECT_EQ(window.todayProfit, centsText(totals.todayMoneyCents));
        EXPECT_EQ(window.monthProfit, centsText(totals.monthMoneyCents));
        EXPECT_EQ(window.totalProfit, centsText(totals.totalMoneyCents));
        EXPECT_EQ(window.todayTurnover, centsText(totals.todayWaterCents));
        EXPECT_EQ(window.monthTurnover, centsText(totals.monthWaterCents));
        EXPECT_EQ(window.totalTurnover, centsText(totals.totalWaterCents));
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

    static std::pair<bool, int> rowOf(const PanelState& panel, const std::string& rn) {
        for (int row = static_cast<int>(panel.rows.size()) - 1; row >= 0; --row) {
            if (panel.rows[static_cast<std::size_t>(row)][0] == rn) {
                return {true, row};
            }
        }
        return {false, -1};
    }

    // The casino's answer to the round's bet: empty when it took it; nothing when it has no
    // record of the bet.
    std::optional<std::string> casinoRunEor(int table, const std::string& serial) const {
        const std::string key = "2-" + std::to_string(table);
        return world_.casino().records().read(
            [&](const sim::CasinoLog& log) -> std::optional<std::string> {
                for (const auto& bet : log.bets) {
                    if (bet.tableKey == key && bet.roundSerial == serial) {
                        return bet.runEor;
                    }
                }
                return std::nullopt;
            });
    }

    World& world_;
};

TEST(EndToEnd, TwentyRoundsOfAutomaticPlayMatchTheSimulatorsRecords) {
    World world(7);
    ASSERT_NO_FATAL_FAILURE(world.logInAndConnect());
    ASSERT_NO_FATAL_FAILURE(world.start());

    ASSERT_NO_FATAL_FAILURE(world.playUntilReports(20));
    ASSERT_NO_FATAL_FAILURE(world.stopAndSettle());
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
    SCOPED_TRACE(world.attemptsText());
    check.anteQueries();
    check.betFrames();
    check.tables();
    check.settlements();
    check.statistics();
    // The user was told of the login and nothing else.
    EXPECT_EQ(world.messages(), (std::vector<UserMessage>{noticeMessage("登录成功")}));
    // Every settled bet was announced as such: a won or lost one with its profit.
    for (const auto& settled : world.seen().copy(world.seen().settled)) {
        if (settled.outcome == BetSettledEvent::Outcome::Won ||
            settled.outcome == BetSettledEvent::Outcome::Lost) {
            EXPECT_TRUE(settled.profit) << settled.roundSerial;
        }
    }

    // A drop of the feed while the played table's round runs: the client reconnects, sees the
    // round end, and settles and reports it against its true result.
    ASSERT_NO_FATAL_FAILURE(world.connect());
    const std::size_t betsBefore = world.betFrames();
    ASSERT_NO_FATAL_FAILURE(world.start());
    ASSERT_TRUE(waitUntil([&] { return world.betFrames() > betsBefore; }));
    const auto dropped = world.service().requestsTo(sim::kAntePath).back();
    const int played = std::stoi(dropped.queryValue("deskId"));
    // The casino's answer to the bet is in before the drop.
    ASSERT_TRUE(waitUntil([&] {
        const PanelState panel = world.panel(played);
        return !panel.rows.empty() && !panel.rows.back()[7].empty();
    }));
    const std::size_t reportsBefore = world.reports();
    const std::size_t loginsBefore = world.loggedInConnections();
    world.casino().dropConnections();
    ASSERT_TRUE(waitUntil([&] { return world.loggedInConnections() > loginsBefore; }));
    ASSERT_NO_FATAL_FAILURE(world.playUntilReports(3, 60s));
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

    // The diagnostic log tells the story, and keeps the secrets.
    const std::string diagnostics = world.diagnosticLog();
    for (const char* line : {"feed: connecting to wss://", "feed: connected to wss://",
                             "feed: hall login done", "feed: connection", "automatic play started",
                             "bet placed: table", "bet settled: table", "round reported: table"}) {
        EXPECT_NE(diagnostics.find(line), std::string::npos) << line;
    }
    const std::string sid = world.client().windowState().token;
    ASSERT_FALSE(sid.empty());
    for (const std::string& secret : {std::string(kPassword), encodeQueryValue(kPassword), sid}) {
        EXPECT_EQ(diagnostics.find(secret), std::string::npos) << secret;
    }
}

// A casino that refuses every bet (the account's credit is too small): the refusals are shown,
// nothing is settled, no bet-log line is written and nothing is counted, while every round is
// still reported to the service, which booked its ante.
// "开始" with no feed up connects it on the chosen channel, as "登录平台" does, and asks the
// service only once the hall has logged in; after "停止" has closed the feed the next start
// connects it again. A feed that cannot come up fails the start: the service is not asked, the run
// clock never runs, and nothing is left dialling.
TEST(EndToEnd, AStartWithoutAFeedConnectsItFirstAndNeverPlaysWithoutOne) {
    World world(17);
    ASSERT_NO_FATAL_FAILURE(world.logInAndSetUp());
    Client& client = world.client();
    EXPECT_EQ(world.loggedInConnections(), 0u);
    client.setChannel(1);
    ASSERT_NO_FATAL_FAILURE(world.start());
    EXPECT_EQ(world.loggedInConnections(), 1u);
    EXPECT_EQ(world.service().requestCount(sim::kOpenPath), 1u);
    const auto targets = world.casino().records().read([](const sim::CasinoLog& log) {
        std::vector<std::string> seen;
        for (const auto& connection : log.connections) {
            seen.push_back(connection.target);
        }
        return seen;
    });
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_NE(targets[0].find("gameType=singleline1"), std::string::npos) << targets[0];
    EXPECT_EQ(client.windowState().user, std::to_string(kCasinoUserId));
    EXPECT_TRUE(client.windowState().startStatus.empty());

    ASSERT_NO_FATAL_FAILURE(world.stopAndSettle());
    EXPECT_TRUE(waitUntil([&] { return world.casino().openConnections() == 0; }));
    ASSERT_NO_FATAL_FAILURE(world.start());
    EXPECT_EQ(world.loggedInConnections(), 2u);
    ASSERT_NO_FATAL_FAILURE(world.stopAndSettle());
    EXPECT_TRUE(waitUntil([&] { return world.casino().openConnections() == 0; }));

    world.casino().refuseConnections(true);
    const std::size_t opens = world.service().requestCount(sim::kOpenPath);
    const std::size_t startsBefore = world.startsDone();
    client.startAutoPlay(world.seen().done<StartResult>(Command::StartAutoPlay));
    ASSERT_TRUE(world.seen().waitFor(
        [&](const Seen& seen) { return seen.doneCount(Command::StartAutoPlay) > startsBefore; }));
    EXPECT_EQ(world.seen().latest(Command::StartAutoPlay)->start, StartOutcome::NoFeed);
    EXPECT_EQ(world.service().requestCount(sim::kOpenPath), opens);
    const WindowState window = client.windowState();
    EXPECT_TRUE(window.play.idle());
    EXPECT_TRUE(window.startEnabled);
    EXPECT_TRUE(window.startStatus.empty());
    // Not left dialling: the failed attempt's retry is cancelled and the feed closed.
    EXPECT_TRUE(world.seen().waitFor([](const Seen& seen) {
        return !seen.feed.empty() && seen.feed.back().state == FeedState::Closed;
    }));
}

TEST(EndToEnd, BetsTheCasinoRefusedAreNeitherSettledNorLogged) {
    World world(11, 1.0);
    ASSERT_NO_FATAL_FAILURE(world.logInAndConnect());
    ASSERT_NO_FATAL_FAILURE(world.start());
    ASSERT_NO_FATAL_FAILURE(world.playUntilReports(2));
    ASSERT_NO_FATAL_FAILURE(world.stopAndSettle());

    ASSERT_GE(world.betFrames(), 2u);
    RunCheck check(world);
    check.settlements(true);  // with the refusals' rows, and an empty bet log
    EXPECT_TRUE(world.logMessages().empty());
    const auto settled = world.seen().copy(world.seen().settled);
    ASSERT_FALSE(settled.empty());
    for (const auto& event : settled) {
        EXPECT_EQ(event.outcome, BetSettledEvent::Outcome::Refused) << event.roundSerial;
        EXPECT_EQ(event.refusal, "NOT_ENOUGH_BALANCE") << event.roundSerial;
        EXPECT_FALSE(event.profit);
    }
    // The balance is the casino's own, untouched by the refused stakes.
    EXPECT_EQ(world.client().windowState().balance, "1");
}

// Simulated play: the service is asked as in real play, in the simulated mode and with the
// simulated balance; nothing reaches the casino; each bet is settled here by the real rules, its
// line goes to its own log, and the service books it apart from the real bets.
TEST(EndToEnd, SimulatedPlaySendsNoBetAndSettlesAgainstItsOwnBalance) {
    World world(13);
    ASSERT_NO_FATAL_FAILURE(world.logInAndConnect());
    const Money principal = Money::fromUnits(5000);
    world.client().setBetMode(BetMode{true, principal});
    ASSERT_NO_FATAL_FAILURE(world.start());
    const WindowState playing = world.client().windowState();
    EXPECT_TRUE(playing.simulatedPageShown);
    EXPECT_NE(playing.title.find("模拟"), std::string::npos) << playing.title;
    EXPECT_FALSE(playing.betModeEnabled);
    ASSERT_NO_FATAL_FAILURE(world.playUntilReports(4));
    ASSERT_NO_FATAL_FAILURE(world.stopAndSettle());

    EXPECT_EQ(world.betFrames(), 0u);
    sim::ServiceSim& service = world.service();
    const auto opens = service.requestsTo(sim::kOpenPath);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].queryValue("isSimulate"), "1");
    EXPECT_EQ(opens[0].queryValue("accountMoney"), "5000");
    for (const auto& request : service.requestsTo(sim::kProfitTotalPath)) {
        EXPECT_EQ(request.queryValue("isSimulate"), "1");
    }

    // Each settled bet follows the real rules against the casino's own result, and moves the
    // simulated balance that the next requests carry.
    const auto settled = world.seen().copy(world.seen().settled);
    const auto reports = service.requestsTo(sim::kUserLotteryPath);
    const auto antes = service.requestsTo(sim::kAntePath);
    ASSERT_EQ(settled.size(), reports.size());
    ASSERT_GE(antes.size(), reports.size());
    Money balance = principal;
    std::size_t lines = 0;
    std::size_t ante = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const BetSettledEvent& bet = settled[i];
        SCOPED_TRACE(bet.roundSerial);
        EXPECT_TRUE(bet.simulated);
        // The antes asked before this round's report carried the balance so far.
        for (; ante < antes.size() && antes[ante].queryValue("roundNo") != bet.roundSerial;
             ++ante) {
        }
        ASSERT_LT(ante, antes.size());
        EXPECT_EQ(antes[ante].queryValue("isSimulate"), "1");
        EXPECT_EQ(antes[ante].queryValue("accountMoney"), balance.text());
        const int table = std::stoi(antes[ante].queryValue("deskId"));
        const auto decision = service.simulatedBetFor(kPhone, table, bet.roundSerial);
        const auto outcome = world.outcomeOf(table, bet.roundSerial);
        ASSERT_TRUE(decision && outcome);
        const Money stake = Money::fromUnits(decision->money);
        if (outcome->result == 'T') {
            EXPECT_EQ(bet.outcome, BetSettledEvent::Outcome::Tie);
        } else if (outcome->result == letterOf(decision->betType)) {
            const Money won = decision->betType == 1 ? stake.percent(95) : stake;
            EXPECT_EQ(bet.profit, won);
            balance += won;
            ++lines;
        } else {
            EXPECT_EQ(bet.profit, -stake);
            balance -= stake;
            ++lines;
        }
        EXPECT_EQ(reports[i].queryValue("accountMoney"), balance.text());
    }
    EXPECT_EQ(world.logMessages("模拟.txt").size(), lines);
    EXPECT_FALSE(world.logExists("中挂.txt"));

    // The service booked every bet in its simulated ledger, and its figures fill the simulated
    // labels; the real ledger and labels did not move.
    EXPECT_TRUE(service.roundReports().empty());
    EXPECT_EQ(service.simulatedRoundReports().size(), reports.size());
    EXPECT_EQ(service.totals(kPhone), sim::ProfitTotals{});
    const sim::ProfitTotals totals = service.simulatedTotals(kPhone);
    const WindowState window = world.client().windowState();
    EXPECT_EQ(window.simulatedTotalProfit, centsText(totals.totalMoneyCents));
    EXPECT_EQ(window.simulatedTotalTurnover, centsText(totals.totalWaterCents));
    EXPECT_TRUE(window.totalProfit.empty());
    EXPECT_FALSE(window.simulatedPageShown);
    EXPECT_EQ(window.title.find("模拟"), std::string::npos) << window.title;

    // The next start begins from the principal again.
    ASSERT_NO_FATAL_FAILURE(world.start());
    ASSERT_NO_FATAL_FAILURE(world.stopAndSettle());
    const auto reopened = service.requestsTo(sim::kOpenPath);
    ASSERT_EQ(reopened.size(), 2u);
    EXPECT_EQ(reopened[1].queryValue("accountMoney"), "5000");
}

// The session's timers run inside the core on its clock: the marquee every 200 ms, the service
// timer every 15 s (the login time only while play runs), the run clock every second while play
// runs; and the token box is saved as typed.
TEST(EndToEnd, SessionTimersRunOnTheCoresClock) {
    World world(5);
    ASSERT_NO_FATAL_FAILURE(world.logInAndConnect());
    Client& client = world.client();
    const std::string prefix = kWindowTitlePrefix;
    // The set-up fetched the notice; the marquee has not moved yet.
    const std::string title = client.windowState().title;
    ASSERT_EQ(title, prefix);
    world.clock().advance(200ms);
    std::string notice;
    ASSERT_TRUE(waitUntil([&] {
        const std::string now = client.windowState().title;
        if (now.size() <= prefix.size() + 40 ||
            now.find("Velmora", prefix.size()) == std::string::npos) {
            return false;
        }
        notice = now.substr(prefix.size() + 40);
        return now == prefix + std::string(40, ' ') + notice;
    })) << client.windowState().title;
    world.clock().advance(200ms);
    ASSERT_TRUE(waitUntil(
        [&] { return client.windowState().title == prefix + std::string(39, ' ') + notice; }));

    // Fifteen seconds: one service tick. Not playing: the notice only.
    const std::size_t notices = world.service().requestCount(sim::kNoticePath);
    world.clock().advance(14600ms);
    ASSERT_TRUE(
        waitUntil([&] { return world.service().requestCount(sim::kNoticePath) == notices + 1; }));
    EXPECT_EQ(world.service().requestCount(sim::kLoginTimePath), 0u);

    // Playing: the run clock counts each second of the clock, and the next service tick reports
    // the login time too.
    ASSERT_NO_FATAL_FAILURE(world.start());  // moves the clock by the start's wait
    for (int second = 1; second <= 3; ++second) {
        world.clock().advance(1000ms);
        const std::string expected = " 挂机时间：0小时0分钟" + std::to_string(second) + "秒";
        ASSERT_TRUE(waitUntil([&] { return client.windowState().runTime == expected; }))
            << client.windowState().runTime;
    }
    world.clock().advance(15000ms);
    ASSERT_TRUE(waitUntil([&] { return world.service().requestCount(sim::kLoginTimePath) >= 1; }));
    // The tick reports the login time before it fetches the notice.
    ASSERT_TRUE(
        waitUntil([&] { return world.service().requestCount(sim::kNoticePath) >= notices + 2; }));
    ASSERT_NO_FATAL_FAILURE(world.stopAndSettle());

    // A tick never overlaps one that still waits for the service. The last tick may still be
    // reading its answer when the clock moves on, and is then rightly skipped: move on until a
    // tick reaches the slow service.
    const auto skips = [&] {
        const std::string log = world.diagnosticLog();
        std::size_t count = 0;
        for (std::size_t at = log.find("the last tick still waits for the service");
             at != std::string::npos;
             at = log.find("the last tick still waits for the service", at + 1)) {
            ++count;
        }
        return count;
    };
    const std::size_t noticesNow = world.service().requestCount(sim::kNoticePath);
    world.service().setBehaviour(sim::kNoticePath,
                                 sim::EndpointBehaviour::normal().delayedBy(4000ms));
    bool slowTickRuns = false;
    for (int tick = 0; tick < 3 && !slowTickRuns; ++tick) {
        world.clock().advance(15000ms);
        slowTickRuns = waitUntil(
            [&] { return world.service().requestCount(sim::kNoticePath) > noticesNow; }, 5s);
    }
    ASSERT_TRUE(slowTickRuns);
    EXPECT_EQ(world.service().requestCount(sim::kNoticePath), noticesNow + 1);
    const std::size_t skipsBefore = skips();
    world.clock().advance(15000ms);
    ASSERT_TRUE(waitUntil([&] { return skips() > skipsBefore; }));
    EXPECT_EQ(world.service().requestCount(sim::kNoticePath), noticesNow + 1);
    world.service().clearBehaviour(sim::kNoticePath);

    // The token box is saved to pz.ini as typed.
    client.setToken("0123abcd", world.seen().done<CommandResult>(Command::SaveToken));
    ASSERT_TRUE(world.seen().waitFor(
        [](const Seen& seen) { return seen.lastDone(Command::SaveToken).has_value(); }));
    EXPECT_TRUE(world.seen().latest(Command::SaveToken)->ok);
    EXPECT_EQ(IniFile(client.programDir() / "pz.ini").readSetting("pz", "sid"), "0123abcd");
    EXPECT_EQ(client.windowState().token, "0123abcd");

    // The set-up runs once.
    client.setUpMainWindow(world.seen().done<SetUpResult>(Command::SetUpMainWindow));
    ASSERT_TRUE(world.seen().waitFor(
        [](const Seen& seen) { return seen.doneCount(Command::SetUpMainWindow) == 2; }));
    EXPECT_FALSE(world.seen().latest(Command::SetUpMainWindow)->ok);
    EXPECT_EQ(client.windowState().panelCount, kTables);
}

class StopPaths : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(world.logInAndConnect()); }

    // Starts play with every ante answered by the code and waits until play has stopped.
    void playUntilCode(int code) {
        sim::EndpointBehaviour behaviour;
        behaviour.code = code;
        behaviour.msg = "停止投注";
        world.service().setBehaviour(sim::kAntePath, behaviour);
        antesBefore = world.service().requestCount(sim::kAntePath);
        closesBefore = world.service().requestCount(sim::kClosePath);
        betsBefore = world.betFrames();
        const std::size_t playsBefore = world.seen().copy(world.seen().play).size();
        ASSERT_NO_FATAL_FAILURE(world.start());
        // Play ends by the service's answer, through the whole stop.
        ASSERT_TRUE(world.seen().waitFor([&](const Seen& seen) {
            return seen.play.size() > playsBefore + 2 && seen.play.back().stopped() &&
                   seen.play.back().cause == PlayCause::Service;
        }));
        ASSERT_GT(world.service().requestCount(sim::kAntePath), antesBefore);
        world.service().clearBehaviour(sim::kAntePath);
    }

    PanelState playedPanel() { return world.panel(std::stoi(world.client().windowState().desk)); }

    World world{11};
    std::size_t antesBefore = 0;
    std::size_t closesBefore = 0;
    std::size_t betsBefore = 0;
};

// Codes 2, 4 and 5 each end play as "停止" does: the betting session closed once, the feed closed,
// the start offered again, the service's message as the cause.
TEST_F(StopPaths, CodesTwoFourAndFiveStopLikeTheStopCommand) {
    for (const int code : {4, 2, 5}) {
        SCOPED_TRACE(code);
        ASSERT_NO_FATAL_FAILURE(playUntilCode(code));
        EXPECT_EQ(world.betFrames(), betsBefore);  // no bet on a refused ante
        const PanelState panel = playedPanel();
        EXPECT_EQ(panel.side, "无");
        EXPECT_TRUE(panel.status.ends_with(std::to_string(code))) << panel.status;
        EXPECT_EQ(world.service().requestCount(sim::kClosePath), closesBefore + 1);
        const WindowState window = world.client().windowState();
        EXPECT_TRUE(window.startEnabled);
        EXPECT_TRUE(window.feedButtonEnabled);
        EXPECT_EQ(window.play.reason, "停止投注");
        EXPECT_TRUE(waitUntil([&] { return world.casino().openConnections() == 0; }));
        ASSERT_NO_FATAL_FAILURE(world.connect());
    }
}

TEST_F(StopPaths, StopDuringTheStartWaitLeavesPlayOff) {
    Client& client = world.client();
    client.startAutoPlay(world.seen().done<StartResult>(Command::StartAutoPlay));
    ASSERT_TRUE(world.seen().waitFor(
        [](const Seen& seen) { return !seen.play.empty() && seen.play.back().started(); }));
    // "停止" acts at once, while the start waits for its clock.
    client.stopAutoPlay(world.seen().done<CommandResult>(Command::StopAutoPlay));
    ASSERT_TRUE(world.seen().waitFor(
        [](const Seen& seen) { return seen.lastDone(Command::StopAutoPlay).has_value(); }));
    EXPECT_TRUE(client.windowState().startEnabled);
    EXPECT_EQ(world.service().requestCount(sim::kProfitTotalPath), 0u);
    EXPECT_EQ(world.service().requestCount(sim::kClosePath), 1u);
    // The start ends its course once its wait has passed: the statistics, then the loop, which
    // stays idle.
    world.clock().advance(20ms);
    ASSERT_TRUE(world.seen().waitFor(
        [](const Seen& seen) { return seen.lastDone(Command::StartAutoPlay).has_value(); }));
    EXPECT_EQ(world.seen().latest(Command::StartAutoPlay)->start, StartOutcome::Started);
    EXPECT_EQ(world.service().requestCount(sim::kProfitTotalPath), 1u);
    EXPECT_EQ(world.service().requestCount(sim::kSelectDeskPath), 0u);
    EXPECT_EQ(world.service().requestCount(sim::kAntePath), 0u);
    EXPECT_TRUE(client.windowState().startEnabled);
}

// Every way play ends, seen at the service and the casino. The stop begins at once: a start is
// refused while it runs, and nothing is asked of the service or bet once it has closed the session,
// though the close is slow and the played table opens betting rounds meanwhile. The bets the casino
// took (one of them still on its way when the stop came, where the stop comes at once) are settled,
// logged, reported and stored before "/bet/close", in the session that placed them.
enum class Ending { User, Exit, Rounds, Minutes, Limit, Service };

std::string endingName(const ::testing::TestParamInfo<Ending>& info) {
    static const char* const names[] = {"StopCommand", "ProgramEnd", "Rounds",
                                        "Minutes",     "StopLoss",   "ServiceCode4"};
    return names[static_cast<int>(info.param)];
}

class StopOrder : public ::testing::TestWithParam<Ending> {};

TEST_P(StopOrder, TakenBetsAreSettledReportedAndStoredBeforeTheSessionIsClosed) {
    const Ending ending = GetParam();
    World world(40 + static_cast<std::uint64_t>(ending));
    world.service().setBehaviour(sim::kClosePath,
                                 sim::EndpointBehaviour::normal().delayedBy(1500ms));
    ASSERT_NO_FATAL_FAILURE(world.logInAndConnect());
    Client& client = world.client();
    SessionRules rules;
    if (ending == Ending::Rounds) {
        rules.stopAfterBets = 1;
    } else if (ending == Ending::Minutes) {
        rules.stopAfter = std::chrono::minutes(1);
    } else if (ending == Ending::Limit) {
        rules.limits.stopLoss = Money::fromUnits(1);
    }
    client.setSessionRules(rules);
    ASSERT_NO_FATAL_FAILURE(world.start());

    // A bet goes out; where the stop is the person's or the clock's, it comes right then.
    ASSERT_TRUE(waitUntil([&] { return world.betFrames() > 0; }, 120s));
    const std::string firstSerial =
        std::to_string(world.betMessages()[0].at("roundSerial").to_number<std::int64_t>());
    switch (ending) {
        case Ending::User:
            client.stopAutoPlay();
            break;
        case Ending::Exit:
            client.stopForExit();
            break;
        case Ending::Minutes:
            world.clock().advance(1min);
            break;
        case Ending::Service:
            world.service().setBehaviour(sim::kAntePath,
                                         sim::EndpointBehaviour::fixed(4, "停止投注"));
            break;
        case Ending::Rounds:
        case Ending::Limit:
            break;  // the settlement that reaches the rule stops play
    }
    ASSERT_TRUE(world.seen().waitFor(
        [](const Seen& seen) {
            return !seen.play.empty() && seen.play.back().phase == PlayPhase::Stopping;
        },
        180s));
    client.startAutoPlay(world.seen().done<StartResult>(Command::StartAutoPlay));
    ASSERT_TRUE(world.service().waitForRequest(sim::kClosePath, 1, 120s));
    const std::size_t framesAtClose = world.betFrames();
    ASSERT_TRUE(world.seen().waitFor(
        [](const Seen& seen) { return !seen.play.empty() && seen.play.back().stopped(); }, 60s));
    // The played table's betting goes on after the stop: a round opens and closes.
    const std::size_t roundsAtStop =
        world.casino().records().read([](const sim::CasinoLog& log) { return log.rounds.size(); });
    ASSERT_TRUE(waitUntil([&] {
        return world.casino().records().read(
                   [](const sim::CasinoLog& log) { return log.rounds.size(); }) > roundsAtStop + 30;
    }));

    const auto starts = world.seen().copy(world.seen().commands);
    const auto refused = std::find_if(starts.rbegin(), starts.rend(), [](const CommandDone& done) {
        return done.command == Command::StartAutoPlay;
    });
    ASSERT_NE(refused, starts.rend());
    EXPECT_EQ(refused->start, StartOutcome::Busy) << "no start while the stop runs";

    // At the service: one close, the reports before it, nothing asked after it.
    const auto requests = world.service().requests();
    const auto close = std::find_if(requests.begin(), requests.end(), [](const auto& request) {
        return request.path() == sim::kClosePath;
    });
    ASSERT_NE(close, requests.end());
    EXPECT_EQ(world.service().requestCount(sim::kClosePath), 1u);
    for (auto it = close; it != requests.end(); ++it) {
        EXPECT_NE(it->path(), sim::kAntePath) << it->target;
        EXPECT_NE(it->path(), sim::kUserLotteryPath) << it->target;
        EXPECT_NE(it->path(), sim::kOpenPath) << it->target;
    }
    EXPECT_EQ(world.betFrames(), framesAtClose) << "no bet after the close";

    // Every bet the casino took: reported before the close, settled, and stored as settled in
    // this session.
    const std::vector<std::string> taken =
        world.casino().records().read([](const sim::CasinoLog& log) {
            std::vector<std::string> serials;
            for (const auto& bet : log.bets) {
                if (bet.runEor.empty()) {
                    serials.push_back(bet.roundSerial);
                }
            }
            return serials;
        });
    ASSERT_FALSE(taken.empty());
    EXPECT_NE(std::find(taken.begin(), taken.end(), firstSerial), taken.end());
    const auto settled = world.seen().copy(world.seen().settled);
    std::size_t wonOrLost = 0;
    for (const std::string& serial : taken) {
        SCOPED_TRACE(serial);
        EXPECT_TRUE(std::any_of(requests.begin(), close, [&](const auto& request) {
            return request.path() == sim::kUserLotteryPath &&
                   request.queryValue("roundNo") == serial;
        })) << "reported before the close";
        const auto event = std::find_if(settled.begin(), settled.end(),
                                        [&](const auto& bet) { return bet.roundSerial == serial; });
        ASSERT_NE(event, settled.end()) << "settled";
        wonOrLost += event->profit ? 1 : 0;
    }
    EXPECT_EQ(world.logMessages().size(), wonOrLost);

    std::promise<ReportResult> answered;
    client.historyReport(ReportQuery{},
                         [&](const ReportResult& result) { answered.set_value(result); });
    const ReportResult history = answered.get_future().get();
    ASSERT_TRUE(history.ok) << history.reason;
    ASSERT_EQ(history.report.sessions.size(), 1u);
    const SessionSummary& session = history.report.sessions[0];
    const PlayCause cause = ending == Ending::Exit      ? PlayCause::Exit
                            : ending == Ending::Limit   ? PlayCause::Limit
                            : ending == Ending::Service ? PlayCause::Service
                            : ending == Ending::User    ? PlayCause::User
                                                        : PlayCause::Rule;
    EXPECT_EQ(session.cause, cause);
    for (const BetRecord& bet : history.report.bets) {
        SCOPED_TRACE(bet.roundSerial);
        EXPECT_NE(bet.status, BetStatus::Open);
        EXPECT_EQ(bet.session, session.id);
        EXPECT_TRUE(bet.settledMs && session.stopMs && *bet.settledMs <= *session.stopMs);
    }
    EXPECT_EQ(history.report.bets.size(), taken.size());
}

INSTANTIATE_TEST_SUITE_P(EveryEnding, StopOrder,
                         ::testing::Values(Ending::User, Ending::Exit, Ending::Rounds,
                                           Ending::Minutes, Ending::Limit, Ending::Service),
                         endingName);

}  // namespace
}  // namespace velmora
