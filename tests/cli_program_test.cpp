// velmora-cli as its users run it: the built program, started as a process of its own, against
// both simulators on loopback, judged by its exit code, its output and the simulators' records.

#include "model/money.h"
#include "platform/folder_lock.h"
#include "platform/path_text.h"
#include "support/betting_fixture.h"
#include "support/child_process.h"
#include "support/file_readers.h"
#include "text/encodings.h"
#include "text/ini_file.h"

#include "casino_sim.h"
#include "pki.h"
#include "service_sim.h"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;

constexpr const char* kProgram = VELMORA_CLI_PATH;
constexpr const char* kPhone = "13800138000";
constexpr const char* kPassword = "s3cret&=pw";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Both simulators and a program folder whose pz.ini points at them.
class World {
public:
    // `adjust` may change the simulators' options before they start.
    explicit World(
        std::uint64_t seed,
        const std::function<void(sim::ServiceSimOptions&, sim::CasinoSimOptions&)>& adjust = {})
        : pki_(sim::makeTestPki()) {
        fs::create_directories(programDir());
        sim::ServiceSimOptions serviceOptions;
        serviceOptions.seed = seed;
        sim::CasinoSimOptions casinoOptions;
        casinoOptions.seed = seed;
        casinoOptions.timeScale = 25;  // 40 ms per game second
        casinoOptions.bettingSeconds = 6;
        casinoOptions.waitingSeconds = 2;
        if (adjust) {
            adjust(serviceOptions, casinoOptions);
        }

        service_ = std::make_unique<sim::ServiceSim>(pki_, serviceOptions);
        service_->addAccount(kPhone, kPassword);
        casino_ = std::make_unique<sim::CasinoSim>(pki_, casinoOptions);
        casino_->start();

        const fs::path dir = programDir();
        EXPECT_TRUE(sim::writePem(dir / "ca.pem", pki_.caCertPem));
        IniFile ini(dir / "pz.ini");
        ini.writeSetting("net", "service", service_->baseUrl());
        ini.writeSetting("net", "feed1", casino_->baseUrl());
        ini.writeSetting("net", "feed2", casino_->baseUrl());
        ini.writeSetting("net", "ca", pathText(dir / "ca.pem"));
        for (std::size_t i = 0; i < casino_->tables().size(); ++i) {
            const sim::TableInfo& table = casino_->tables()[i];
            ini.writeSetting("Table", "Table" + std::to_string(i + 1),
                             R"({"Name":")" + table.name + R"(","Subscr":")" + table.key + "\"}");
        }
    }

    ~World() {
        casino_->stop();
        service_->stop();
    }

    // The program with these arguments after --program-dir; the password in VELMORA_PASSWORD
    // unless the environment says otherwise.
    std::unique_ptr<ChildProcess> start(std::vector<std::string> arguments,
                                        std::map<std::string, std::string> environment = {
                                            {"VELMORA_PASSWORD", kPassword}}) {
        arguments.insert(arguments.begin(), {"--program-dir", pathText(programDir())});
        std::vector<std::string> unset;
        if (!environment.contains("VELMORA_PASSWORD")) {
            unset.push_back("VELMORA_PASSWORD");
        }
        return std::make_unique<ChildProcess>(kProgram, arguments, environment, unset,
                                              folder_.path() / ("run" + std::to_string(++runs_)));
    }

    fs::path programDir() const { return folder_.path() / "program"; }
    fs::path scratch() const { return folder_.path(); }
    const sim::Pki& pki() const { return pki_; }
    sim::ServiceSim& service() { return *service_; }
    sim::CasinoSim& casino() { return *casino_; }

    std::optional<sim::RoundOutcome> outcomeOf(int table, const std::string& serial) {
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

    // The bet log's lines without their time stamps.
    std::vector<std::string> betLog(const char* name = "中挂.txt") const {
        // The name from UTF-8: a narrow literal would be read in the ANSI code page on Windows.
        std::ifstream in(programDir() / "Log" / utf8Path(name), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        static const std::regex stamped(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}   (.*)\r$)");
        std::vector<std::string> lines;
        for (const std::string& line : linesOf(gbkToUtf8(bytes))) {
            std::smatch match;
            lines.push_back(std::regex_match(line, match, stamped) ? match[1].str()
                                                                   : "unstamped: " + line);
        }
        return lines;
    }

private:
    testing::TempDir folder_;
    sim::Pki pki_;
    std::unique_ptr<sim::ServiceSim> service_;
    std::unique_ptr<sim::CasinoSim> casino_;
    int runs_ = 0;
};

