#include "feed/feed_start.h"

#include "casino_sim.h"
#include "feed/worker_pool.h"
#include "model/session_state.h"
#include "model/view_state.h"
#include "pki.h"
#include "support/raw_ws_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::RawWsServer;
using Clock = std::chrono::steady_clock;

constexpr auto kWait = 10s;

int threadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

TEST(FeedChannelUrl, ExactlyOneCheckedButtonPicksTheChannel) {
    const NetSettings net{"https://svc", "wss://one", "wss://two", ""};
    struct Case {
        bool channel1;
        bool channel2;
        const char* url;
    };
    for (const Case& c : {Case{true, false, "wss://one/fxLive/fxLB?gameType=singleline1"},
                          Case{false, true, "wss://two/fxLive/fxLB?gameType=h5multi3"},
                          Case{true, true, ""}, Case{false, false, ""}}) {
        MainView view;
        view.setChecked(control::kChannel1, c.channel1);
        view.setChecked(control::kChannel2, c.channel2);
        EXPECT_EQ(feedChannelUrl(view, net), c.url) << c.channel1 << c.channel2;
    }
}

TEST(ReconnectBackoff, GrowsToTheCapAndStartsOverAfterReset) {
    ReconnectBackoff backoff({1000ms, 1.6, 30000ms, 0.0});
    const std::vector<long> expected{1000,  1600,  2560,  4096,  6553,
                                     10485, 16777, 26843, 30000, 30000};
    for (long ms : expected) {
        EXPECT_EQ(backoff.nextDelay().count(), ms);
    }
    backoff.reset();
    EXPECT_EQ(backoff.nextDelay().count(), 1000);
}

TEST(ReconnectBackoff, JitterSpreadsDelaysWithinBoundsAndUnderTheCap) {
    ReconnectBackoff backoff({1000ms, 1.6, 30000ms, 0.2}, 42);
    double base = 1000;
    bool anyOffBase = false;
    for (int i = 0; i < 40; ++i) {
        const auto delay = static_cast<double>(backoff.nextDelay().count());
        EXPECT_GE(delay, 0.8 * base - 1) << i;
        EXPECT_LE(delay, std::min(1.2 * base, 30000.0)) << i;
        anyOffBase = anyOffBase || std::abs(delay - std::floor(base)) > 1;
        base = std::min(base * 1.6, 30000.0);
    }
    EXPECT_TRUE(anyOffBase);
}

