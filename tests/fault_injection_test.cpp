// Faults put under the program from outside: a service that stops answering in the middle of a
// round, a program folder that cannot be written, a full disk, the leftovers of a killed writer.

#include "betting/bet_outcome.h"
#include "betting/bet_placement.h"
#include "betting/betting_context.h"
#include "client/adapters.h"
#include "client/client_core.h"
#include "client/lane.h"
#include "feed/table_dispatch.h"
#include "platform/diagnostic_log.h"
#include "service/service_client.h"
#include "support/betting_fixture.h"
#include "support/fake_file_system.h"
#include "support/round_steps.h"
#include "tables/table_update.h"
#include "text/encodings.h"

#include "pki.h"
#include "service_sim.h"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Label = TableStore::Label;

constexpr std::uint32_t kConnection = 3;
constexpr int kPlayed = 2;

template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) {
            return condition();
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

PlayDelays quickDelays() {
    PlayDelays delays = testing::BettingFixture::noDelays();
    delays.anteRetry = 100ms;
    return delays;
}

// Thirty tables as the client runs them: each update on the thread that delivers it (here the
// test's, standing in for the feed's), the played table's rounds on lanes of their own with the
// real bet placement against the real service client. Table 2 is played.
struct PlayedTables {
    static constexpr int kTables = 30;

    PlayedTables(const sim::ServiceSim& service, const std::filesystem::path& caFile,
                 std::chrono::milliseconds overallLimit)
        : client(ServiceTarget{service.baseUrl(), caFile.string()},
                 ServiceLimits{15s, 30s, overallLimit}) {
        installTables(session, testing::tableEntries(kTables));
        machine.requestStart();
        machine.startGranted(false);
        machine.selectDesk(kPlayed);
    }
    ~PlayedTables() {
        context.stop.requestStop();
        client.stopCalls();
        rounds.stop();  // before anything their tasks use goes
        reports.stop();
    }

    void push(int table, const std::string& state) {
        runTableUpdate(session, handler, table, testing::feedUpdateOf(state), kConnection);
    }
    PanelState panel(int table) const { return session.view.panelSnapshot(table); }

    SessionState session;
    ServiceClient client;
    ServiceClientChannel channel{client};
    testing::FeedRecorder feed;
    testing::RecordingOpener opener;
    testing::EventRecorder events;
    PlayMachine machine{session.main, events};
    BettingContext context{session, machine, channel, feed, events, opener, quickDelays()};
    RunClock runClock;
    DeskSelection desks{context};
    AutoPlay autoPlay{context, machine, runClock, desks, {}};
    Lane rounds{"rounds"};
    Lane reports{"round reports"};
    RoundPlay play{context,
                   autoPlay,
                   {[this](RoundRunners::Task task) { return rounds.post(std::move(task)); },
                    [this](RoundRunners::Task task) { return reports.post(std::move(task)); },
                    [this](std::chrono::milliseconds delay, RoundRunners::Task task) {
                        return reports.postAfter(delay, std::move(task));
                    }}};
    TableHandler handler = [this](int table, const TableFeedUpdate& update,
                                  std::uint32_t connectionId) {
        processTableUpdate(session, machine, play, table, update, connectionId);
    };
};

std::string bettingState(const char* rn, const char* rs, int cd) {
    return std::string(R"({"st":"betting","rn":")") + rn + R"(","rs":")" + rs + R"(","cd":")" +
           std::to_string(cd) + R"(","pk":",,,,,"})";
}