// The text of each plain line after its time stamp; a line without one is kept whole, marked.
std::vector<std::string> plainLines(const std::string& out) {
    static const std::regex stamped(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} (.*)$)");
    std::vector<std::string> texts;
    for (const std::string& line : linesOf(out)) {
        std::smatch match;
        texts.push_back(std::regex_match(line, match, stamped) ? match[1].str()
                                                               : "unstamped: " + line);
    }
    return texts;
}

std::string sideOf(int betType) {
    return betType == 1 ? "庄" : betType == 2 ? "闲" : "和";
}
std::string sideOfResult(char result) {
    return result == 'B' ? "庄" : result == 'P' ? "闲" : "和";
}

TEST(TerminalProgram, PlaysThreeRoundsPrintsEachStepAndAgreesWithTheBetLogAndTheSimulators) {
    World world(21);
    // Slow round reports: the stop that follows the third bet is answered before its report is.
    world.service().setBehaviour(sim::kUserLotteryPath,
                                 sim::EndpointBehaviour::normal().delayedBy(1500ms));
    const auto program = world.start({"--phone", kPhone, "--auto", "--rounds", "3", "--plain"});
    // The history's report reads while the program plays, with no lock on the folder.
    ASSERT_TRUE(program->waitForOut(
        [](const std::string& out) { return contains(out, "bet settled"); }, 240s))
        << program->out() << program->err();
    {
        const auto reader = world.start({"report"}, {});
        const std::optional<int> read = reader->waitForExit(30s);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, 0) << reader->err();
        EXPECT_TRUE(contains(reader->out(), "report: all bets, real play")) << reader->out();
    }
    const std::optional<int> exit = program->waitForExit(240s);
    ASSERT_TRUE(exit) << program->out() << program->err();
    EXPECT_EQ(*exit, 0) << program->err();
    EXPECT_EQ(program->err(), "");

    const std::vector<std::string> lines = plainLines(program->out());
    for (const std::string& line : lines) {
        EXPECT_FALSE(line.starts_with("unstamped: ")) << line;
        EXPECT_FALSE(contains(line, kPassword)) << line;
    }
    auto indexOf = [&](const std::string& prefix) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].starts_with(prefix)) {
                return static_cast<long>(i);
            }
        }
        return -1L;
    };
    // The story in order: login, feed, hall, play, three settled bets, the stop and its cause.
    const long feed = indexOf("feed connected to wss://127.0.0.1:");
    const long hall = indexOf("feed hall login done");
    const long started = indexOf("play started");
    const long stopping = indexOf("stopping: 3 bets won or lost");
    // A stop by --rounds is told as such, never as one by the user.
    const long stopped = indexOf("play stopped: 3 bets won or lost");
    EXPECT_EQ(indexOf("play stopped by the user"), -1);
    ASSERT_EQ(indexOf("mode: 真实投注"), 0);
    ASSERT_EQ(indexOf("logging in as " + std::string(kPhone)), 1);
    ASSERT_GT(feed, 0);
    ASSERT_GT(hall, feed);
    ASSERT_GT(started, hall);
    ASSERT_GT(stopping, started);
    ASSERT_GT(stopped, stopping);
    EXPECT_EQ(lines.back(), "stopped: 3 bets won or lost");
    EXPECT_GE(indexOf("desk selected: table "), started);
    EXPECT_GT(indexOf("statistics: profit today "), started);

    // Every bet placed is the service's decision for that round.
    static const std::regex placed(R"(^bet placed: table (\d+) \S+ round (\d+): (\S+) (\d+)$)");
    static const std::regex settled(
        R"(^bet settled: table (\d+) (\S+) round (\d+): (\S+) (\d+), result (\S+), (won|lost), profit (\S+)$)");
    int placedCount = 0;
    int wonOrLost = 0;
    std::vector<std::string> expectedLog;
    for (long i = 0; i < static_cast<long>(lines.size()); ++i) {
        const std::string& line = lines[static_cast<std::size_t>(i)];
        std::smatch match;
        if (std::regex_match(line, match, placed)) {
            ++placedCount;
            const int table = std::stoi(match[1]);
            const auto decision = world.service().betFor(kPhone, table, match[2]);
            ASSERT_TRUE(decision) << line;
            EXPECT_EQ(match[3].str(), sideOf(decision->betType)) << line;
            EXPECT_EQ(std::stoll(match[4]), decision->money) << line;
        } else if (std::regex_match(line, match, settled)) {
            // A won or lost bet: the casino's true result, a report of it to the service, and
            // its line in the bet log.
            if (++wonOrLost <= 3) {
                EXPECT_LT(i, stopping) << "the stop comes after the third: " << line;
            }
            const int table = std::stoi(match[1]);
            const std::string serial = match[3];
            const auto outcome = world.outcomeOf(table, serial);
            ASSERT_TRUE(outcome) << line;
            EXPECT_EQ(match[6].str(), sideOfResult(outcome->result)) << line;
            EXPECT_EQ(match[7].str() == "won", match[4].str() == match[6].str()) << line;
            bool reported = false;
            for (const auto& report : world.service().requestsTo(sim::kUserLotteryPath)) {
                reported = reported || (report.queryValue("deskId") == match[1].str() &&
                                        report.queryValue("roundNo") == serial &&
                                        report.hasQueryKey("lotteryResults"));
            }
            EXPECT_TRUE(reported) << line;
            // ... and the report's answer is printed before the program ends, the last one too.
            const std::string reportLine = "round reported: table " + match[1].str() + " round " +
                                           serial + ", result " + outcome->result;
            EXPECT_NE(std::find(lines.begin() + i + 1, lines.end(), reportLine), lines.end())
                << "no \"" << reportLine << "\" after " << line;
            const std::string profit = match[8];
            expectedLog.push_back(match[7].str() == "won"
                                      ? match[2].str() + "中奖----------盈利为:" + profit
                                      : match[2].str() +
                                            "未中奖----------亏损为:" + match[5].str());
            if (match[7].str() == "lost") {
                EXPECT_EQ(profit, "-" + match[5].str()) << line;
            }
        }
    }
    EXPECT_GE(wonOrLost, 3);
    EXPECT_GE(placedCount, wonOrLost);
    EXPECT_EQ(world.betLog(), expectedLog);

    // The run's closing summary counts the same bets.
    static const std::regex summary(
        R"(^this session: (\d+) bets, (\d+) won, (\d+) lost, \d+ ties$)");
    const auto summaryLine = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return std::regex_match(line, summary);
    });
    ASSERT_NE(summaryLine, lines.end());
    std::smatch counts;
    std::regex_match(*summaryLine, counts, summary);
    EXPECT_EQ(std::stoi(counts[2]) + std::stoi(counts[3]), wonOrLost);
    ASSERT_LT(summaryLine + 2, lines.end());
    EXPECT_TRUE(summaryLine[1].starts_with("profit ")) << summaryLine[1];
    EXPECT_TRUE(summaryLine[2].starts_with("longest losing streak ")) << summaryLine[2];

    // The history kept every bet: the report prints them and writes them as CSV.
    const fs::path csvFile = world.scratch() / "bets.csv";
    const auto reader = world.start({"report", "--csv", pathText(csvFile)}, {});
    const std::optional<int> read = reader->waitForExit(30s);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, 0) << reader->err();
    EXPECT_TRUE(contains(reader->out(), "per table")) << reader->out();
    EXPECT_TRUE(contains(reader->out(), "stop: 规则")) << reader->out();
    std::ifstream csvIn(csvFile, std::ios::binary);
    const std::string csv{std::istreambuf_iterator<char>(csvIn), std::istreambuf_iterator<char>()};
    ASSERT_TRUE(csv.starts_with("\xEF\xBB\xBFid,session,placed,settled,table,")) << csv;
    int settledRows = 0;
    int rows = 0;
    for (const std::string& row : linesOf(csv.substr(3))) {
        ++rows;
        settledRows += contains(row, ",won,") || contains(row, ",lost,") ? 1 : 0;
    }
    EXPECT_EQ(settledRows, wonOrLost) << csv;
    EXPECT_GE(rows - 1, placedCount) << csv;
    // Each settled bet's balance is the casino's after its payout: the starting credit moved by
    // the profits of the bets settled so far (one bet at a time, in order).
    Money expectedBalance = Money::fromUnits(100000);
    for (const std::string& row : linesOf(csv.substr(3))) {
        std::vector<std::string> cells;
        std::istringstream fields(row.ends_with('\r') ? row.substr(0, row.size() - 1) : row);
        for (std::string cell; std::getline(fields, cell, ',');) {
            cells.push_back(cell);
        }
        if (cells.size() < 14 ||
            (cells[11] != "won" && cells[11] != "lost" && cells[11] != "tie")) {
            continue;
        }
        EXPECT_FALSE(cells[6].empty()) << "no round number: " << row;
        const std::optional<Money> profit = Money::parse(cells[12]);
        ASSERT_TRUE(profit) << row;
        expectedBalance += *profit;
        EXPECT_EQ(Money::parse(cells[13]), expectedBalance) << row;
    }

    // The betting session was opened once and closed once, at the stop.
    EXPECT_EQ(world.service().requestCount(sim::kOpenPath), 1u);
    EXPECT_EQ(world.service().requestCount(sim::kClosePath), 1u);
}