// Records the starter's attempts with the time each was reported.
class Attempts {
public:
    void add(const FeedAttempt& attempt) {
        std::lock_guard lock(mutex_);
        attempts_.push_back(attempt);
        times_.push_back(Clock::now());
        changed_.notify_all();
    }
    bool wait(std::size_t count, std::chrono::milliseconds timeout = kWait) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return attempts_.size() >= count; });
    }
    // Waits for an attempt after the first `after` that satisfies pred; its index, or -1.
    template <class Pred>
    int waitFor(std::size_t after, Pred pred) {
        std::unique_lock lock(mutex_);
        int found = -1;
        changed_.wait_for(lock, kWait, [&] {
            for (std::size_t i = after; i < attempts_.size(); ++i) {
                if (pred(attempts_[i])) {
                    found = static_cast<int>(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::vector<FeedAttempt> all() const {
        std::lock_guard lock(mutex_);
        return attempts_;
    }
    std::vector<Clock::time_point> times() const {
        std::lock_guard lock(mutex_);
        return times_;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return attempts_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FeedAttempt> attempts_;
    std::vector<Clock::time_point> times_;
};

class FeedStartTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pki_ = new sim::Pki(sim::makeTestPki());
        dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                         ("feed_start_test_" + std::to_string(::getpid())));
        std::filesystem::create_directories(*dir_);
        ASSERT_TRUE(sim::writePem(*dir_ / "ca.pem", pki_->caCertPem));
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(*dir_);
        delete dir_;
        delete pki_;
    }

    void SetUp() override {
        server_ = std::make_unique<RawWsServer>(pki_);
        session_.view.setText(control::kTokenBox, "token-1");
        session_.view.setChecked(control::kChannel2, true);
    }

    NetSettings net() const {
        const std::string base =
            baseUrl_.empty() ? "wss://localhost:" + std::to_string(server_->port()) : baseUrl_;
        return {"https://unused", base, base, (*dir_ / "ca.pem").string()};
    }

    void makeStarter(ReconnectPolicy policy = {20ms, 1.6, 100ms, 0.0},
                     std::chrono::milliseconds connectTimeout = 5s) {
        FeedStartOptions options;
        options.reconnect = policy;
        options.connectTimeout = connectTimeout;
        options.timeouts = {.transport = 3s, .idle = 0ms};
        options.onAttempt = [this](const FeedAttempt& attempt) { attempts_.add(attempt); };
        starter_ = std::make_unique<FeedStarter>(
            session_, feed_, pool_, [this] { return net(); },
            [this](std::uint32_t id, int, std::string_view data) {
                ++messages_;
                if (data.find(R"("action":"ready")") != std::string_view::npos) {
                    std::lock_guard lock(readyMutex_);
                    readyIds_.push_back(id);
                    readyChanged_.notify_all();
                }
            },
            options);
    }

    bool waitReady(std::uint32_t id) {
        std::unique_lock lock(readyMutex_);
        return readyChanged_.wait_for(lock, kWait, [&] {
            return std::find(readyIds_.begin(), readyIds_.end(), id) != readyIds_.end();
        });
    }

    static sim::Pki* pki_;
    static std::filesystem::path* dir_;
    std::unique_ptr<RawWsServer> server_;
    Attempts attempts_;
    std::atomic<int> messages_{0};
    std::mutex readyMutex_;
    std::condition_variable readyChanged_;
    std::vector<std::uint32_t> readyIds_;
    std::string baseUrl_;  // when set, both channels point there instead of server_
    SessionState session_;
    FeedConnection feed_;
    WorkerPool pool_;
    std::unique_ptr<FeedStarter> starter_;  // released before the feed and the session
};

sim::Pki* FeedStartTest::pki_ = nullptr;
std::filesystem::path* FeedStartTest::dir_ = nullptr;

TEST_F(FeedStartTest, ConnectsOnTheSelectedChannelAndReplacesTheConnectionOnAPress) {
    makeStarter();
    starter_->startFeed();
    ASSERT_TRUE(attempts_.wait(1));
    const FeedAttempt first = attempts_.all()[0];
    EXPECT_NE(first.connectionId, 0u);
    EXPECT_EQ(first.url, net().feed2Url + "/fxLive/fxLB?gameType=h5multi3");
    EXPECT_EQ(feed_.connectionId(), first.connectionId);
    EXPECT_EQ(session_.tableRuntime.sid.get(), "token-1");
    EXPECT_EQ(pool_.state(), WorkerPool::State::Running);
    EXPECT_TRUE(server_->upgradeRequest(0).starts_with("GET /fxLive/fxLB?gameType=h5multi3 "));

    // A second press on the other channel, with a new token: the old connection goes first.
    session_.view.setChecked(control::kChannel2, false);
    session_.view.setChecked(control::kChannel1, true);
    session_.view.setText(control::kTokenBox, "token-2");
    starter_->startFeed();
    ASSERT_TRUE(attempts_.wait(2));
    const FeedAttempt second = attempts_.all()[1];
    EXPECT_NE(second.connectionId, 0u);
    EXPECT_NE(second.connectionId, first.connectionId);
    EXPECT_TRUE(server_->waitForClosed(0));
    EXPECT_FALSE(feed_.isFeedConnected(first.connectionId));
    EXPECT_TRUE(feed_.isFeedConnected(second.connectionId));
    EXPECT_TRUE(server_->upgradeRequest(1).starts_with("GET /fxLive/fxLB?gameType=singleline1 "));
    EXPECT_EQ(session_.tableRuntime.sid.get(), "token-2");

    // Neither or both channels: nothing is connected.
    session_.view.setChecked(control::kChannel2, true);
    starter_->startFeed();
    ASSERT_TRUE(attempts_.wait(3));
    EXPECT_EQ(attempts_.all()[2].url, "");
    EXPECT_EQ(attempts_.all()[2].connectionId, 0u);
    EXPECT_EQ(server_->acceptedCount(), 2);
}

TEST_F(FeedStartTest, ReconnectsAtOnceAfterEachDropWithASteadyThreadCount) {
    makeStarter();
    starter_->startFeed();
    ASSERT_TRUE(attempts_.wait(1));
    ASSERT_NE(attempts_.all()[0].connectionId, 0u);
    const int threads = threadCount();

    constexpr int kDrops = 10;
    for (int i = 0; i < kDrops; ++i) {
        server_->close(i);
        ASSERT_TRUE(attempts_.wait(static_cast<std::size_t>(i) + 2)) << i;
    }
    std::vector<std::uint32_t> ids;
    for (const FeedAttempt& attempt : attempts_.all()) {
        EXPECT_NE(attempt.connectionId, 0u);
        EXPECT_EQ(attempt.retryIn, 0ms);
        ids.push_back(attempt.connectionId);
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kDrops) + 1);
    EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end()) == ids.end());
    EXPECT_EQ(threadCount(), threads);
    EXPECT_EQ(server_->upgradedCount(), kDrops + 1);
}

