/*
 * Drives FeedConnection over local sockets against RawWsServer, a scripted WebSocket peer, to
 * check the upgrade, framing, limits, time-outs, certificate checks and shutdown. The fixture
 * starts a client that trusts the test CA and routes its callbacks into a Recorder. A typical test
 * connects, lets the server send raw frames, then waits on the Recorder or the server before
 * reading what either collected, because callbacks arrive on another thread. A connection has two
 * numbers: the id handed out by the client, where 0 means failure, and the server's own index,
 * counted from 0 in order of connecting. Tests that need other settings start the shared client
 * again or build their own.
 */
#include "feed/feed_connection.h"

#include "platform/path_text.h"

#include "pki.h"
#include "support/raw_ws_server.h"
#include "support/temp_path.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::RawWsServer;

// An upper bound, not a pause: waits return as soon as their condition holds, so a passing test
// does not spend this time. It has to stay well above the time-outs under test, such as the 400 ms
// idle limit.
constexpr auto kWait = 10s;

// One call of the message handler. For a message sent in fragments there is one entry, with the
// opcode of its first frame and the joined data.
struct Received {
    std::uint32_t id = 0;
    int opcode = 0;
    std::string data;
};

// Collects what the client reports, for waiting on from the test thread.
class Recorder {
public:
    // The returned handler holds a pointer to this Recorder, so the Recorder must outlive every
    // FeedConnection it is registered with. The data is copied into a string of its own, which
    // keeps the record independent of the buffer behind the view.
    FeedConnection::MessageHandler messageHandler() {
        return [this](std::uint32_t id, int opcode, std::string_view data) {
            std::lock_guard lock(mutex_);
            messages_.push_back({id, opcode, std::string(data)});
            changed_.notify_all();
        };
    }
    // The id and the reason are appended under one lock, so closed()[i] and closeReasons()[i]
    // describe the same close, and a successful waitClosed(1) guarantees that both have an entry
    // 0.
    FeedConnection::ClosedHandler closedHandler() {
        return [this](std::uint32_t id, std::string_view reason) {
            std::lock_guard lock(mutex_);
            closed_.push_back(id);
            closeReasons_.emplace_back(reason);
            changed_.notify_all();
        };
    }
    // Counts all messages since the Recorder was made, not those since the last wait, so a message
    // that arrived before the call still counts. Returns false once kWait has passed; callers
    // assert on the result before they index into messages().
    bool waitMessages(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWait, [&] { return messages_.size() >= count; });
    }
    bool waitClosed(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWait, [&] { return closed_.size() >= count; });
    }
    // Returns a copy taken under the lock, so a test can look through it while further callbacks
    // append.
    std::vector<Received> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<std::uint32_t> closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    std::vector<std::string> closeReasons() const {
        std::lock_guard lock(mutex_);
        return closeReasons_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> messages_;
    std::vector<std::uint32_t> closed_;
    std::vector<std::string> closeReasons_;
};

// Members are destroyed in reverse order of declaration: feed_ goes first, while the server it
// talks to and the recorder its callbacks write to still exist.
class FeedConnectionTest : public ::testing::Test {
protected:
    // Runs once for the whole suite: the certificates and the folder with ca.pem are shared by its
    // tests. The servers get pki_ as a pointer, so it is deleted in TearDownTestSuite, after the
    // last fixture and its server are gone.
    static void SetUpTestSuite() {
        pki_ = new sim::Pki(sim::makeTestPki());
        dir_ = new std::filesystem::path(testing::uniqueTempPath("feed_connection_test_"));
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
        // The CA file and the time-outs are set ahead of initFeedClient, here and wherever a test
        // changes them. MissingCaFileFailsTheStart shows that the CA file matters during that very
        // call.
        feed_.setTrustedCaFile(*dir_ / "ca.pem");
        // Several tests expect their first recorded frame to be a particular answer, such as the
        // pong at index 0. A keep-alive ping from the client would shift those positions, so idle
        // stays at 0 ms here and SilentLinkIsPingedThenClosed sets its own value.
        feed_.setTimeouts({.transport = 3s, .idle = 0ms});
        ASSERT_TRUE(feed_.initFeedClient());
        feed_.registerFeedCallbacks(recorder_.messageHandler(), recorder_.closedHandler());
    }