// --simulate: the mode is said first and on every line, no bet frame reaches the casino, the
// service is asked in the simulated mode, --rounds counts the simulated bets, and their lines go
// to their own log.
TEST(TerminalProgram, SimulatedPlaySaysSoOnEveryLineAndSendsNoBet) {
    World world(24);
    const auto program =
        world.start({"--phone", kPhone, "--simulate", "--auto", "--rounds", "2", "--plain"});
    const std::optional<int> exit = program->waitForExit(240s);
    ASSERT_TRUE(exit) << program->out() << program->err();
    EXPECT_EQ(*exit, 0) << program->err();

    const std::vector<std::string> lines = plainLines(program->out());
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("[模拟] mode: 模拟投注")) << lines[0];
    static const std::regex settled(
        R"(^\[模拟\] simulated bet settled: table \d+ (\S+) round \d+: \S+ (\d+), result \S+, (won|lost), profit (\S+), simulated balance \S+$)");
    std::vector<std::string> expectedLog;
    for (const std::string& line : lines) {
        EXPECT_TRUE(line.starts_with("[模拟] ")) << line;
        std::smatch match;
        if (std::regex_match(line, match, settled)) {
            expectedLog.push_back(match[3].str() == "won"
                                      ? match[1].str() + "中奖----------盈利为:" + match[4].str()
                                      : match[1].str() +
                                            "未中奖----------亏损为:" + match[2].str());
        }
    }
    EXPECT_GE(expectedLog.size(), 2u) << program->out();
    EXPECT_EQ(lines.back(), "[模拟] stopped: 2 bets won or lost");
    EXPECT_EQ(world.betLog("模拟.txt"), expectedLog);
    EXPECT_FALSE(fs::exists(world.programDir() / "Log" / utf8Path("中挂.txt")));

    const std::size_t betFrames = world.casino().records().read([](const sim::CasinoLog& log) {
        return static_cast<std::size_t>(
            std::count_if(log.frames.begin(), log.frames.end(), [](const auto& frame) {
                boost::system::error_code error;
                const boost::json::value value = boost::json::parse(frame.text, error);
                const auto* action =
                    !error && value.is_object() ? value.as_object().if_contains("action") : nullptr;
                return action != nullptr && *action == "bet";
            }));
    });
    EXPECT_EQ(betFrames, 0u);
    const auto antes = world.service().requestsTo(sim::kAntePath);
    ASSERT_FALSE(antes.empty());
    for (const auto& ante : antes) {
        EXPECT_EQ(ante.queryValue("isSimulate"), "1") << ante.target;
    }
    EXPECT_EQ(world.service().requestCount(sim::kClosePath), 1u);
}