TEST_F(FeedStartTest, BacksOffWhileRefusedAndStartsOverAfterSuccess) {
    makeStarter();
    starter_->startFeed();
    ASSERT_TRUE(attempts_.wait(1));
    const int threads = threadCount();

    server_->setRefusing(true);
    server_->close(0);
    constexpr std::size_t kFailures = 7;
    ASSERT_TRUE(attempts_.wait(1 + kFailures));
    server_->setRefusing(false);
    const int recovered = attempts_.waitFor(1, [](const FeedAttempt& a) { return a.connectionId; });
    ASSERT_GT(recovered, 0);

    const auto all = attempts_.all();
    const auto times = attempts_.times();
    const std::vector<long> expected{20, 32, 51, 81, 100, 100, 100};
    for (std::size_t i = 0; i < kFailures; ++i) {
        EXPECT_EQ(all[1 + i].connectionId, 0u);
        EXPECT_EQ(all[1 + i].retryIn.count(), expected[i]) << i;
    }
    // Each retry waited at least the announced delay.
    for (std::size_t i = 1; i < kFailures; ++i) {
        EXPECT_GE(times[1 + i] - times[i], all[i].retryIn) << i;
    }
    EXPECT_EQ(threadCount(), threads);

    // The successful upgrade reset the delays.
    const std::size_t before = attempts_.size();
    server_->setRefusing(true);
    server_->close(server_->acceptedCount() - 1);
    const int failed =
        attempts_.waitFor(before, [](const FeedAttempt& a) { return !a.connectionId; });
    ASSERT_GE(failed, 0);
    EXPECT_EQ(attempts_.all()[static_cast<std::size_t>(failed)].retryIn, 20ms);
}

