/*
 * Checks how the feed starter picks a channel address, dials, reports its progress, backs off
 * after failures and shuts down. Two plain tests cover the address and the delay arithmetic; the
 * rest share a fixture that runs a real starter against a local WebSocket server or the casino
 * simulator. The starter reports into a recorder, and a test waits for a status from a given index
 * on, then acts on the server, the session or the starter and looks for the next one. Messages
 * travel from the starter through the fixture's handler, which reports the hall login back to the
 * starter, and that login decides whether a later drop counts as healthy. A starter has to be
 * stopped before the objects its callbacks use are replaced or destroyed.
 */
#include "feed/feed_start.h"

#include "casino_sim.h"
#include "feed/feed_protocol.h"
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

#include "platform/path_text.h"
#include "support/temp_path.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::RawWsServer;
using Clock = std::chrono::steady_clock;

// Upper limit for waits that are expected to succeed. They return as soon as their condition
// holds, so a generous value costs time just when a test fails; waits that expect nothing to
// happen pass a shorter limit.
constexpr auto kWait = 10s;

// Linux lists one directory per live thread of the process under /proc/self/task, so the number of
// entries is the number of threads, the caller included.
int threadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

TEST(FeedChannelUrl, TheChosenChannelPicksItsAddress) {
    const NetSettings net{"https://svc", "wss://one", "wss://two", ""};
    struct Case {
        int chosen;
        const char* url;
    };
    // Values other than 1 and 2 give an empty address. The starter turns a start without a channel
    // into a Failed status with no retry, which a later test checks.
    for (const Case& c : {Case{1, "wss://one/fxLive/fxLB?gameType=singleline1"},
                          Case{2, "wss://two/fxLive/fxLB?gameType=h5multi3"}, Case{0, ""},
                          Case{3, ""}, Case{-1, ""}}) {
        FeedChoice choice;
        choice.choose(c.chosen);
        EXPECT_EQ(feedChannelUrl(choice, net), c.url) << c.chosen;
    }
}

TEST(ReconnectBackoff, GrowsToTheCapAndStartsOverAfterReset) {
    ReconnectBackoff backoff({1000ms, 1.6, 30000ms, 0.0});
    // The base is kept as a fraction and cut to whole milliseconds just for the result: 6553.6
    // gives 6553, and 6553.6 * 1.6 = 10485.76 gives 10485. Growing from the cut value would give
    // 10484 instead. After 26843 the next step would be 42949, so the cap of 30000 holds from
    // there on.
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
        // The extra 1 allows for the cut to whole milliseconds. The upper bound needs no such
        // margin because cutting can only lower a delay. With a base of 1000 the range is 799 to
        // 1200; at the cap it is 23999 to 30000, not 36000.
        EXPECT_GE(delay, 0.8 * base - 1) << i;
        EXPECT_LE(delay, std::min(1.2 * base, 30000.0)) << i;
        // Without jitter the delay would equal the base cut to whole milliseconds. At least one
        // delay has to differ by more than 1 ms, or a backoff that ignored its jitter would pass
        // the bounds above.
        anyOffBase = anyOffBase || std::abs(delay - std::floor(base)) > 1;
        // The expected base grows from its own last value, not from the delay returned, so jitter
        // must not build up from one delay to the next.
        base = std::min(base * 1.6, 30000.0);
    }
    EXPECT_TRUE(anyOffBase);
}

using Kind = FeedStatus::Kind;

// Records the starter's statuses with the time each was reported.
class StatusRecorder final : public FeedStatusObserver {
public:
    // Runs on the starter's side while the test thread waits or reads. Both vectors grow under one
    // lock, so the same index in each belongs to the same status.
    void feedStatus(const FeedStatus& status) override {
        std::lock_guard lock(mutex_);
        statuses_.push_back(status);
        times_.push_back(Clock::now());
        changed_.notify_all();
    }