    // Addresses the server as "localhost" because the host name in the URL is checked against the
    // certificate. Returns 0 on failure, so callers check the id before using it.
    std::uint32_t connect(std::string_view path = "/fxLive/fxLB?gameType=h5multi3") {
        return feed_.connectFeed(server_->url(path, "localhost"), 5s);
    }

    static sim::Pki* pki_;
    static std::filesystem::path* dir_;
    Recorder recorder_;  // outlives feed_, whose callbacks point at it
    std::unique_ptr<RawWsServer> server_;
    FeedConnection feed_;
};

sim::Pki* FeedConnectionTest::pki_ = nullptr;
std::filesystem::path* FeedConnectionTest::dir_ = nullptr;

TEST_F(FeedConnectionTest, UpgradesAndExchangesMessagesInBothDirections) {
    const std::uint32_t id = connect();
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(feed_.isFeedConnected(id));
    // An id that was not handed out must not count as connected, even right next to a live one.
    EXPECT_FALSE(feed_.isFeedConnected(id + 1));

    const std::string request = server_->upgradeRequest(0);
    EXPECT_TRUE(request.starts_with("GET /fxLive/fxLB?gameType=h5multi3 HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("Sec-WebSocket-Version: 13"), std::string::npos);

    feed_.sendFeedText(R"({"action":"hallLogin"})", id);
    EXPECT_TRUE(feed_.sendFeedBytes(id, "second"));
    ASSERT_TRUE(server_->waitForFrames(0, 2));
    const auto frames = server_->frames(0);
    // Both ways of sending produce a single binary frame, sendFeedText included, though its
    // content is text. RFC 6455 requires frames from client to server to be masked.
    for (const auto& frame : frames) {
        EXPECT_TRUE(frame.fin);
        EXPECT_EQ(frame.opcode, feed_opcode::kBinary);
        EXPECT_TRUE(frame.masked);
    }
    EXPECT_EQ(frames[0].payload, R"({"action":"hallLogin"})");
    EXPECT_EQ(frames[1].payload, "second");
    EXPECT_NE(frames[0].mask, frames[1].mask) << "masks must be fresh per frame";

    server_->sendRaw(0, RawWsServer::frame(1, R"({"action":"ready"})"));
    // The length is passed explicitly because the payload starts with a zero byte; built from the
    // bare literal, the string would be empty and the check of binary data would prove nothing.
    server_->sendRaw(0, RawWsServer::frame(2, std::string("\x00\x01", 2)));
    ASSERT_TRUE(recorder_.waitMessages(2));
    const auto messages = recorder_.messages();
    EXPECT_EQ(messages[0].id, id);
    EXPECT_EQ(messages[0].opcode, feed_opcode::kText);
    EXPECT_EQ(messages[0].data, R"({"action":"ready"})");
    EXPECT_EQ(messages[1].opcode, feed_opcode::kBinary);
    EXPECT_EQ(messages[1].data, std::string("\x00\x01", 2));

    // A second connection gets a key of its own.
    const std::uint32_t second = connect("/other");
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, id);
    const std::string key = "Sec-WebSocket-Key: ";
    // Cuts out the header line from its name up to the line end. A missing header gives an empty
    // string, which is why the first result is checked for content before the two are compared: an
    // absent key would otherwise count as a different one.
    const auto keyOf = [&](const std::string& head) {
        const auto at = head.find(key);
        return at == std::string::npos ? std::string()
                                       : head.substr(at, head.find("\r\n", at) - at);
    };
    EXPECT_FALSE(keyOf(request).empty());
    EXPECT_NE(keyOf(request), keyOf(server_->upgradeRequest(1)));
}

TEST_F(FeedConnectionTest, FrameArrivingInThreePiecesIsDeliveredOnce) {
    const std::uint32_t id = connect();
    ASSERT_NE(id, 0u);
    // With a 16-bit length the server's frame is 4 header bytes plus 300, so 304 bytes go out in
    // pieces of 1, 100 and 203. The first cut separates the opcode byte from the length, the
    // second falls inside the payload.
    const std::string payload(300, 'x');  // a 16-bit length, so the header itself can be split
    const std::string whole = RawWsServer::frame(1, payload);
    server_->sendRaw(0, whole.substr(0, 1));
    server_->sendRaw(0, whole.substr(1, 100));
    server_->sendRaw(0, whole.substr(101));
    // A second frame right behind the first shows that the reader consumed exactly 304 bytes: one
    // byte more or less and "next" would not parse as a frame.
    server_->sendRaw(0, RawWsServer::frame(1, "next"));

    ASSERT_TRUE(recorder_.waitMessages(2));
    const auto messages = recorder_.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].data, payload);
    EXPECT_EQ(messages[1].data, "next");
}