TEST_F(FeedStartTest, CloseFeedCancelsThePendingRetryAndAConnectInProgress) {
    makeStarter({300ms, 1.6, 1000ms, 0.0}, 8s);
    server_->setRefusing(true);
    starter_->startFeed();
    ASSERT_TRUE(attempts_.wait(1));
    EXPECT_EQ(attempts_.all()[0].retryIn, 300ms);
    starter_->closeFeed();
    EXPECT_FALSE(attempts_.wait(2, 1200ms)) << "the retry due after 300 ms was cancelled";
    EXPECT_EQ(server_->acceptedCount(), 1);

    // A start whose upgrade stalls: closeFeed ends it, and no retry follows.
    server_->setRefusing(false);
    server_->setAnswerUpgrade(false);
    starter_->startFeed();
    ASSERT_TRUE(server_->waitForRequests(1));
    starter_->closeFeed();
    EXPECT_TRUE(server_->waitForClosed(1, 4s));
    EXPECT_FALSE(attempts_.wait(2, 600ms));
    EXPECT_EQ(feed_.connectionId(), 0u);
    EXPECT_FALSE(feed_.isStarted());

    // The button still works afterwards.
    server_->setAnswerUpgrade(true);
    starter_->startFeed();
    ASSERT_TRUE(attempts_.wait(2));
    EXPECT_NE(attempts_.all()[1].connectionId, 0u);
}

TEST_F(FeedStartTest, QuickPressesRunOneAfterAnotherAndLeaveOneConnection) {
    makeStarter();
    for (int i = 0; i < 5; ++i) {
        starter_->startFeed();
    }
    ASSERT_TRUE(attempts_.wait(5));
    const auto all = attempts_.all();
    for (const FeedAttempt& attempt : all) {
        EXPECT_NE(attempt.connectionId, 0u);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(server_->waitForClosed(i)) << i;
    }
    EXPECT_TRUE(feed_.isFeedConnected(all.back().connectionId));
    EXPECT_EQ(feed_.connectionId(), all.back().connectionId);
}

TEST_F(FeedStartTest, FollowsTheCasinoSimulatorThroughDropsAndRefusals) {
    sim::CasinoSimOptions options;
    options.tableCount = 2;
    sim::CasinoSim casino(*pki_, options);
    casino.start();
    baseUrl_ = casino.baseUrl();
    makeStarter();
    starter_->startFeed();
    ASSERT_TRUE(attempts_.wait(1));
    const std::uint32_t first = attempts_.all()[0].connectionId;
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(waitReady(first));

    casino.dropConnections();
    ASSERT_TRUE(attempts_.wait(2));
    const FeedAttempt again = attempts_.all()[1];
    EXPECT_NE(again.connectionId, 0u);
    EXPECT_EQ(again.retryIn, 0ms);
    EXPECT_TRUE(waitReady(again.connectionId));

    casino.refuseConnections(true);
    casino.dropConnections();
    ASSERT_TRUE(attempts_.wait(5));
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(attempts_.all()[i].connectionId, 0u) << i;
    }
    EXPECT_EQ(attempts_.all()[3].retryIn, 32ms);
    casino.refuseConnections(false);
    const int back = attempts_.waitFor(5, [](const FeedAttempt& a) { return a.connectionId; });
    ASSERT_GE(back, 0);
    EXPECT_TRUE(waitReady(attempts_.all()[static_cast<std::size_t>(back)].connectionId));
    starter_.reset();  // before the casino goes
}

// Program exit while frames pour in and the server drops the link at the same moment: the
// session's clean-up stops the starter through its hook, and nothing runs afterwards.
TEST_F(FeedStartTest, CleanUpDuringTrafficStopsEverything) {
    makeStarter();
    starter_->startFeed();
    ASSERT_TRUE(attempts_.wait(1));
    server_->startFlood(0, std::string(1500, 'f'));
    const auto deadline = Clock::now() + kWait;
    while (messages_.load() < 100 && Clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_GE(messages_.load(), 100);

    server_->close(0);
    session_.cleanUp();
    const int seen = messages_.load();
    const std::size_t tried = attempts_.size();
    server_->stopFlood();
    starter_->startFeed();  // ignored after the stop
    starter_.reset();
    EXPECT_EQ(messages_.load(), seen);
    EXPECT_EQ(attempts_.size(), tried);
}

}  // namespace
}  // namespace velmora