// The service goes silent while the played table's round is open for betting. The ante request
// is given up when the round's countdown runs out (or each one at the service's overall limit,
// when that comes first, and asked again until the countdown's end): no bet, the status says so.
// Meanwhile the played table's next updates (the cards, the round's end on the road map) and the
// other 29 tables' rounds follow at once, and the round's repeated betting updates ask no second
// ante. When the service answers again, the next round is bet as usual.
TEST(SilentServiceDuringARound, EveryTableGoesOnAndTheRoundEndsWithoutABet) {
    const sim::Pki pki = sim::makeTestPki();
    testing::TempDir dir;
    const std::filesystem::path ca = dir.path() / "ca.pem";
    ASSERT_TRUE(sim::writePem(ca, pki.caCertPem));
    sim::ServiceSim service(pki);
    constexpr int kCountdown = 3;

    const struct {
        const char* name;
        std::chrono::milliseconds overallLimit;
        std::size_t fewestRequests;
        std::size_t mostRequests;
    } cases[] = {
        {"the countdown ends the one request", 20s, 1, 1},
        {"the overall limit ends each request first", 1000ms, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        sim::EndpointBehaviour silent;
        silent.delay = 10min;
        service.setBehaviour(sim::kAntePath, silent);
        PlayedTables tables(service, ca, c.overallLimit);

        const auto start = Clock::now();
        tables.push(kPlayed, bettingState("9-3", "300", kCountdown));
        tables.push(kPlayed, bettingState("9-3", "300", 2));
        tables.push(kPlayed, bettingState("9-3", "300", 1));
        tables.push(kPlayed, R"({"st":"dealing","pk":"1.9,2.7,3.9,,,"})");
        tables.push(kPlayed, R"({"st":"waiting"})");
        for (int round = 0; round < 2; ++round) {
            for (int table = 1; table <= PlayedTables::kTables; ++table) {
                if (table != kPlayed) {
                    const std::string serial = std::to_string(500 + round);
                    tables.push(table, bettingState(("7-" + serial).c_str(), serial.c_str(), 9));
                }
            }
        }
        // All of it while the ante still waits for the service.
        EXPECT_EQ(tables.machine.state().anteTable, kPlayed);
        EXPECT_NE(tables.panel(kPlayed).status, kAnteTooLateStatus);
        ASSERT_FALSE(tables.panel(kPlayed).grid.empty());
        EXPECT_EQ(tables.panel(kPlayed).grid[0].text, "闲");
        for (int table = 1; table <= PlayedTables::kTables; ++table) {
            if (table != kPlayed) {
                SCOPED_TRACE(table);
                const PanelState other = tables.panel(table);
                ASSERT_EQ(other.rows.size(), 2u);
                EXPECT_EQ(other.rows[1].at(0), "7-501");
            }
        }

        // The round's ante is given up when its countdown ends, not after the service's limits
        // (ten attempts of twenty seconds each).
        ASSERT_TRUE(
            waitUntil([&] { return tables.panel(kPlayed).status == kAnteTooLateStatus; }, 15s));
        EXPECT_GE(Clock::now() - start, std::chrono::seconds(kCountdown))
            << "the request was given its countdown";
        const PanelState panel = tables.panel(kPlayed);
        EXPECT_EQ(panel.rows.at(0).at(3), "8点:闲赢");
        const std::size_t requests = service.requestCount(sim::kAntePath);
        EXPECT_GE(requests, c.fewestRequests);
        EXPECT_LE(requests, c.mostRequests);
        EXPECT_TRUE(tables.feed.frames().empty()) << "no bet for the silent round";
        EXPECT_TRUE(tables.events.placed().empty());

        // The service is back and picks the table again: the next round gets its bet.
        service.setBehaviour(
            sim::kAntePath, sim::EndpointBehaviour::fixed(0, "ok", R"({"betType":2,"money":100})"));
        tables.machine.selectDesk(kPlayed);
        tables.push(kPlayed, bettingState("9-4", "301", 8));
        ASSERT_TRUE(waitUntil([&] { return tables.feed.frames().size() == 1; }, 15s));
        const boost::json::object bet =
            boost::json::parse(tables.feed.frames()[0].text).as_object();
        EXPECT_EQ(bet.at("b2"), 100);
        EXPECT_EQ(bet.at("roundSerial"), 301);
    }
}

// The diagnostic log in a folder of its own for the length of a test.
class DiagnosticLogFolder {
public:
    explicit DiagnosticLogFolder(const std::filesystem::path& folder) : folder_(folder) {
        EXPECT_TRUE(openDiagnosticLog(folder));
    }
    ~DiagnosticLogFolder() { closeDiagnosticLog(); }
    DiagnosticLogFolder(const DiagnosticLogFolder&) = delete;
    DiagnosticLogFolder& operator=(const DiagnosticLogFolder&) = delete;

    std::string text() const {
        closeDiagnosticLog();
        return fileText(folder_ / "velmora.log");
    }

private:
    std::filesystem::path folder_;
};

// The program folder cannot be written (its Log folder still can): every setting and file that
// was there stays as it was, and the diagnostic log says what was not saved and why.
TEST(ReadOnlyProgramFolder, NothingThatWasThereIsLostAndTheLogSaysWhy) {
    testing::TempDir dir;  // the diagnostic log's real folder is Log in there
    const std::filesystem::path program = dir.path();
    const std::string ini = "[pz]\r\nphone=13800138000\r\nsid=abc\r\n";
    const std::string leftover = "[pz]\r\nsid=ha";
    testing::FakeFileSystem files;
    files.setFile(program / "pz.ini", ini);
    files.setFile(program / "pz.ini.tmp-31", leftover);
    files.setReadOnly(program);
    testing::ScriptedService service;  // nothing goes out on the network

    ClientOptions options;
    options.programDir = program;
    options.files = &files;
    options.service = &service;
    std::unique_ptr<Client> client = makeClient(options);
    std::promise<CommandResult> saving;
    client->setToken("def", [&saving](const CommandResult& result) { saving.set_value(result); });
    std::future<CommandResult> saved = saving.get_future();
    ASSERT_EQ(saved.wait_for(30s), std::future_status::ready);
    const CommandResult result = saved.get();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, "pz.ini could not be written");
    client->shutdown();

    EXPECT_EQ(files.file(program / "pz.ini"), ini);
    EXPECT_EQ(files.file(program / "pz.ini.tmp-31"), leftover);
    const std::string log = fileText(program / "Log" / "velmora.log");
    EXPECT_NE(log.find("pz.ini could not be written (a read-only folder or a full disk?): [pz] sid "
                       "keeps its earlier value"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("1 temporary files of pz.ini left by interrupted writes could not be "
                       "removed"),
              std::string::npos)
        << log;
}

// The temporary files of pz.ini that writers killed in mid-write left behind are removed when the
// client starts; files of other names stay.
TEST(KilledWriters, TheirTemporariesAreRemovedAtStart) {
    testing::TempDir dir;
    const std::filesystem::path program = dir.path();
    const std::string ini = "[pz]\r\nsid=abc\r\n";
    testing::FakeFileSystem files;
    files.setFile(program / "pz.ini", ini);
    for (const char* name : {"pz.ini.tmp-1", "pz.ini.tmp-9876543210", "pz.ini.tmp-x", "a.tmp-1"}) {
        files.setFile(program / name, "[pz]\r\n");
    }
    testing::ScriptedService service;
    ClientOptions options;
    options.programDir = program;
    options.files = &files;
    options.service = &service;
    makeClient(options)->shutdown();

    EXPECT_FALSE(files.file(program / "pz.ini.tmp-1"));
    EXPECT_FALSE(files.file(program / "pz.ini.tmp-9876543210"));
    EXPECT_TRUE(files.file(program / "pz.ini.tmp-x"));
    EXPECT_TRUE(files.file(program / "a.tmp-1"));
    EXPECT_EQ(files.file(program / "pz.ini"), ini);
    EXPECT_NE(fileText(program / "Log" / "velmora.log")
                  .find("removed 2 temporary files of pz.ini left by interrupted writes"),
              std::string::npos);
}

// A full disk when bets are settled: each line waits in memory (the log that was there stays as it
// was, without a part of a line), the diagnostic log has it at once, settlement goes on and the
// person is told once. Once there is room, the next settlement writes the lines that waited before
// its own, in the order the bets settled, and the person is told once more.
TEST(FullDiskAtSettlement, TheLinesWaitInMemoryAndGoInInOrderOnceThereIsRoom) {
    testing::BettingFixture fixture;
    testing::FakeFileSystem files;
    const std::string earlier = "2024-06-01 12:00:00   earlier\r\n";
    files.setFile(fixture.betLog(), earlier);
    files.setFreeBytes(10);
    BettingContext context(fixture.session, fixture.play, fixture.service, fixture.feed,
                           fixture.events, fixture.opener, testing::BettingFixture::noDelays(),
                           &files);
    auto settle = [&](const char* serial, Side result) {
        fixture.panel(1).setShownSide(Side::Player);
        PendingBet bet;
        bet.table = 1;
        bet.roundSerial = serial;
        bet.sent = true;
        bet.side = Side::Player;
        bet.amount = Money::fromUnits(100);
        bet.answer = CasinoAnswer::Taken;
        settleBet(context, 1, bet, result);
    };
    const DiagnosticLogFolder diagnostics(fixture.programDir.path() / "diag");

    settle("300", Side::Player);
    settle("301", Side::Banker);

    EXPECT_EQ(files.file(fixture.betLog()), earlier);
    EXPECT_EQ(fixture.events.settled().size(), 2u);
    ASSERT_EQ(fixture.events.betLog().size(), 1u);
    EXPECT_EQ(fixture.events.betLog()[0].change, BetLogEvent::Change::Failing);
    ASSERT_TRUE(fixture.session.main.betLogTrouble());
    EXPECT_EQ(fixture.session.main.betLogTrouble()->waiting, 2u);

    files.setFreeBytes(std::nullopt);
    settle("302", Side::Player);

    const auto told = fixture.events.betLog();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].change, BetLogEvent::Change::Recovered);
    EXPECT_EQ(told[1].written, 2u);
    EXPECT_FALSE(fixture.session.main.betLogTrouble());
    const std::string log = gbkToUtf8(files.file(fixture.betLog()).value_or(""));
    const std::size_t won300 = log.find("百家乐1中奖----------盈利为:100\r\n");
    const std::size_t lost301 = log.find("百家乐1未中奖----------亏损为:100\r\n");
    const std::size_t won302 = log.rfind("百家乐1中奖----------盈利为:100\r\n");
    EXPECT_TRUE(log.starts_with("2024-06-01 12:00:00   earlier\r\n")) << log;
    EXPECT_TRUE(won300 < lost301 && lost301 < won302 && won302 != std::string::npos) << log;
    // Both settled lines were in the diagnostic log while the bet log could not take them.
    const std::string diagnosed = diagnostics.text();
    EXPECT_NE(diagnosed.find("bet log: the line of table 1 round 300 waits in memory (1 waiting): "
                             "百家乐1中奖----------盈利为:100"),
              std::string::npos)
        << diagnosed;
    EXPECT_NE(diagnosed.find("round 301 waits in memory (2 waiting): 百家乐1未中奖"),
              std::string::npos);
}

}  // namespace
}  // namespace velmora