// A ping takes two paths: it reaches the message handler like any message, and the client answers
// it by itself with a masked pong. The recorder's handler sends nothing, so the pong cannot come
// from there.
TEST_F(FeedConnectionTest, PingIsReportedAndAnsweredWithItsPayload) {
    const std::uint32_t id = connect();
    ASSERT_NE(id, 0u);
    server_->sendRaw(0, RawWsServer::frame(9, "12345"));

    ASSERT_TRUE(recorder_.waitMessages(1));
    EXPECT_EQ(recorder_.messages()[0].opcode, feed_opcode::kPing);
    EXPECT_EQ(recorder_.messages()[0].data, "12345");
    ASSERT_TRUE(server_->waitForFrames(0, 1));
    const auto pong = server_->frames(0)[0];
    EXPECT_EQ(pong.opcode, feed_opcode::kPong);
    EXPECT_TRUE(pong.masked);
    EXPECT_EQ(pong.payload, "12345");
}

TEST_F(FeedConnectionTest, FragmentedMessageIsJoinedWithControlFramesBetween) {
    ASSERT_NE(connect(), 0u);
    // The message is split as opcode 1 without FIN, then opcode 0 without FIN, then opcode 0 with
    // FIN. RFC 6455 allows control frames in between, so the ping is reported at once and comes
    // first, while the text waits for its last part.
    server_->sendRaw(0, RawWsServer::frame(1, R"({"action":)", false));
    server_->sendRaw(0, RawWsServer::frame(9, "p"));
    server_->sendRaw(0, RawWsServer::frame(0, R"("onBet",)", false));
    server_->sendRaw(0, RawWsServer::frame(0, R"("x":1})", true));

    ASSERT_TRUE(recorder_.waitMessages(2));
    const auto messages = recorder_.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].opcode, feed_opcode::kPing);
    EXPECT_EQ(messages[1].opcode, feed_opcode::kText);
    EXPECT_EQ(messages[1].data, R"({"action":"onBet","x":1})");
}

TEST_F(FeedConnectionTest, MessageOverTheLimitClosesTheConnection) {
    const std::uint32_t id = connect();
    ASSERT_NE(id, 0u);
    // The header announces one byte more than the limit, but just 4096 bytes follow. The client
    // has to act on the announced length instead of collecting the payload first.
    server_->sendRaw(0, RawWsServer::frameHeader(2, FeedConnection::kMaxMessageBytes + 1) +
                            std::string(4096, 'x'));

    ASSERT_TRUE(recorder_.waitClosed(1));
    EXPECT_EQ(recorder_.closed()[0], id);
    EXPECT_EQ(recorder_.closeReasons()[0], feed_reason::kTooLarge);
    EXPECT_FALSE(feed_.isFeedConnected(id));
    // Sending on an id whose connection has ended returns false, so a sender that has not yet
    // noticed the close gets an answer it can act on.
    EXPECT_FALSE(feed_.sendFeedBytes(id, "late"));
    EXPECT_TRUE(recorder_.messages().empty());
}