// The bet log cannot be written (a folder stands where the file should be): standard error says
// so at once, once, and play goes on to its settled bet.
TEST(TerminalProgram, ABetLogThatCannotBeWrittenIsToldOnStandardErrorAndPlayGoesOn) {
    World world(23);
    fs::create_directories(world.programDir() / "Log" / utf8Path("中挂.txt"));
    const auto program = world.start({"--phone", kPhone, "--auto", "--rounds", "1", "--plain"});
    const std::optional<int> exit = program->waitForExit(240s);
    ASSERT_TRUE(exit) << program->out() << program->err();
    EXPECT_EQ(*exit, 0) << program->err();

    const std::vector<std::string> errors = linesOf(program->err());
    ASSERT_EQ(errors.size(), 1u) << program->err();
    EXPECT_TRUE(errors[0].starts_with("velmora-cli: warning: the bet log ")) << errors[0];
    EXPECT_TRUE(contains(errors[0], "cannot be written (a folder stands in its place)"))
        << errors[0];
    const std::vector<std::string> lines = plainLines(program->out());
    const auto has = [&](const std::string& prefix) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.starts_with(prefix); });
    };
    EXPECT_TRUE(has("warning: the bet log ")) << program->out();
    EXPECT_TRUE(has("bet settled: table ")) << program->out();
    EXPECT_TRUE(fs::is_directory(world.programDir() / "Log" / utf8Path("中挂.txt")));
}