    // Waits for a status at index `from` or later that satisfies pred; its index, or -1.
    template <class Pred>
    int waitFor(std::size_t from, Pred pred, std::chrono::milliseconds timeout = kWait) {
        // The predicate is tested before the first sleep, so a status recorded before the call is
        // found too. Each wake scans again from `from`, because several statuses may arrive before
        // the waiter runs. `pred` is called with the mutex held and must not call back into the
        // recorder, as std::mutex is not recursive.
        std::unique_lock lock(mutex_);
        int found = -1;
        changed_.wait_for(lock, timeout, [&] {
            for (std::size_t i = from; i < statuses_.size(); ++i) {
                if (pred(statuses_[i])) {
                    found = static_cast<int>(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    int waitFor(std::size_t from, Kind kind, std::chrono::milliseconds timeout = kWait) {
        return waitFor(
            from, [kind](const FeedStatus& s) { return s.kind == kind; }, timeout);
    }

    // Returns a copy, since a later push_back may move the elements once the lock is released. An
    // index of -1 from a failed wait becomes a huge size_t and makes at() throw, so tests check
    // the index first.
    FeedStatus at(int index) const {
        std::lock_guard lock(mutex_);
        return statuses_.at(static_cast<std::size_t>(index));
    }
    Clock::time_point timeOf(int index) const {
        std::lock_guard lock(mutex_);
        return times_.at(static_cast<std::size_t>(index));
    }
    std::vector<FeedStatus> all() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return statuses_.size();
    }
    // Indexes start at 0 again afterwards. Call it with the starter stopped, or a late status of
    // the old run would land among those of the next.
    void clear() {
        std::lock_guard lock(mutex_);
        statuses_.clear();
        times_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FeedStatus> statuses_;
    std::vector<Clock::time_point> times_;
};

std::string kindName(Kind kind) {
    switch (kind) {
        case Kind::Connecting:
            return "Connecting";
        case Kind::Connected:
            return "Connected";
        case Kind::Failed:
            return "Failed";
        case Kind::Dropped:
            return "Dropped";
        case Kind::Closed:
            return "Closed";
    }
    return "?";
}

// The statuses as one line each, for failure messages.
std::string describe(const std::vector<FeedStatus>& statuses) {
    std::string text;
    for (const FeedStatus& s : statuses) {
        text += kindName(s.kind) + " " + std::to_string(s.connectionId) + " retry " +
                std::to_string(s.retryIn.count()) + "ms " + s.reason + "\n";
    }
    return text;
}

// Shares one set of test certificates across the suite and gives each test its own server, session
// and feed connection. The test creates the starter itself, so that it can prepare the server and
// choose the reconnect policy first.
class FeedStartTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pki_ = new sim::Pki(sim::makeTestPki());
        dir_ = new std::filesystem::path(testing::uniqueTempPath("feed_start_test_"));
        std::filesystem::create_directories(*dir_);
        // The client gets its CA as a file path, through net(), so the certificate has to be on
        // disk before a starter dials.
        ASSERT_TRUE(sim::writePem(*dir_ / "ca.pem", pki_->caCertPem));
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(*dir_);
        delete dir_;
        delete pki_;
    }

    void SetUp() override {
        server_ = std::make_unique<RawWsServer>(pki_);
        session_.main.setToken("token-1");
        // Channel 2 is why the expected addresses in the tests below end in gameType=h5multi3
        // unless a test chooses another channel.
        session_.main.chooseChannel(2);
    }

    // Runs before the fixture's members are destroyed, so the handler can no longer touch the
    // mutex, the list of seen messages or the starter when they go, even if a failed assertion
    // ended the test early.
    void TearDown() override { stopStarter(); }

    // The message handler reaches the starter from the network thread: stop it (which ends that
    // thread) before the pointer is cleared.
    void stopStarter() {
        if (starter_) {
            starter_->stop();
            // reset() clears the pointer before it deletes the object, so a message arriving
            // during destruction would make the handler call through null. The stop() before it
            // rules that out.
            starter_.reset();
        }
    }

    NetSettings net() const {
        // The starter asks for these settings through a callback, so a test can change baseUrl_ or
        // replace server_ between starts and the next start dials the new address. Both channels
        // share one base here and differ by path alone.
        const std::string base =
            baseUrl_.empty() ? "wss://localhost:" + std::to_string(server_->port()) : baseUrl_;
        return {"https://unused", base, base, pathText(*dir_ / "ca.pem")};
    }

    // Connects and TLS get generous limits, so that a loaded machine never turns a connect the
    // test expects to succeed into a failure.
    void makeStarter(ReconnectPolicy policy = {20ms, 1.6, 100ms, 0.0},
                     std::chrono::milliseconds connectTimeout = 30s,
                     std::chrono::milliseconds minHealthy = 0ms) {
        FeedStartOptions options;
        // With the default policy the delays run 20, 32, 51 (from 51.2), 81 (from 81.92) and then
        // 100, the cap, in place of 131. Without jitter the tests can compare exact values.
        options.reconnect = policy;
        options.connectTimeout = connectTimeout;
        options.timeouts = {.transport = 20s, .idle = 0ms};
        // With 0 a connection is old enough from the start, so the hall login alone decides
        // whether its drop is healthy.
        options.minHealthy = minHealthy;
        // The callbacks capture the fixture and use starter_ itself. A test that makes a second
        // starter stops the first one beforehand, so that no handler runs while the pointer
        // changes.
        starter_ = std::make_unique<FeedStarter>(
            session_, feed_, [this] { return net(); },
            [this](std::uint32_t id, int opcode, std::string_view data) {
                onMessage(id, opcode, data);
            },
            statuses_, options);
    }

    // Stands in for the protocol: "onUserInfo" answers the hall login. With protocol_ set, the
    // messages go through it instead.
    void onMessage(std::uint32_t id, int opcode, std::string_view data) {
        // Counts a message before it is handled. The counter is atomic because the test thread
        // reads it while the network thread adds to it.
        ++messages_;
        if (protocol_) {
            protocol_->dispatchFeedMessage(id, opcode, data);
        } else if (data.find(R"("action":"onUserInfo")") != std::string_view::npos) {
            starter_->hallLoginDone(id);
        }
        // The action is recorded after the message has been dispatched above. Once waitSeen()
        // returns for "onUserInfo", the handling is over and a test may drop the connection and
        // expect a healthy drop; recording first would open a race.
        for (const char* action : {"ready", "onUserInfo"}) {
            if (data.find(std::string(R"("action":")") + action + "\"") != std::string_view::npos) {
                std::lock_guard lock(seenMutex_);
                // The connection id is part of the entry, for example "onUserInfo7" for id 7, so a
                // message from an earlier connection cannot satisfy a wait for a later one.
                seen_.push_back(std::string(action) + std::to_string(id));
                seenChanged_.notify_all();
            }
        }
    }

    // Waits until the connection has delivered a message with that action.
    bool waitSeen(const char* action, std::uint32_t id) {
        const std::string wanted = action + std::to_string(id);
        std::unique_lock lock(seenMutex_);
        // Entries are kept for the whole test, so this also succeeds at once for a message that
        // came before the call.
        return seenChanged_.wait_for(lock, kWait, [&] {
            return std::find(seen_.begin(), seen_.end(), wanted) != seen_.end();
        });
    }

    static sim::Pki* pki_;
    static std::filesystem::path* dir_;
    std::unique_ptr<RawWsServer> server_;
    StatusRecorder statuses_;  // outlives the starter
    std::atomic<int> messages_{0};
    std::mutex seenMutex_;
    std::condition_variable seenChanged_;
    std::vector<std::string> seen_;  // action + connection id
    std::string baseUrl_;            // when set, both channels point there instead of server_
    SessionState session_;
    FeedConnection feed_;
    std::unique_ptr<FeedProtocol> protocol_;
    std::unique_ptr<FeedStarter> starter_;  // released before the feed and the session
};

sim::Pki* FeedStartTest::pki_ = nullptr;
std::filesystem::path* FeedStartTest::dir_ = nullptr;

TEST_F(FeedStartTest, ConnectsOnTheSelectedChannelAndReplacesTheConnectionOnAPress) {
    makeStarter();
    starter_->startFeed();
    const int connected = statuses_.waitFor(0, Kind::Connected);
    ASSERT_GE(connected, 0) << describe(statuses_.all());
    const FeedStatus first = statuses_.at(connected);
    EXPECT_NE(first.connectionId, 0u);
    EXPECT_EQ(first.url, net().feed2Url + "/fxLive/fxLB?gameType=h5multi3");
    // Index 1 means exactly one status came before it, the Connecting checked next.
    EXPECT_EQ(connected, 1) << "Connecting comes first";
    EXPECT_EQ(statuses_.at(0).kind, Kind::Connecting);
    EXPECT_EQ(statuses_.at(0).url, first.url);
    EXPECT_EQ(feed_.connectionId(), first.connectionId);
    // The start copies the session token into the table runtime. The second press below, with a
    // new token, shows that this happens anew for a new start.
    EXPECT_EQ(session_.tableRuntime.sid.get(), "token-1");
    EXPECT_TRUE(server_->upgradeRequest(0).starts_with("GET /fxLive/fxLB?gameType=h5multi3 "));

    // A second press on the other channel, with a new token: the old connection goes first.
    session_.main.chooseChannel(1);
    session_.main.setToken("token-2");
    starter_->startFeed();
    // The search begins after the first Connected, which would otherwise match again at once.
    const int again = statuses_.waitFor(static_cast<std::size_t>(connected) + 1, Kind::Connected);
    ASSERT_GE(again, 0) << describe(statuses_.all());
    const FeedStatus second = statuses_.at(again);
    EXPECT_NE(second.connectionId, first.connectionId);
    EXPECT_TRUE(server_->waitForClosed(0));
    EXPECT_FALSE(feed_.isFeedConnected(first.connectionId));
    EXPECT_TRUE(feed_.isFeedConnected(second.connectionId));
    EXPECT_TRUE(server_->upgradeRequest(1).starts_with("GET /fxLive/fxLB?gameType=singleline1 "));
    EXPECT_EQ(session_.tableRuntime.sid.get(), "token-2");

    // Neither or both channels: nothing is dialled, and nothing retried.
    session_.main.chooseChannel(0);
    starter_->startFeed();
    const int none = statuses_.waitFor(static_cast<std::size_t>(again) + 1, Kind::Failed);
    ASSERT_GE(none, 0) << describe(statuses_.all());
    EXPECT_EQ(statuses_.at(none).url, "");
    EXPECT_EQ(statuses_.at(none).retryIn, 0ms);
    EXPECT_EQ(statuses_.at(none).reason, feed_reason::kNoChannel);
    // Failed is the last status recorded, so no Connecting followed it. The accepted count below
    // confirms from the server's side that no third connection was made.
    EXPECT_EQ(static_cast<std::size_t>(none) + 1, statuses_.size()) << describe(statuses_.all());
    EXPECT_EQ(server_->acceptedCount(), 2);
}

// A healthy connection (hall login answered, older than minHealthy, which is 0 here) that drops
// is replaced at once, and the threads of the replaced clients do not pile up.
TEST_F(FeedStartTest, ReconnectsAtOnceAfterEachHealthyDropWithASteadyThreadCount) {
    makeStarter();
    starter_->startFeed();
    int connected = statuses_.waitFor(0, Kind::Connected);
    ASSERT_GE(connected, 0) << describe(statuses_.all());
    // Taken with one client connected, the same state as at the end of the loop, so the two counts
    // can be compared.
    const int threads = threadCount();

    constexpr int kDrops = 10;
    std::vector<std::uint32_t> ids{statuses_.at(connected).connectionId};
    for (int i = 0; i < kDrops; ++i) {
        // This server sends no greeting, so the test reports the hall login itself. It has to come
        // before the close: without it the drop would count as a failed attempt and announce 20 ms
        // instead of 0.
        starter_->hallLoginDone(ids.back());
        // The server numbers connections in the order it accepts them. Each drop leads to one new
        // connection, so in round i the live one has index i.
        server_->close(i);
        const int dropped = statuses_.waitFor(static_cast<std::size_t>(connected), Kind::Dropped);
        ASSERT_GE(dropped, 0) << i << "\n" << describe(statuses_.all());
        EXPECT_EQ(statuses_.at(dropped).connectionId, ids.back());
        EXPECT_EQ(statuses_.at(dropped).retryIn, 0ms);
        EXPECT_EQ(statuses_.at(dropped).reason, feed_reason::kClosedByPeer);
        connected = statuses_.waitFor(static_cast<std::size_t>(dropped), Kind::Connected);
        ASSERT_GE(connected, 0) << i << "\n" << describe(statuses_.all());
        ids.push_back(statuses_.at(connected).connectionId);
    }
    for (const FeedStatus& status : statuses_.all()) {
        EXPECT_NE(status.kind, Kind::Failed) << describe(statuses_.all());
    }
    EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end()) == ids.end());
    EXPECT_EQ(threadCount(), threads);
    // The first connection plus one replacement for each of the 10 drops makes 11 upgrades; a
    // larger number would mean surplus dials.
    EXPECT_EQ(server_->upgradedCount(), kDrops + 1);
}

// A connection that dies young counts as a failed attempt: without its hall login, or younger
// than minHealthy, or closed by the client itself for a text frame that is not UTF-8 (1007).
// Only a healthy one is replaced at once.
TEST_F(FeedStartTest, ConnectionsThatDieYoungBackOff) {
    const std::string userInfo = RawWsServer::frame(1, R"({"action":"onUserInfo"})");
    // The byte c3 opens a two-byte character, but 28 is a plain "(" and not a continuation byte,
    // so the text is invalid in the middle rather than cut short at the end.
    const std::string notUtf8 = RawWsServer::frame(1, "{\"action\":\"\xc3\x28\"}");
    struct Case {
        const char* name;
        std::string greeting;
        // False for the invalid text, where the client has to end the connection by itself.
        bool serverDrops;
        // One hour is longer than a connection can live in this test, so even a logged-in one
        // counts as too young; 0 makes the login sufficient.
        std::chrono::milliseconds minHealthy;
        const char* reason;
        std::vector<long> delays;  // of the first three drops
    };
    const std::vector<Case> cases = {
        {"dropped before the hall login", "", true, 0ms, feed_reason::kClosedByPeer, {20, 32, 51}},
        {"text frame that is not UTF-8", notUtf8, false, 0ms, feed_reason::kNotUtf8, {20, 32, 51}},
        {"hall login answered, dropped too young",
         userInfo,
         true,
         1h,
         feed_reason::kClosedByPeer,
         {20, 32, 51}},
        {"hall login answered and old enough",
         userInfo,
         true,
         0ms,
         feed_reason::kClosedByPeer,
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server for each case; net() reads its port when the starter dials. The previous
        // case has already stopped its starter by then, so nothing is using the old server.
        server_ = std::make_unique<RawWsServer>(pki_);
        server_->setGreeting(c.greeting);
        server_->setDropAfterUpgrade(c.serverDrops);
        stopStarter();
        makeStarter({20ms, 1.6, 100ms, 0.0}, 30s, c.minHealthy);
        starter_->startFeed();

        std::size_t from = 0;
        for (std::size_t drop = 0; drop < c.delays.size(); ++drop) {
            const int dropped = statuses_.waitFor(from, Kind::Dropped);
            ASSERT_GE(dropped, 0) << drop << "\n" << describe(statuses_.all());
            const FeedStatus status = statuses_.at(dropped);
            EXPECT_EQ(status.retryIn.count(), c.delays[drop]) << drop;
            EXPECT_EQ(status.reason, c.reason) << drop;
            // The next dial waited at least the announced time.
            const int next = statuses_.waitFor(static_cast<std::size_t>(dropped), Kind::Connecting);
            ASSERT_GE(next, 0) << drop << "\n" << describe(statuses_.all());
            // A lower bound alone: a busy machine may dial later than announced, but never
            // earlier.
            EXPECT_GE(statuses_.timeOf(next) - statuses_.timeOf(dropped), status.retryIn);
            from = static_cast<std::size_t>(next);
        }
        // Stop before clearing, so that the old starter cannot add a status to the next case's
        // list.
        stopStarter();
        statuses_.clear();
    }
}

// A text message that ends inside a character (its last one cut short) is not UTF-8: the client
// closes with 1007 and backs off as for any connection that dies young, and the reconnections
// leave no thread behind. The same character split between two frames of one message is fine.
TEST_F(FeedStartTest, ATextFrameCutMidCharacterClosesWith1007AndBacksOff) {
    // Counted before any starter exists but with the server already running, so the check after
    // the stop measures the client's threads.
    const int threadsBefore = threadCount();
    // The byte e4 announces a three-byte character and only b8 follows before the message ends.
    // The text also carries "onUserInfo": had it been handed on, the login would count as answered
    // and the drops would announce 0 instead of 20, 32, 51 and 81.
    server_->setGreeting(RawWsServer::frame(1, "{\"action\":\"onUserInfo\",\"nick\":\"\xe4\xb8"));
    makeStarter();
    starter_->startFeed();
    const std::vector<long> delays{20, 32, 51, 81};
    std::size_t from = 0;
    for (std::size_t drop = 0; drop < delays.size(); ++drop) {
        const int dropped = statuses_.waitFor(from, Kind::Dropped);
        ASSERT_GE(dropped, 0) << drop << "\n" << describe(statuses_.all());
        EXPECT_EQ(statuses_.at(dropped).reason, feed_reason::kNotUtf8) << drop;
        EXPECT_EQ(statuses_.at(dropped).retryIn.count(), delays[drop]) << drop;
        const int next = statuses_.waitFor(static_cast<std::size_t>(dropped), Kind::Connecting);
        ASSERT_GE(next, 0) << drop << "\n" << describe(statuses_.all());
        EXPECT_GE(statuses_.timeOf(next) - statuses_.timeOf(dropped),
                  statuses_.at(dropped).retryIn);
        from = static_cast<std::size_t>(next);
    }
    EXPECT_EQ(messages_.load(), 0) << "the cut message was never handed on";
    for (int connection = 0; connection < static_cast<int>(delays.size()); ++connection) {
        // The first frame received from the client must be its close frame. The wait is needed
        // because the client's Dropped status and the server's reading of that frame are not
        // synchronised.
        ASSERT_TRUE(server_->waitForFrames(connection, 1)) << connection;
        const auto close = server_->frames(connection)[0];
        EXPECT_EQ(close.opcode, feed_opcode::kClose) << connection;
        // A close frame starts with its status code, high byte first: 03 ef is 3 * 256 + 239 =
        // 1007.
        EXPECT_EQ(close.payload.substr(0, 2), "\x03\xef") << connection;  // 1007
    }
    stopStarter();
    EXPECT_EQ(threadCount(), threadsBefore) << "no thread of the dropped connections is left";

    // The character split between two frames of one message: delivered whole, nothing dropped.
    statuses_.clear();
    server_ = std::make_unique<RawWsServer>(pki_);
    // The first frame is text without the final flag, the second a continuation with opcode 0.
    // Together e4 b8 ad is one complete character, so validity has to be judged across the frames
    // of a message and not at the end of each frame.
    server_->setGreeting(
        RawWsServer::frame(1, "{\"action\":\"onUserInfo\",\"nick\":\"\xe4", false) +
        RawWsServer::frame(0, "\xb8\xad\"}"));
    makeStarter();
    starter_->startFeed();
    const int connected = statuses_.waitFor(0, Kind::Connected);
    ASSERT_GE(connected, 0) << describe(statuses_.all());
    EXPECT_TRUE(waitSeen("onUserInfo", statuses_.at(connected).connectionId));
    for (const FeedStatus& status : statuses_.all()) {
        EXPECT_NE(status.kind, Kind::Dropped) << describe(statuses_.all());
    }
}

TEST_F(FeedStartTest, BacksOffWhileRefusedAndStartsOverAfterAHealthyConnection) {
    makeStarter();
    starter_->startFeed();
    const int first = statuses_.waitFor(0, Kind::Connected);
    ASSERT_GE(first, 0) << describe(statuses_.all());
    const int threads = threadCount();

    // The first connection was never logged in: its drop counts as the first failure.
    server_->setRefusing(true);
    server_->close(0);
    // The drop takes the first delay and the refused attempts go on from it: 20, 32, 51, 81, then
    // 100 three times to show that the cap holds.
    const std::vector<long> expected{20, 32, 51, 81, 100, 100, 100};
    std::vector<int> failures;  // the drop, then the refused attempts
    std::size_t from = static_cast<std::size_t>(first) + 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int failed = statuses_.waitFor(from, [](const FeedStatus& s) {
            return s.kind == Kind::Failed || s.kind == Kind::Dropped;
        });
        ASSERT_GE(failed, 0) << i << "\n" << describe(statuses_.all());
        const FeedStatus status = statuses_.at(failed);
        EXPECT_EQ(status.kind, i == 0 ? Kind::Dropped : Kind::Failed) << i;
        EXPECT_EQ(status.retryIn.count(), expected[i]) << i;
        // A refusing server still accepts the TCP connection and then ends it, hence the same
        // reason as for the drop. A port nobody listens on gives kRefused, as another test shows.
        EXPECT_EQ(status.reason, feed_reason::kClosedByPeer) << i;
        failures.push_back(failed);
        from = static_cast<std::size_t>(failed) + 1;
    }
    // Each retry waited at least the announced delay.
    for (std::size_t i = 0; i + 1 < failures.size(); ++i) {
        const int next = statuses_.waitFor(static_cast<std::size_t>(failures[i]), Kind::Connecting);
        ASSERT_GE(next, 0);
        EXPECT_GE(statuses_.timeOf(next) - statuses_.timeOf(failures[i]),
                  statuses_.at(failures[i]).retryIn)
            << i;
    }
    server_->setRefusing(false);
    const int recovered = statuses_.waitFor(from, Kind::Connected);
    ASSERT_GE(recovered, 0) << describe(statuses_.all());
    EXPECT_EQ(threadCount(), threads);

    // A connection that got its hall login is healthy (minHealthy is 0): its drop reconnects at
    // once and the delays start over.
    starter_->hallLoginDone(statuses_.at(recovered).connectionId);
    server_->setRefusing(true);
    // Refused attempts count as accepted too, so the live connection is the last one accepted and
    // not index 1.
    server_->close(server_->acceptedCount() - 1);
    const int dropped = statuses_.waitFor(static_cast<std::size_t>(recovered), Kind::Dropped);
    ASSERT_GE(dropped, 0) << describe(statuses_.all());
    EXPECT_EQ(statuses_.at(dropped).retryIn, 0ms);
    const int failed = statuses_.waitFor(static_cast<std::size_t>(dropped), Kind::Failed);
    ASSERT_GE(failed, 0) << describe(statuses_.all());
    // The healthy connection reset the backoff: the first refused attempt announces 20 ms again,
    // not the 100 ms reached before.
    EXPECT_EQ(statuses_.at(failed).retryIn, 20ms);
}

TEST_F(FeedStartTest, ReportsEachStepWithItsReason) {
    // A port that was just free: nothing listens there.
    {
        // The server lives just for this block, long enough to learn a port number. Leaving the
        // block releases the port, so the dial below finds no listener.
        RawWsServer gone(nullptr);
        baseUrl_ = "wss://127.0.0.1:" + std::to_string(gone.port());
    }
    makeStarter({20ms, 1.6, 100ms, 0.0});
    starter_->startFeed();
    const int failed = statuses_.waitFor(0, Kind::Failed);
    ASSERT_GE(failed, 0) << describe(statuses_.all());
    EXPECT_EQ(statuses_.at(failed).reason, feed_reason::kRefused);
    EXPECT_EQ(statuses_.at(failed).retryIn, 20ms);
    EXPECT_EQ(statuses_.at(failed).url, baseUrl_ + "/fxLive/fxLB?gameType=h5multi3");
    EXPECT_EQ(statuses_.at(0).kind, Kind::Connecting);

    starter_->closeFeed();
    const int closed = statuses_.waitFor(static_cast<std::size_t>(failed), Kind::Closed);
    ASSERT_GE(closed, 0) << describe(statuses_.all());
    // The feed was closed while waiting to retry, so there was no connection to name and the id is
    // 0. Closing a live connection further down reports that connection's id.
    EXPECT_EQ(statuses_.at(closed).connectionId, 0u);

    // With the override gone, net() points to the fixture's own server again. The starter reads it
    // at the next start.
    baseUrl_.clear();
    starter_->startFeed();
    const int connected = statuses_.waitFor(static_cast<std::size_t>(closed), Kind::Connected);
    ASSERT_GE(connected, 0) << describe(statuses_.all());
    const std::uint32_t id = statuses_.at(connected).connectionId;
    starter_->closeFeed();
    const int closedAgain = statuses_.waitFor(static_cast<std::size_t>(connected), Kind::Closed);
    ASSERT_GE(closedAgain, 0) << describe(statuses_.all());
    EXPECT_EQ(statuses_.at(closedAgain).connectionId, id);
    EXPECT_EQ(static_cast<std::size_t>(closedAgain) + 1, statuses_.size())
        << describe(statuses_.all());
    // A stop with nothing running has nothing to report.
    starter_->closeFeed();
    stopStarter();
    EXPECT_EQ(static_cast<std::size_t>(closedAgain) + 1, statuses_.size())
        << describe(statuses_.all());
}

TEST_F(FeedStartTest, CloseFeedCancelsThePendingRetryAndAConnectInProgress) {
    makeStarter({300ms, 1.6, 1000ms, 0.0}, 8s);
    server_->setRefusing(true);
    starter_->startFeed();
    const int failed = statuses_.waitFor(0, Kind::Failed);
    ASSERT_GE(failed, 0) << describe(statuses_.all());
    EXPECT_EQ(statuses_.at(failed).retryIn, 300ms);
    starter_->closeFeed();
    // Closed follows the failure directly, with no Connecting in between, so the close came before
    // the 300 ms retry was due.
    EXPECT_EQ(statuses_.waitFor(static_cast<std::size_t>(failed), Kind::Closed), failed + 1);
    // Here the wait is meant to run out: 1200 ms is four times the retry delay, and -1 means no
    // dial was reported.
    EXPECT_LT(statuses_.waitFor(static_cast<std::size_t>(failed), Kind::Connecting, 1200ms), 0)
        << "the retry due after 300 ms was cancelled";
    EXPECT_EQ(server_->acceptedCount(), 1);

    // A start whose upgrade stalls: closeFeed ends it, and no retry follows.
    server_->setRefusing(false);
    server_->setAnswerUpgrade(false);
    const std::size_t before = statuses_.size();
    starter_->startFeed();
    // Once the server holds the upgrade request, the client is waiting for an answer that will not
    // come, so closeFeed() hits a connect in progress. The refused attempt before it sent no
    // request that was counted.
    ASSERT_TRUE(server_->waitForRequests(1));
    starter_->closeFeed();
    // The 4 s limit is shorter than the starter's 8 s connect timeout, so the socket must have
    // been closed by closeFeed() and not by that timeout. Index 0 was the refused attempt.
    EXPECT_TRUE(server_->waitForClosed(1, 4s));
    const int closed = statuses_.waitFor(before, Kind::Closed);
    ASSERT_GE(closed, 0) << describe(statuses_.all());
    // Watches for 600 ms, twice the first retry delay, and accepts no status but Closed.
    EXPECT_LT(statuses_.waitFor(
                  static_cast<std::size_t>(closed),
                  [](const FeedStatus& s) { return s.kind != Kind::Closed; }, 600ms),
              0)
        << describe(statuses_.all());
    EXPECT_EQ(feed_.connectionId(), 0u);
    EXPECT_FALSE(feed_.isStarted());

    // The button still works afterwards.
    server_->setAnswerUpgrade(true);
    starter_->startFeed();
    EXPECT_GE(statuses_.waitFor(static_cast<std::size_t>(closed), Kind::Connected), 0)
        << describe(statuses_.all());
}

TEST_F(FeedStartTest, QuickPressesRunOneAfterAnotherAndLeaveOneConnection) {
    makeStarter();
    for (int i = 0; i < 5; ++i) {
        starter_->startFeed();
    }
    std::vector<FeedStatus> connected;
    std::size_t from = 0;
    // Five Connected statuses are required, one for each press: a press made while another is
    // still being served is queued, not merged or lost.
    for (int i = 0; i < 5; ++i) {
        const int at = statuses_.waitFor(from, Kind::Connected);
        ASSERT_GE(at, 0) << i << "\n" << describe(statuses_.all());
        connected.push_back(statuses_.at(at));
        from = static_cast<std::size_t>(at) + 1;
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(server_->waitForClosed(i)) << i;
    }
    // The earlier four connections were closed, so the one left belongs to the last press.
    EXPECT_TRUE(feed_.isFeedConnected(connected.back().connectionId));
    EXPECT_EQ(feed_.connectionId(), connected.back().connectionId);
}

// The simulator's drops after a real hall login, through the protocol wired as the program wires
// it: the protocol tells the starter when "onUserInfo" was handled.
TEST_F(FeedStartTest, FollowsTheCasinoSimulatorThroughDropsAndRefusals) {
    sim::CasinoSimOptions options;
    options.tableCount = 2;
    sim::CasinoSim casino(*pki_, options);
    casino.start();
    baseUrl_ = casino.baseUrl();
    FeedHandlers handlers;
    // The login now reaches the starter through the protocol. The fixture's own shortcut is
    // skipped while protocol_ is set, so a broken hook would show up as a 20 ms delay after the
    // drop.
    handlers.onHallLogin = [this](std::uint32_t id) { starter_->hallLoginDone(id); };
    protocol_ = std::make_unique<FeedProtocol>(
        session_, [this](std::string_view text, std::uint32_t id) { feed_.sendFeedText(text, id); },
        std::move(handlers), SubscriptionTiming{0ms, 0ms});
    makeStarter();
    starter_->startFeed();
    const int first = statuses_.waitFor(0, Kind::Connected);
    ASSERT_GE(first, 0) << describe(statuses_.all());
    const std::uint32_t firstId = statuses_.at(first).connectionId;
    EXPECT_TRUE(waitSeen("ready", firstId));
    // The drop below may come only after the login was handled; otherwise it would count as a
    // failed attempt and announce 20 ms.
    ASSERT_TRUE(waitSeen("onUserInfo", firstId));

    casino.dropConnections();
    const int dropped = statuses_.waitFor(static_cast<std::size_t>(first), Kind::Dropped);
    ASSERT_GE(dropped, 0) << describe(statuses_.all());
    EXPECT_EQ(statuses_.at(dropped).retryIn, 0ms);
    const int again = statuses_.waitFor(static_cast<std::size_t>(dropped), Kind::Connected);
    ASSERT_GE(again, 0) << describe(statuses_.all());
    const std::uint32_t againId = statuses_.at(again).connectionId;
    ASSERT_TRUE(waitSeen("onUserInfo", againId));

    // Refusal comes before the drop because a healthy drop is redialled at once, and that dial has
    // to be refused already.
    casino.refuseConnections(true);
    casino.dropConnections();
    std::vector<long> delays;
    std::size_t from = static_cast<std::size_t>(again) + 1;
    for (int i = 0; i < 4; ++i) {
        const int at = statuses_.waitFor(from, [](const FeedStatus& s) {
            return s.kind == Kind::Failed || s.kind == Kind::Dropped;
        });
        ASSERT_GE(at, 0) << describe(statuses_.all());
        delays.push_back(statuses_.at(at).retryIn.count());
        from = static_cast<std::size_t>(at) + 1;
    }
    // The first value belongs to the healthy drop, the other three to refused attempts: the
    // immediate redial fails and announces 20, the next ones 32 and 51.
    EXPECT_EQ(delays, (std::vector<long>{0, 20, 32, 51})) << describe(statuses_.all());
    casino.refuseConnections(false);
    const int back = statuses_.waitFor(from, Kind::Connected);
    ASSERT_GE(back, 0) << describe(statuses_.all());
    EXPECT_TRUE(waitSeen("onUserInfo", statuses_.at(back).connectionId));
    stopStarter();  // before the casino goes
    // The handler dispatches into protocol_, so it may go only after the stop above has ended the
    // network thread.
    protocol_.reset();
}

// Program exit while frames pour in and the server drops the link at the same moment: the
// session's clean-up stops the starter through its hook, and nothing runs afterwards.
TEST_F(FeedStartTest, CleanUpDuringTrafficStopsEverything) {
    makeStarter();
    starter_->startFeed();
    ASSERT_GE(statuses_.waitFor(0, Kind::Connected), 0) << describe(statuses_.all());
    // The flood frames carry no action, so the handler merely counts them and the connection never
    // gets its hall login.
    server_->startFlood(0, std::string(1500, 'f'));
    const auto deadline = Clock::now() + kWait;
    // A hundred messages show that traffic is really flowing before the clean-up. The deadline
    // keeps a broken feed from hanging the test, and the check after the loop reports it.
    while (messages_.load() < 100 && Clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_GE(messages_.load(), 100);

    server_->close(0);
    session_.cleanUp();
    // Both counts are read directly after cleanUp() returns, while the server is still flooding.
    // That they stay the same proves the clean-up waited for the handler and the observer to
    // finish, rather than merely asking them to stop.
    const int seen = messages_.load();
    const std::size_t reported = statuses_.size();
    server_->stopFlood();
    starter_->startFeed();  // ignored after the stop
    // Deleting without stopStarter() is fine here because the session's clean-up has already
    // stopped the starter. TearDown() then finds a null pointer and does nothing.
    starter_.reset();
    EXPECT_EQ(messages_.load(), seen);
    EXPECT_EQ(statuses_.size(), reported);
}

}  // namespace
}  // namespace velmora