// A feed that keeps sending while it reads nothing: whatever the client must send back (here
// every message, as the keep-alive echo does with pings) would pile up without end. Past the
// bound the connection fails, and the queue goes with it.
TEST_F(FeedConnectionTest, APeerThatStopsReadingFailsTheConnectionOnceTheQueueIsFull) {
    server_->setReadFrames(false);
    // Replaces the handlers from SetUp: messages are now echoed instead of recorded, while closes
    // still reach the recorder.
    feed_.registerFeedCallbacks(
        [this](std::uint32_t id, int, std::string_view data) { feed_.sendFeedText(data, id); },
        recorder_.closedHandler());
    const std::uint32_t id = connect();
    ASSERT_NE(id, 0u);
    // Each echo is 65555 bytes, so 16 of them already make about 1 MB. The socket buffers take the
    // first ones; after that the unread echoes stay in the client's send queue until it reaches
    // its bound.
    server_->startFlood(0, R"({"ping":1,"pad":")" + std::string(64 * 1024, 'p') + "\"}");

    ASSERT_TRUE(recorder_.waitClosed(1));
    server_->stopFlood();
    EXPECT_EQ(recorder_.closed()[0], id);
    EXPECT_EQ(recorder_.closeReasons()[0], feed_reason::kPeerNotReading);
    EXPECT_FALSE(feed_.isFeedConnected(id));
}

TEST_F(FeedConnectionTest, TextFrameThatIsNotUtf8ClosesWith1007) {
    const std::uint32_t id = connect();
    ASSERT_NE(id, 0u);
    // The byte 0xFF does not occur in valid UTF-8. The message must not reach the handler, not
    // even in part.
    server_->sendRaw(0, RawWsServer::frame(1, "{\"action\":\"\xff\"}"));

    ASSERT_TRUE(recorder_.waitClosed(1));
    EXPECT_EQ(recorder_.closed()[0], id);
    EXPECT_EQ(recorder_.closeReasons()[0], feed_reason::kNotUtf8);
    EXPECT_TRUE(recorder_.messages().empty());
    ASSERT_TRUE(server_->waitForFrames(0, 1));
    const auto close = server_->frames(0)[0];
    EXPECT_EQ(close.opcode, feed_opcode::kClose);
    // A close payload starts with the code as two bytes, high byte first: 3 * 256 + 239 = 1007.
    // Comparing just those two leaves room for a reason text behind them.
    EXPECT_EQ(close.payload.substr(0, 2), "\x03\xef");  // 1007
}

TEST_F(FeedConnectionTest, SilentLinkIsPingedThenClosed) {
    feed_.setTimeouts({.transport = 3s, .idle = 400ms});
    // Starts the running client again so that it works with the new idle limit. The callbacks
    // registered in SetUp are not registered anew, and the test relies on them still being in
    // place.
    ASSERT_TRUE(feed_.initFeedClient());
    server_->setAnswerPings(false);
    const std::uint32_t id = connect();
    ASSERT_NE(id, 0u);

    ASSERT_TRUE(recorder_.waitClosed(1));
    EXPECT_EQ(recorder_.closed()[0], id);
    EXPECT_EQ(recorder_.closeReasons()[0], feed_reason::kTimeOut);
    // The ping must be on the wire before the close: the client gives a quiet peer a chance to
    // answer, and it is the missing pong that ends the link.
    ASSERT_TRUE(server_->waitForFrames(0, 1));
    EXPECT_EQ(server_->frames(0)[0].opcode, feed_opcode::kPing);
}