// A stop-loss given on the command line takes the place of pz.ini's: the first loss reaches it,
// play stops as the stop command does and the program exits 0 with the cause as its last line.
// The service always backs the tie and every coup is a natural 9 for the player, so the first
// bet is lost whatever table and round the service picks.
TEST(TerminalProgram, AStopLossStopsPlayClosesTheSessionAndAsksForNoFurtherAnte) {
    World world(24, [](sim::ServiceSimOptions& service, sim::CasinoSimOptions& casino) {
        service.bets.tiePercent = 100;
        for (int coup = 0; coup < 20; ++coup) {
            // Dealt player, banker, player, banker: 9 + 10 against 10 + 10.
            casino.scriptedShoe.insert(casino.scriptedShoe.end(),
                                       {{1, 9}, {2, 13}, {3, 10}, {4, 12}});
        }
    });
    IniFile(world.programDir() / "pz.ini").writeSetting("limits", "stopLoss", "100000");
    const auto program = world.start({"--phone", kPhone, "--auto", "--stop-loss", "1", "--plain"});
    const std::optional<int> exit = program->waitForExit(240s);
    ASSERT_TRUE(exit) << program->out() << program->err();
    EXPECT_EQ(*exit, 0) << program->err();

    const std::vector<std::string> lines = plainLines(program->out());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[1], "limits: 止损 1") << program->out();
    static const std::regex cause(R"(^stopped: 止损 1 reached \(session profit -\d+(\.\d+)?\)$)");
    EXPECT_TRUE(std::regex_match(lines.back(), cause)) << lines.back();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) {
                               return line.starts_with("play stopped by a limit: 止损 1 reached");
                           }),
              lines.end())
        << program->out();
    // Reached by the last settled bet, a loss; no bet is placed after it.
    const auto stopping = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("stopping: 止损 1 reached");
    });
    ASSERT_NE(stopping, lines.end());
    const auto lastSettled =
        std::find_if(std::make_reverse_iterator(stopping), lines.rend(),
                     [](const std::string& line) { return line.starts_with("bet settled: "); });
    ASSERT_NE(lastSettled, lines.rend());
    EXPECT_TRUE(contains(*lastSettled, ", lost, profit -")) << *lastSettled;
    EXPECT_TRUE(std::none_of(stopping, lines.end(), [](const std::string& line) {
        return line.starts_with("bet placed: ");
    })) << program->out();

    // The session was closed once, and no ante followed the close.
    const auto requests = world.service().requests();
    const auto close = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
        return r.target.starts_with(sim::kClosePath);
    });
    ASSERT_NE(close, requests.end());
    EXPECT_EQ(world.service().requestCount(sim::kClosePath), 1u);
    EXPECT_TRUE(std::none_of(close, requests.end(),
                             [](const auto& r) { return r.target.starts_with(sim::kAntePath); }));
    // The script held: every round the casino played went to the player.
    world.casino().records().read([](const sim::CasinoLog& log) {
        ASSERT_FALSE(log.rounds.empty());
        for (const auto& round : log.rounds) {
            EXPECT_EQ(round.result, 'P') << round.tableKey << " " << round.pk;
        }
    });
}