TEST_F(FeedConnectionTest, StalledUpgradeGivesZeroAndIsClosed) {
    server_->setAnswerUpgrade(false);
    const FeedConnectResult result = feed_.tryConnectFeed(server_->url("/", "localhost"), 300ms);
    EXPECT_EQ(result.connectionId, 0u);
    EXPECT_EQ(result.failure, feed_reason::kTimeOut);
    // The request did arrive, so the 300 ms ran out while waiting for the upgrade answer and not
    // while connecting. The server then sees its socket close, which shows that the abandoned
    // attempt leaves no open connection behind.
    ASSERT_TRUE(server_->waitForRequests(1));
    EXPECT_TRUE(server_->waitForClosed(0));
    EXPECT_TRUE(recorder_.closed().empty())
        << "an attempt that was never handed out is not a close";
}

// The impostor's certificate comes from a separately made CA. It must be refused both when another
// CA file is set and when none is, with a reason that tells this apart from a wrong host name.
TEST_F(FeedConnectionTest, RefusesServerItCannotTrust) {
    const sim::Pki stranger = sim::makeTestPki();
    RawWsServer impostor(&stranger);
    struct Case {
        const char* name;
        std::filesystem::path caFile;
    };
    for (const Case& c :
         {Case{"other CA trusted", *dir_ / "ca.pem"}, Case{"system store only", {}}}) {
        FeedConnection feed;
        feed.setTrustedCaFile(c.caFile);
        ASSERT_TRUE(feed.initFeedClient());
        const FeedConnectResult result = feed.tryConnectFeed(impostor.url("/", "localhost"), 5s);
        EXPECT_EQ(result.connectionId, 0u) << c.name;
        EXPECT_EQ(result.failure, feed_reason::kCertificateNotTrusted) << c.name;
    }
    // No upgrade was completed, so the refusal came before any feed message could be exchanged.
    EXPECT_EQ(impostor.upgradedCount(), 0);
}

// The certificate comes from the trusted CA but names only "other.invalid": whether the feed is
// addressed by name or by address, the host name check refuses it.
TEST_F(FeedConnectionTest, RefusesTrustedCertificateForAnotherHost) {
    const sim::Pki otherName = sim::withServerName(*pki_, "other.invalid");
    RawWsServer impostor(&otherName);
    for (const char* host : {"localhost", "127.0.0.1"}) {
        const FeedConnectResult result = feed_.tryConnectFeed(impostor.url("/", host), 5s);
        EXPECT_EQ(result.connectionId, 0u) << host;
        EXPECT_EQ(result.failure, feed_reason::kCertificateForOtherHost) << host;
    }
    EXPECT_EQ(impostor.upgradedCount(), 0);
}

TEST_F(FeedConnectionTest, FailsCleanlyWithoutAServer) {
    // A port that was just free: nothing listens there.
    std::uint16_t freePort = 0;
    {
        // The server exists just long enough to learn a port number; the end of the block destroys
        // it, so the connect below meets a closed port.
        RawWsServer gone(nullptr);
        freePort = gone.port();
    }
    struct Case {
        std::string url;
        const char* failure;
    };
    for (const Case& c :
         {Case{"wss://127.0.0.1:" + std::to_string(freePort) + "/", feed_reason::kRefused},
          Case{"https://localhost/", feed_reason::kBadUrl},
          Case{"wss://localhost:0/", feed_reason::kBadUrl}}) {
        const FeedConnectResult result = feed_.tryConnectFeed(c.url, 5s);
        EXPECT_EQ(result.connectionId, 0u) << c.url;
        EXPECT_EQ(result.failure, c.failure) << c.url;
    }

    // This client was not started with initFeedClient. The server behind the URL is running, so
    // the failure can come from nothing but the missing start.
    FeedConnection idle;
    const FeedConnectResult result = idle.tryConnectFeed(server_->url(), 5s);
    EXPECT_EQ(result.connectionId, 0u);
    EXPECT_EQ(result.failure, feed_reason::kNotStarted);
}

// The CA file's folder has a name no narrow code page of Windows holds in full: the file is found
// only when its path goes to OpenSSL as UTF-8.
TEST_F(FeedConnectionTest, TrustsACaFileWhosePathIsNotAscii) {
    // The folder lies below the suite's own, so TearDownTestSuite removes it along with the rest.
    const std::filesystem::path folder = *dir_ / utf8Path("证书 ключ");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(*dir_ / "ca.pem", folder / "ca.pem",
                               std::filesystem::copy_options::overwrite_existing);
    FeedConnection feed;
    feed.setTrustedCaFile(folder / "ca.pem");
    ASSERT_TRUE(feed.initFeedClient());
    const FeedConnectResult result = feed.tryConnectFeed(server_->url("/", "localhost"), 5s);
    EXPECT_NE(result.connectionId, 0u) << result.failure;
}

// A wrong path shows up when the client starts, not later as a certificate failure on the first
// connect.
TEST_F(FeedConnectionTest, MissingCaFileFailsTheStart) {
    FeedConnection feed;
    feed.setTrustedCaFile(*dir_ / "missing.pem");
    EXPECT_FALSE(feed.initFeedClient());
    EXPECT_FALSE(feed.isStarted());
}

TEST_F(FeedConnectionTest, DropIsReportedButCloseFeedIsNot) {
    const std::uint32_t first = connect();
    const std::uint32_t second = connect();
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);

    // The two ways of ending a connection differ in who hears of it: a drop goes through the
    // closed handler like a lost link, while closeFeed tells its caller nothing through callbacks.
    // The count therefore stays at 1 after the second connection has gone.
    feed_.dropFeedConnection(first);
    ASSERT_TRUE(recorder_.waitClosed(1));
    EXPECT_EQ(recorder_.closed(), std::vector<std::uint32_t>{first});
    EXPECT_EQ(recorder_.closeReasons()[0], feed_reason::kDropped);
    EXPECT_TRUE(server_->waitForClosed(0));

    feed_.closeFeed();
    EXPECT_FALSE(feed_.isStarted());
    EXPECT_FALSE(feed_.isFeedConnected(second));
    EXPECT_TRUE(server_->waitForClosed(1));
    EXPECT_EQ(recorder_.closed().size(), 1u);
}

// closeFeed says goodbye with a close frame (1000) on every open connection and waits for the
// answers, but a peer that never answers holds it up no longer than closeWait.
TEST_F(FeedConnectionTest, CloseFeedSendsNormalCloseAndWaitsAtMostTheBound) {
    struct Case {
        const char* name;
        bool peerAnswers;
        std::chrono::milliseconds closeWait;
    };
    // The two cases need each other. With a bound of 60 s, finishing within 20 s shows that the
    // answers end the wait; with silent peers, finishing in time shows that the 300 ms bound does.
    for (const Case& c : {Case{"answering peer, long bound", true, 60s},
                          Case{"silent peers, short bound", false, 300ms}}) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so connection indexes start at 0 again and the recorded
        // frames belong to this case alone.
        RawWsServer server(pki_);
        server.setAnswerClose(c.peerAnswers);
        FeedConnection feed;
        feed.setTrustedCaFile(*dir_ / "ca.pem");
        // The stream's own handshake time-out also ends a close; it must not be what ends it.
        feed.setTimeouts({.transport = 60s, .idle = 0ms, .closeWait = c.closeWait});
        ASSERT_TRUE(feed.initFeedClient());
        feed.registerFeedCallbacks(recorder_.messageHandler(), recorder_.closedHandler());
        ASSERT_NE(feed.connectFeed(server.url("/", "localhost"), 5s), 0u);
        ASSERT_NE(feed.connectFeed(server.url("/", "localhost"), 5s), 0u);

        const auto before = std::chrono::steady_clock::now();
        feed.closeFeed();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 20s) << "closeFeed hung";
        for (int connection = 0; connection < 2; ++connection) {
            EXPECT_TRUE(server.waitForClosed(connection)) << connection;
            const auto frames = server.frames(connection);
            ASSERT_EQ(frames.size(), 1u) << connection;
            EXPECT_EQ(frames[0].opcode, feed_opcode::kClose);
            EXPECT_TRUE(frames[0].masked);
            EXPECT_EQ(frames[0].payload, "\x03\xe8");  // 1000, no reason text
        }
    }
    EXPECT_TRUE(recorder_.closed().empty()) << "a close by closeFeed is not reported";
}