// Ctrl+C or a termination request right after a bet went out: the bet the casino took is settled,
// logged and reported before the betting session is closed, and the program exits 0.
TEST(TerminalProgram, CtrlCOrSigtermRightAfterABetSettlesItBeforeClosingTheSession) {
    const struct {
        const char* name;
        bool interrupt;  // Ctrl+C, else a termination request
        const char* stopping;
    } cases[] = {{"Ctrl+C", true, " stopping: Ctrl+C\n"},
                 {"SIGTERM", false, " stopping: termination request\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world(22);
        const auto program = world.start({"--phone", kPhone, "--auto", "--plain"});
        ASSERT_TRUE(program->waitForOut(
            [](const std::string& out) { return contains(out, " bet placed: table "); }, 120s))
            << program->out() << program->err();
        ASSERT_EQ(world.service().requestCount(sim::kClosePath), 0u);

        ASSERT_TRUE(c.interrupt ? program->interrupt() : program->requestExit());
        const std::optional<int> exit = program->waitForExit(180s);
        ASSERT_TRUE(exit) << program->out();
        EXPECT_EQ(*exit, 0) << program->err();
        const std::string out = program->out();
        EXPECT_TRUE(contains(out, c.stopping)) << out;
        EXPECT_TRUE(contains(out, " play stopped: the program is ending\n")) << out;

        // The bet that was on its way: settled in the output and at the service, before the close.
        static const std::regex placed(R"(bet placed: table (\d+) \S+ round (\d+): )");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(out, match, placed)) << out;
        const std::string serial = match[2];
        EXPECT_TRUE(std::regex_search(
            out, std::regex("bet settled: table \\d+ \\S+ round " + serial + ": ")))
            << out;
        const auto requests = world.service().requests();
        std::vector<std::string> betting;
        for (const auto& request : requests) {
            if (request.path() == sim::kOpenPath || request.path() == sim::kClosePath ||
                (request.path() == sim::kUserLotteryPath &&
                 request.queryValue("roundNo") == serial)) {
                betting.emplace_back(request.path());
            }
        }
        EXPECT_EQ(betting, (std::vector<std::string>{std::string(sim::kOpenPath),
                                                     std::string(sim::kUserLotteryPath),
                                                     std::string(sim::kClosePath)}));
        const bool wonOrLost = std::regex_search(
            out, std::regex("bet settled: table \\d+ \\S+ round " + serial + ": .*, (won|lost),"));
        EXPECT_EQ(world.betLog().size(), wonOrLost ? 1u : 0u);
    }
}

TEST(TerminalProgram, ASecondCtrlCWhileTheStopWaitsForTheServiceEndsTheProgramAtOnce) {
    World world(26);
    const auto program = world.start({"--phone", kPhone, "--auto", "--plain"});
    ASSERT_TRUE(program->waitForOut(
        [](const std::string& out) { return contains(out, " play started\n"); }, 120s))
        << program->out() << program->err();
    // The session's close now hangs far longer than this test waits.
    world.service().setBehaviour(sim::kClosePath, sim::EndpointBehaviour{}.delayedBy(600s));
    ASSERT_TRUE(program->interrupt());
    ASSERT_TRUE(program->waitForOut(
        [](const std::string& out) { return contains(out, " stopping: Ctrl+C\n"); }, 60s))
        << program->out();
    ASSERT_TRUE(world.service().waitForRequest(sim::kClosePath, 1, 180s));
    ASSERT_TRUE(program->interrupt());
    EXPECT_EQ(program->waitForExit(60s), std::optional<int>(130));
    EXPECT_TRUE(contains(program->err(), "velmora-cli: ended at once (second Ctrl+C)"))
        << program->err();
}

TEST(TerminalProgram, CtrlCDuringALoginToASilentServiceCutsTheLoginAndEnds) {
    World world(28);
    // The service takes the login and never answers; the program's own limit is far away.
    world.service().setBehaviour(sim::kLoginPath, sim::EndpointBehaviour{}.delayedBy(600s));
    IniFile(world.programDir() / "pz.ini").writeSetting("net", "timeout", "600");
    const auto program = world.start({"--phone", kPhone, "--auto", "--plain"});
    ASSERT_TRUE(world.service().waitForRequest(sim::kLoginPath, 1, 60s)) << program->err();
    ASSERT_TRUE(program->interrupt());
    EXPECT_EQ(program->waitForExit(120s), std::optional<int>(0)) << program->err();
    // The login was given up, not timed out.
    std::ifstream log(world.programDir() / "Log" / "velmora.log", std::ios::binary);
    const std::string logText{std::istreambuf_iterator<char>(log),
                              std::istreambuf_iterator<char>()};
    EXPECT_TRUE(contains(logText, "/proxy/login")) << logText;
    EXPECT_TRUE(contains(logText, "请求已取消")) << logText;
    EXPECT_FALSE(contains(logText, "服务器响应超时")) << logText;
    EXPECT_EQ(world.service().requestCount(sim::kNoticePath), 0u) << "nothing after the stop";
}

TEST(TerminalProgram, ASecondProgramOnTheFolderExitsFiveAndAKilledOnesLockBlocksNobody) {
    World world(27);
    // The first program waits for a login answer that does not come.
    world.service().setBehaviour(sim::kLoginPath, sim::EndpointBehaviour{}.delayedBy(600s));
    const auto first = world.start({"--phone", kPhone, "--plain"});
    ASSERT_TRUE(world.service().waitForRequest(sim::kLoginPath, 1, 60s)) << first->err();

    const auto second = world.start({"--phone", kPhone, "--plain"});
    EXPECT_EQ(second->waitForExit(60s), std::optional<int>(5));
    // The person is told in words; which process holds the folder goes to the log alone.
    EXPECT_EQ(second->err(), "velmora-cli: 该目录已有程序在运行\n");
    std::ifstream log(world.programDir() / "Log" / "velmora.log", std::ios::binary);
    const std::string logText{std::istreambuf_iterator<char>(log),
                              std::istreambuf_iterator<char>()};
    EXPECT_TRUE(
        contains(logText, "the program folder is held by process " + std::to_string(first->id())))
        << logText;
    EXPECT_EQ(world.service().requestCount(sim::kLoginPath), 1u) << "the second sends nothing";

    // Killed, the first leaves its lock file behind; the next program runs all the same (and
    // gets as far as the login, refused for its wrong password).
    first->kill();
    ASSERT_TRUE(fs::exists(world.programDir() / FolderLock::kFileName));
    world.service().clearBehaviour(sim::kLoginPath);
    const auto third = world.start({"--phone", kPhone, "--plain"}, {{"VELMORA_PASSWORD", "wrong"}});
    EXPECT_EQ(third->waitForExit(120s), std::optional<int>(3)) << third->err();
    EXPECT_EQ(world.service().requestCount(sim::kLoginPath), 2u);
}

TEST(TerminalProgram, BadOptionsExitTwoWithAMessageAndSendNothing) {
    World world(23);
    const fs::path shared = world.scratch() / "shared-password";
    std::ofstream(shared) << kPassword << "\n";
    ASSERT_EQ(test::setFileReaders(shared, test::FileReaders::OwnerAndOthers),
              test::ReadersSet::Done);
    const std::map<std::string, std::string> withPassword{{"VELMORA_PASSWORD", kPassword}};
    const struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        std::string message;
    } cases[] = {
        {"unknown option", {"--phone", kPhone, "--turbo"}, withPassword, "--turbo"},
        {"channel 3", {"--phone", kPhone, "--channel", "3"}, withPassword, "--channel"},
        {"no rounds", {"--phone", kPhone, "--rounds", "0"}, withPassword, "--rounds"},
        {"rounds not a number", {"--phone", kPhone, "--rounds", "many"}, withPassword, "many"},
        {"negative stop-loss",
         {"--phone", kPhone, "--stop-loss", "-5"},
         withPassword,
         "--stop-loss"},
        {"stake of three decimals",
         {"--phone", kPhone, "--max-stake", "1.005"},
         withPassword,
         "1.005"},
        {"streak not a count",
         {"--phone", kPhone, "--max-losing-streak", "2.5"},
         withPassword,
         "--max-losing-streak"},
        {"password argument",
         {"--phone", kPhone, "--password", kPassword},
         withPassword,
         "never taken from the command line"},
        {"program folder missing",
         {"--phone", kPhone, "--program-dir", "/nonexistent/velmora"},
         withPassword,
         "/nonexistent/velmora"},
        {"password file others may read",
         {"--phone", kPhone, "--password-file", pathText(shared)},
         {},
         "readable by its owner only"},
        {"no password and no terminal", {"--phone", kPhone}, {}, "no password"},
        {"no phone given or remembered", {}, withPassword, "no phone number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto program = world.start(c.arguments, c.environment);
        const std::optional<int> exit = program->waitForExit(60s);
        ASSERT_TRUE(exit);
        EXPECT_EQ(*exit, 2);
        const std::string err = program->err();
        EXPECT_TRUE(contains(err, c.message)) << err;
        EXPECT_FALSE(contains(err + program->out(), kPassword)) << err;
    }

    // No pz.ini in the program folder: said with where it was looked for, before anything is
    // sent or a password asked for.
    const fs::path settings = world.programDir() / "pz.ini";
    fs::rename(settings, world.scratch() / "pz.ini.aside");
    const auto noSettings = world.start({"--phone", kPhone, "--auto"});
    const std::optional<int> noSettingsExit = noSettings->waitForExit(60s);
    fs::rename(world.scratch() / "pz.ini.aside", settings);
    ASSERT_TRUE(noSettingsExit);
    EXPECT_EQ(*noSettingsExit, 2);
    EXPECT_TRUE(contains(noSettings->err(), "pz.ini is missing: looked for " + pathText(settings)))
        << noSettings->err();

    EXPECT_EQ(world.service().requests().size(), 0u) << "nothing is sent on bad options";

    // --help lists every option and every exit code, and is no error.
    const auto help = world.start({"--help"});
    ASSERT_EQ(help->waitForExit(60s), std::optional<int>(0));
    for (const char* option : {"--program-dir", "--phone", "--channel", "--auto", "--rounds",
                               "--minutes", "--plain", "--password-file", "--stop-loss",
                               "--take-profit", "--max-losing-streak", "--max-stake"}) {
        EXPECT_TRUE(contains(help->out(), option)) << option;
    }
    for (const char* code : {"0 done", "2 bad options", "3 login refused", "4 no hall login",
                             "5 another program", "1 anything else"}) {
        EXPECT_TRUE(contains(help->out(), code)) << code << "\n" << help->out();
    }
}