TEST_F(FeedConnectionTest, PlainClientSpeaksUnencryptedWebSocket) {
    RawWsServer plain(nullptr);
    // Starts the shared client again without TLS, to match a server created without certificates.
    // The CA file set in SetUp plays no part in this connection.
    ASSERT_TRUE(feed_.initFeedClient(0));
    const std::uint32_t id = feed_.connectFeed(plain.url("/p"), 5s);
    ASSERT_NE(id, 0u);
    feed_.sendFeedText("hi", id);
    ASSERT_TRUE(plain.waitForFrames(0, 1));
    EXPECT_EQ(plain.frames(0)[0].payload, "hi");
}

// The stop button may close the feed while frames pour in and other threads send.
TEST_F(FeedConnectionTest, CloseFeedDuringHeavyTrafficStopsAllCallbacks) {
    // Declared before feed, whose callbacks hold references to these flags, so they are still
    // alive when feed is destroyed.
    std::atomic<bool> closedDown{false};
    std::atomic<int> lateCallbacks{0};
    std::atomic<int> received{0};
    FeedConnection feed;
    feed.setTrustedCaFile(*dir_ / "ca.pem");
    ASSERT_TRUE(feed.initFeedClient());
    feed.registerFeedCallbacks(
        [&](std::uint32_t id, int, std::string_view) {
            if (closedDown.load()) {
                ++lateCallbacks;
            }
            ++received;
            feed.sendFeedText("echo", id);  // sending from the callback itself
        },
        [&](std::uint32_t, std::string_view) { ++lateCallbacks; });
    const std::uint32_t id = feed.connectFeed(server_->url("/", "localhost"), 5s);
    ASSERT_NE(id, 0u);
    server_->startFlood(0, std::string(2000, 'm'));

    // At most about 400 KB from the other thread: under the send queue's bound even if none of
    // it were written yet, so that only the close ends the connection.
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        for (int i = 0; i < 20000 && sending.load(); ++i) {
            feed.sendFeedText("from another thread", id);
            std::this_thread::yield();
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (received.load() < 200 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    // Keep this an EXPECT. An ASSERT would return from the test while sender is still joinable,
    // and destroying a joinable std::thread ends the whole process.
    EXPECT_GE(received.load(), 200);

    feed.closeFeed();
    // Set after closeFeed has returned, so messages delivered while it was still closing are not
    // counted; one that begins later is. The sender is still running at this point, which puts
    // sends on a closed client under test as well.
    closedDown = true;
    EXPECT_FALSE(feed.sendFeedBytes(id, "after close"));
    sending = false;
    sender.join();
    server_->stopFlood();
    EXPECT_EQ(lateCallbacks.load(), 0);

    // The same object starts again after a close.
    ASSERT_TRUE(feed.initFeedClient());
    EXPECT_NE(feed.connectFeed(server_->url("/", "localhost"), 5s), 0u);
}

TEST_F(FeedConnectionTest, CloseFeedFromItsOwnCallbackDoesNotDeadlock) {
    std::atomic<bool> closedInside{false};
    feed_.registerFeedCallbacks(
        [&](std::uint32_t, int, std::string_view) {
            // Runs on the thread that delivers messages. If closeFeed waited for that thread to
            // finish, it would wait for itself, so the flag set after it proves that the call
            // returned.
            feed_.closeFeed();
            closedInside = true;
        },
        {});
    ASSERT_NE(connect(), 0u);
    server_->sendRaw(0, RawWsServer::frame(1, "stop"));
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!closedInside.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(closedInside.load());
    EXPECT_TRUE(server_->waitForClosed(0));
    EXPECT_FALSE(feed_.isStarted());

    // The client must be usable again even though it was closed from inside its own callback.
    ASSERT_TRUE(feed_.initFeedClient());
    EXPECT_NE(connect(), 0u);
}

}  // namespace
}  // namespace velmora