TEST(TerminalProgram, ALoginThatFailsExitsThreeAndSaysWhetherRefusedOrUnreachable) {
    World world(24);
    // A CA the service's certificate does not come from.
    const fs::path otherCa = world.scratch() / "other-ca.pem";
    ASSERT_TRUE(sim::writePem(otherCa, sim::makeTestPki().caCertPem));
    const std::string trustedCa = IniFile(world.programDir() / "pz.ini").readSetting("net", "ca");
    const struct Case {
        const char* name;
        std::string password;
        std::string ca;
        std::vector<std::string> message;
        std::size_t loginsSeen;  // by the service
    } cases[] = {
        {"wrong password",
         "wrong",
         trustedCa,
         {"the betting service refused the login", "账号或密码错误"},
         1},
        {"untrusted certificate",
         kPassword,
         pathText(otherCa),
         {"the betting service is unreachable", "服务器证书不受信任"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile(world.programDir() / "pz.ini").writeSetting("net", "ca", c.ca);
        world.service().clearRequests();
        const auto program = world.start({"--phone", kPhone, "--auto", "--plain"},
                                         {{"VELMORA_PASSWORD", c.password}});
        const std::optional<int> exit = program->waitForExit(120s);
        ASSERT_TRUE(exit);
        EXPECT_EQ(*exit, 3);
        const std::string err = program->err();
        for (const std::string& part : c.message) {
            EXPECT_TRUE(contains(err, part)) << err;
        }
        EXPECT_EQ(world.service().requestCount(sim::kLoginPath), c.loginsSeen);
        EXPECT_EQ(world.casino().records().read(
                      [](const sim::CasinoLog& log) { return log.connections.size(); }),
                  0u)
            << "no feed without a login";
    }
}

// Waits out the whole minute the hall login is given: a slow test, the only one of this exit.
TEST(TerminalProgram, NoHallLoginWithinAMinuteOfTheFeedsStartExitsFour) {
    World world(25);
    world.casino().refuseConnections(true);
    const auto program = world.start({"--phone", kPhone, "--auto", "--plain"});
    const std::optional<int> exit = program->waitForExit(180s);
    ASSERT_TRUE(exit) << program->out();
    EXPECT_EQ(*exit, 4);
    EXPECT_TRUE(contains(program->err(), "hall login did not succeed within 60 s"))
        << program->err();
    EXPECT_TRUE(contains(program->out(), " feed reconnecting in ")) << program->out();
    EXPECT_EQ(world.service().requestCount(sim::kOpenPath), 0u);
}

}  // namespace
}  // namespace velmora
