/*
 * Tests the casino simulator over TLS WebSocket connections, its table engine one tick at a time
 * without a network, and the text form of credit amounts. In the socket tests a WireClient does
 * its I/O on its own thread and stores what arrives under a mutex, while the test thread waits on
 * predicates. Game updates follow the login, so those tests call logIn and then waitForBetting,
 * which gives the round serial a bet must name. Outcomes are then read from the simulator's
 * records. The CasinoTables tests call tick() and placeBet() directly, so game time moves only
 * when they tick.
 */
#include "casino_sim.h"
#include "baccarat.h"
#include "casino_tables.h"

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velmora::sim {
namespace {

namespace net = boost::asio;
namespace json = boost::json;
using namespace std::chrono_literals;

// Upper limit for a wait that should succeed. Waits end as soon as their condition holds, so the
// length costs time only when something fails.
constexpr auto kDeadline = 10s;

// Text that is not JSON, or is JSON but no object, gives an empty object. Callers can then look up
// fields in any message without handling errors, and simply find none.
json::object parseObject(const std::string& text) {
    boost::system::error_code ec;
    json::value v = json::parse(text, ec);
    return !ec && v.is_object() ? v.get_object() : json::object();
}

// A missing field and a field that is not a string both give an empty string. Numeric fields such
// as gameType therefore have to be read with at() instead.
std::string str(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    return v != nullptr && v->is_string() ? std::string(v->get_string()) : std::string();
}

// A WebSocket client that sees the wire: it does the upgrade by hand and parses every frame
// itself, so that tests can tell frames, fragments and TCP pieces apart. Its io_context runs on
// a thread of its own; frames it receives are kept for the test to wait on.
class WireClient {
public:
    struct Frame {
        bool fin = true;
        int opcode = 0;
        std::string payload;
        int reads = 1;  // socket reads the frame took to arrive
    };

    // Sets up a chain of callbacks: connect, TLS handshake, upgrade request, then the read loop.
    // Each step starts the next only on success, and an error ends in finish(), which tests see as
    // closed_. The constructor returns without waiting, so progress is watched through waitFor.
    WireClient(const Pki& pki, unsigned short port,
               std::string target = "/fxLive/fxLB?gameType=h5multi3")
        : tls_(net::ssl::context::tls_client), stream_(ioc_, tls_), port_(port) {
        configureClientContext(tls_, pki);
        // The certificate must be valid for the address that is dialled, not merely signed by the
        // test CA; otherwise the handshake fails and closed_ is set.
        stream_.set_verify_callback(net::ssl::host_name_verification("127.0.0.1"));
        const net::ip::tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), port);
        // target is captured by value because this handler runs after the constructor has returned
        // and its parameter is gone.
        stream_.lowest_layer().async_connect(endpoint, [this, target](auto ec) {
            if (ec) {
                return finish();
            }
            stream_.async_handshake(net::ssl::stream_base::client, [this, target](auto e) {
                if (e) {
                    return finish();
                }
                setState([](WireClient& c) { c.tlsDone_ = true; });
                // The request is kept in a member since async_write needs the buffer to live until
                // its handler runs. The key is a constant, and the server's accept value is not
                // compared with it.
                request_ = "GET " + target +
                           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n";
                net::async_write(stream_, net::buffer(request_), [this](auto we, std::size_t) {
                    if (we) {
                        return finish();
                    }
                    read();
                });
            });
        });
        // Started last, when the connect is already pending. With no work queued, run() would
        // return at once and no handler would ever be called.
        thread_ = std::thread([this] { ioc_.run(); });
    }

    ~WireClient() {
        // The socket is closed on the I/O thread, where all other use of the stream takes place.
        // Closing makes the pending operation fail, its handler starts nothing new, run() returns
        // and join() can finish.
        net::post(ioc_, [this] {
            boost::system::error_code ignored;
            stream_.lowest_layer().close(ignored);
        });
        thread_.join();
    }

    // Sends a message as the real client does: one masked binary frame.
    void send(std::string text) { sendFrame(0x2, std::move(text)); }

    // Can be called from any thread: the frame is built and queued on the I/O thread, so writes_
    // needs no lock. It does not wait for the upgrade, so callers first wait for a message from
    // the server, such as "ready".
    void sendFrame(int opcode, std::string payload) {
        net::post(ioc_, [this, opcode, payload = std::move(payload)] {
            writes_.push_back(maskedFrame(opcode, payload));
            // A size of 1 means that no write was in progress. Otherwise writeNext() takes this
            // frame up when the earlier ones are done, as two async_write calls must not overlap
            // on one stream.
            if (writes_.size() == 1) {
                writeNext();
            }
        });
    }

    // Returns false on timeout. The predicate runs on the calling thread with mutex_ held, so it
    // must read the public fields directly; messages() and frames() would lock the same
    // non-recursive mutex again.
    bool waitFor(const std::function<bool(const WireClient&)>& pred,
                 std::chrono::milliseconds timeout = kDeadline) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return pred(*this); });
    }

    // Complete messages (fragments joined), in arrival order. Call under waitFor or copy.
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<Frame> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }

    // The first message with this action, at or after index from; waits for it.
    json::object waitForAction(const std::string& action, std::size_t from = 0) {
        json::object found;
        // Messages already received count too, and the scan starts again at from on every wake-up.
        // On a timeout the result stays an empty object, which callers detect with empty() or
        // through a missing field.
        waitFor([&](const WireClient& c) {
            for (std::size_t i = from; i < c.messages_.size(); ++i) {
                auto o = parseObject(c.messages_[i]);
                if (str(o, "action") == action) {
                    found = std::move(o);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Fields read inside waitFor predicates (the lock is held there).
    bool tlsDone_ = false;
    bool upgraded_ = false;
    bool closed_ = false;
    std::vector<std::string> messages_;
    std::vector<Frame> frames_;

private:
    // Changes shared state under the lock and notifies after releasing it, so a woken waiter can
    // take the mutex straight away. Changes made without it could leave a waiter asleep until its
    // timeout.
    template <typename F>
    void setState(F&& change) {
        {
            std::lock_guard lock(mutex_);
            change(*this);
        }
        changed_.notify_all();
    }

    void finish() {
        setState([](WireClient& c) { c.closed_ = true; });
    }

    // Builds one final frame with a mask, which the protocol requires from clients. For opcode 2
    // the first byte is 0x82. A payload of 300 bytes gets the length marker 126 and then 0x01
    // 0x2C. Only 16-bit lengths are written, so payloads must stay below 65536 bytes.
    static std::string maskedFrame(int opcode, const std::string& payload) {
        std::string frame;
        frame += static_cast<char>(0x80 | opcode);
        const std::size_t n = payload.size();
        if (n < 126) {
            frame += static_cast<char>(0x80 | n);
        } else {
            frame += static_cast<char>(0x80 | 126);
            frame += static_cast<char>((n >> 8) & 0xFF);
            frame += static_cast<char>(n & 0xFF);
        }
        // Any key is valid as long as it is sent ahead of the payload; a constant one makes the
        // frames repeatable. Byte i is combined with key byte i % 4, and the receiver undoes it
        // with the same operation.
        const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
        frame.append(reinterpret_cast<const char*>(mask), 4);
        for (std::size_t i = 0; i < n; ++i) {
            frame += static_cast<char>(payload[i] ^ mask[i % 4]);
        }
        return frame;
    }

    void writeNext() {
        // The frame stays at the front of the deque while it is written. Adding to the back of a
        // deque leaves references to its elements valid, so the buffer remains good when more
        // frames are queued. After an error the frame is not removed, and later ones are queued
        // without being written.
        net::async_write(stream_, net::buffer(writes_.front()), [this](auto ec, std::size_t) {
            if (ec) {
                return finish();
            }
            writes_.pop_front();
            if (!writes_.empty()) {
                writeNext();
            }
        });
    }

    // Reads whatever has arrived, up to 4096 bytes, then parses and reads again. One read can hold
    // several frames or only part of one, so bytes gather in inbox_ until parse() can use them.
    void read() {
        stream_.async_read_some(net::buffer(chunk_), [this](auto ec, std::size_t n) {
            if (ec) {
                return finish();
            }
            ++readCount_;
            // With nothing left over, the next frame begins in this read. If bytes are waiting,
            // its beginning came earlier and the older number must stay.
            if (inbox_.empty()) {
                headArrivedAt_ = readCount_;
            }
            inbox_.append(chunk_.data(), n);
            parse();
            read();
        });
    }

    void parse() {
        // Until the blank line after the HTTP head has arrived nothing is consumed. The head is
        // then cut off, and bytes behind it in the same read are already frames, so parsing goes
        // on below.
        if (!upgraded_) {
            const auto end = inbox_.find("\r\n\r\n");
            if (end == std::string::npos) {
                return;
            }
            // Searching backwards from position 0 can match only there, which makes this a test
            // for the beginning of the text. Any other status leaves upgraded_ false.
            const bool switching = inbox_.rfind("HTTP/1.1 101", 0) == 0;
            inbox_.erase(0, end + 4);
            headArrivedAt_ = readCount_;
            setState([&](WireClient& c) { c.upgraded_ = switching; });
            if (!switching) {
                return;
            }
        }
        // Takes complete frames off the front of inbox_ until the rest is too short. Returning
        // early consumes nothing, so the next read starts over at the same frame.
        for (;;) {
            if (inbox_.size() < 2) {
                return;
            }
            const auto b0 = static_cast<unsigned char>(inbox_[0]);
            const auto b1 = static_cast<unsigned char>(inbox_[1]);
            std::size_t header = 2;
            // The low seven bits are the length itself up to 125. The value 126 announces two
            // further length bytes and 127 eight, highest byte first: 0x01 0x2C gives 1 * 256 + 44
            // = 300. Server frames are unmasked, so no key follows.
            std::uint64_t length = b1 & 0x7F;
            if (length == 126 || length == 127) {
                const std::size_t extra = length == 126 ? 2 : 8;
                if (inbox_.size() < 2 + extra) {
                    return;
                }
                length = 0;
                for (std::size_t i = 0; i < extra; ++i) {
                    length = (length << 8) | static_cast<unsigned char>(inbox_[2 + i]);
                }
                header += extra;
            }
            if (inbox_.size() < header + length) {
                return;
            }
            // The read count includes both ends: a frame that began in read 5 and was completed by
            // read 7 has 7 - 5 + 1 = 3 reads.
            Frame frame{(b0 & 0x80) != 0, b0 & 0x0F, inbox_.substr(header, length),
                        readCount_ - headArrivedAt_ + 1};
            inbox_.erase(0, header + length);
            // Bytes still in inbox_ came with the current read; had they come before it, the frame
            // just removed would have been complete earlier.
            headArrivedAt_ = readCount_;
            if (frame.opcode == 0x9) {
                // Must come before setState(), which moves the payload away. The simulator's
                // record of received pongs depends on this reply.
                sendFrame(0xA, frame.payload);  // PONG with the PING's payload
            }
            setState([&](WireClient& c) {
                // Only text, binary and continuation frames add to a message. A PING between two
                // fragments is stored as a frame but leaves the half-built message alone.
                if (frame.opcode == 0x1 || frame.opcode == 0x2 || frame.opcode == 0x0) {
                    c.partial_ += frame.payload;
                    if (frame.fin) {
                        c.messages_.push_back(std::move(c.partial_));
                        // A string that was moved from has an unspecified value, so it is cleared
                        // before the next message is collected.
                        c.partial_.clear();
                    }
                }
                c.frames_.push_back(std::move(frame));
            });
        }
    }

    // The stream is built from ioc_ and tls_, so both are declared before it and destroyed after
    // it.
    net::io_context ioc_;
    net::ssl::context tls_;
    net::ssl::stream<net::ip::tcp::socket> stream_;
    unsigned short port_;
    std::string request_;
    std::array<char, 4096> chunk_{};
    std::string inbox_;
    // Number of socket reads so far, and below it the number of the read that brought the first
    // byte now in inbox_. Both belong to the I/O thread and reach the tests only through
    // Frame::reads.
    int readCount_ = 0;
    int headArrivedAt_ = 0;
    std::deque<std::string> writes_;
    // Payload of the fragments received since the last final data frame.
    std::string partial_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

// Logs a client in: ready -> hallLogin -> onHallLogin -> login -> onUserInfo.
json::object logIn(WireClient& client, const std::string& sid) {
    // Every wait here searches from the first message. If a test has already had an onHallLogin,
    // the second wait returns on that old reply at once; the two login messages still go out in
    // order on the one connection.
    client.waitForAction("ready");
    client.send(R"({"lang":"cn","vType":"wss","site":1,"sid":")" + sid +
                R"(","action":"hallLogin"})");
    client.waitForAction("onHallLogin");
    client.send(R"({"dev":{"cts":1700000000000},"lang":"cn","action":"login","sid":")" + sid +
                R"("})");
    // A timeout returns an empty object, so a test can assert that the login worked.
    return client.waitForAction("onUserInfo");
}

CasinoSimOptions fastOptions() {
    CasinoSimOptions options;
    options.timeScale = 20;  // 50 ms per game second
    options.tableCount = 4;
    // Ten game seconds of betting last 500 ms at this speed, which leaves time for a bet to
    // travel. The test that looks at pings sets both intervals itself, while the one that picks
    // out frames by position needs none arriving in between.
    options.bettingSeconds = 10;
    options.waitingSeconds = 1;
    options.wsPingInterval = 0ms;
    options.jsonPingInterval = 0ms;
    return options;
}

class CasinoSimTest : public ::testing::Test {
protected:
    // The certificates are made once and shared by the suite. Simulators and clients are locals of
    // the tests, so they are gone before the teardown deletes what pki() refers to.
    static void SetUpTestSuite() { pki_ = new Pki(makeTestPki()); }
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }
    static const Pki& pki() { return *pki_; }

private:
    static inline Pki* pki_ = nullptr;
};

// Walks through the session in protocol order: a refused early login, the hall login, the user
// info, the table requests, and then the updates. At the end it compares what the client saw with
// what the simulator recorded.
TEST_F(CasinoSimTest, HallProtocolThenUpdatesOfSeveralTablesPerMessage) {
    CasinoSimOptions options = fastOptions();
    options.balance = 1520.5;
    options.userId = 88123;
    CasinoSim sim(pki(), options);
    sim.start();
    WireClient client(pki(), sim.port(), "/fxLive/fxLB?gameType=singleline1");

    client.waitForAction("ready");
    // Nothing but "ready" until the hall login; a login without one is refused.
    client.send(R"({"action":"login","sid":"abc"})");
    EXPECT_EQ(str(client.waitForAction("onError"), "code"), "INVALID_SID");
    client.send(R"({"lang":"cn","vType":"wss","site":1,"sid":"","action":"hallLogin"})");
    // The code is a number, so it is read with at(); str() would give an empty string. If the
    // reply never came, at() throws on the empty object and the test fails.
    EXPECT_EQ(client.waitForAction("onHallLogin").at("code"), 1);

    const auto userInfo = logIn(client, "tok-77");
    ASSERT_FALSE(userInfo.empty());
    // The original text is needed here because parsing would hide how the values are written: the
    // credit is a quoted string, while the user id is a bare number with another field after it.
    std::string rawUserInfo;
    for (const auto& m : client.messages()) {
        if (m.find("onUserInfo") != std::string::npos) {
            rawUserInfo = m;
        }
    }
    // The client takes both values from the raw text.
    EXPECT_NE(rawUserInfo.find(R"("credit":"1520.5")"), std::string::npos) << rawUserInfo;
    EXPECT_NE(rawUserInfo.find(R"("userID":88123,")"), std::string::npos) << rawUserInfo;

    // Later waits start at this index, so replies from the login exchange cannot satisfy them.
    const auto before = client.messages().size();
    client.send(R"({"gameType":0,"action":"getRoMap"})");
    client.send(R"({"action":"logShareWithMethod","method":"2-good-2-1"})");
    client.send("{\n\"game\":\"2-1\",\"action\":\"joinVTable\"\n}");
    client.send("{\n\"inGame\":\"2-1\",\"action\":\"startGame\"\n}");
    client.send(R"({"action":"promotions"})");
    EXPECT_EQ(str(client.waitForAction("onJoinVTable", before), "game"), "2-1");
    EXPECT_FALSE(client.waitForAction("onRoMap", before).empty());

    // Updates name several tables at once, each with the five game-state fields.
    ASSERT_TRUE(client.waitFor([](const WireClient& c) {
        // The action is compared first because at("sl") throws on messages without that field.
        // Three updates with at least two tables each are needed.
        return std::count_if(c.messages_.begin(), c.messages_.end(), [](const std::string& m) {
                   const auto o = parseObject(m);
                   return str(o, "action") == "onUpdateGameInfo" &&
                          o.at("sl").as_object().size() >= 2;
               }) >= 3;
    }));
    for (const auto& m : client.messages()) {
        const auto o = parseObject(m);
        if (str(o, "action") != "onUpdateGameInfo") {
            continue;
        }
        for (const auto& [key, state] : o.at("sl").as_object()) {
            EXPECT_TRUE(key == "2-1" || key == "2-2" || key == "2-3" || key == "2-4") << key;
            for (const char* field : {"st", "rn", "rs", "cd", "pk"}) {
                EXPECT_TRUE(state.as_object().contains(field)) << field << " in " << m;
            }
        }
    }
    // Game updates only follow the login.
    const auto messages = client.messages();
    // The wait above has already seen updates, so the search finds one. Comparing iterators of the
    // same copied vector then compares arrival order.
    const auto firstUpdate = std::find_if(messages.begin(), messages.end(), [](auto& m) {
        return m.find("onUpdateGameInfo") != std::string::npos;
    });
    const auto login = std::find(messages.begin(), messages.end(), rawUserInfo);
    EXPECT_LT(login, firstUpdate);

    const CasinoLog log = sim.records().snapshot();
    ASSERT_EQ(log.connections.size(), 1u);
    EXPECT_EQ(log.connections[0].target, "/fxLive/fxLB?gameType=singleline1");
    EXPECT_EQ(log.connections[0].sid, "tok-77");
    EXPECT_TRUE(log.connections[0].loggedIn);
    // startGame has no reply checked here, so its arrival is proved by the recorded frames, along
    // with the fact that it came as binary.
    const bool sawStartGame = std::any_of(log.frames.begin(), log.frames.end(), [](auto& f) {
        return f.kind == FrameKind::binary && f.text.find("startGame") != std::string::npos;
    });
    EXPECT_TRUE(sawStartGame);
}

// Waits for a table to open betting with at least minCd seconds left; returns its rs.
std::string waitForBetting(WireClient& client, int minCd, const std::string& key = "2-1") {
    // Messages are scanned from the newest back, and the first that names the table decides. Older
    // betting states are never used, since their countdown has run on. With fastOptions() a minCd
    // of 6 leaves about 6 * 50 ms = 300 ms to place a bet. The result is empty on timeout, and the
    // client must be logged in for updates to come.
    std::string rs;
    client.waitFor([&](const WireClient& c) {
        for (auto it = c.messages_.rbegin(); it != c.messages_.rend(); ++it) {
            const auto o = parseObject(*it);
            if (str(o, "action") != "onUpdateGameInfo" || !o.at("sl").as_object().contains(key)) {
                continue;
            }
            const auto& state = o.at("sl").at(key).as_object();
            // The countdown is converted only once the state is known to be betting, as stoi
            // throws on text without a number.
            if (str(state, "st") == "betting" && std::stoi(str(state, "cd")) >= minCd) {
                rs = str(state, "rs");
                return true;
            }
            return false;  // only the latest state of the table counts
        }
        return false;
    });
    return rs;
}

// With 150 on the account the first stake of 100 leaves 50, and the identical second bet exceeds
// that. It is refused without changing the credit.
TEST_F(CasinoSimTest, BetIsAnsweredSettledAndRefusedBeyondTheBalance) {
    CasinoSimOptions options = fastOptions();
    options.balance = 150;
    CasinoSim sim(pki(), options);
    sim.start();
    WireClient client(pki(), sim.port());
    logIn(client, "S1");

    const std::string rs = waitForBetting(client, 6);
    ASSERT_FALSE(rs.empty());
    // rs arrives as text but is put in without quotes, so the bet carries roundSerial as a number.
    const std::string bet =
        R"({"b2":100,"pokerID":"","roundSerial":)" + rs +
        R"(,"ts":1700000000000,"bs":1,"gameType":2,"gameCode":1,"sid":"S1","action":"bet"})";
    auto before = client.messages().size();
    client.send(bet);
    const auto taken = client.waitForAction("onBet", before);
    EXPECT_EQ(str(taken, "runEor"), "");
    EXPECT_EQ(str(taken, "credit"), "50");
    EXPECT_EQ(taken.at("gameType"), 2);
    EXPECT_EQ(taken.at("gameCode"), 1);

    // The index is taken again; with the old one the wait would return the first bet's reply.
    before = client.messages().size();
    client.send(bet);
    const auto refused = client.waitForAction("onBet", before);
    EXPECT_EQ(str(refused, "runEor"), "NOT_ENOUGH_BALANCE");
    EXPECT_EQ(str(refused, "credit"), "50");

    // Settlement comes when the round ends, well after the reply, so the test waits for the record
    // rather than for a message.
    ASSERT_TRUE(sim.records().waitFor(
        [](const CasinoLog& log) { return !log.bets.empty() && log.bets[0].settled; }, kDeadline));
    const CasinoLog log = sim.records().snapshot();
    ASSERT_EQ(log.bets.size(), 2u);
    const BetRecord& first = log.bets[0];
    EXPECT_EQ(first.side, "b2");
    EXPECT_EQ(first.roundSerial, rs);
    const auto round = std::find_if(log.rounds.begin(), log.rounds.end(),
                                    [&](auto& r) { return r.rs == rs && r.tableKey == "2-1"; });
    ASSERT_NE(round, log.rounds.end());
    // Cents returned for the stake of 100 on b2, the player side: a win gives back the stake and
    // the same again, a tie only the stake, a banker win nothing. After a player win the balance
    // is 5000 + 20000 = 25000 cents.
    const std::map<char, std::int64_t> playerReturns{{'P', 20000}, {'T', 10000}, {'B', 0}};
    EXPECT_EQ(first.returnedCents, playerReturns.at(round->result));
    EXPECT_EQ(sim.balanceCents(), 5000 + playerReturns.at(round->result));
    // Refused bets are recorded as well, with their reason, but are never marked settled.
    EXPECT_EQ(log.bets[1].runEor, "NOT_ENOUGH_BALANCE");
    EXPECT_FALSE(log.bets[1].settled);
}

// The tables live apart in memory: a bet is matched to its table by the table, not by where the
// table happens to be allocated.
TEST_F(CasinoSimTest, BetsOnLaterTablesAreSettledToo) {
    CasinoSim sim(pki(), fastOptions());
    sim.start();
    WireClient client(pki(), sim.port());
    logIn(client, "S1");
    // Table 4 comes before table 2, so neither is the first table and the bets do not follow table
    // order.
    for (const int code : {4, 2}) {
        const std::string rs = waitForBetting(client, 6, "2-" + std::to_string(code));
        ASSERT_FALSE(rs.empty());
        const auto before = client.messages().size();
        client.send(R"({"b1":10,"pokerID":"","roundSerial":)" + rs +
                    R"(,"ts":1700000000000,"bs":1,"gameType":2,"gameCode":)" +
                    std::to_string(code) + R"(,"sid":"S1","action":"bet"})");
        EXPECT_EQ(str(client.waitForAction("onBet", before), "runEor"), "");
    }
    ASSERT_TRUE(sim.records().waitFor(
        [](const CasinoLog& log) {
            return log.bets.size() == 2 && log.bets[0].settled && log.bets[1].settled;
        },
        kDeadline));
}

TEST_F(CasinoSimTest, PingsAreSentAndEchoesRecorded) {
    CasinoSimOptions options = fastOptions();
    options.wsPingInterval = 100ms;
    options.jsonPingInterval = 100ms;
    CasinoSim sim(pki(), options);
    sim.start();
    WireClient client(pki(), sim.port());

    std::string jsonPing;
    // The two pings have separate timers and may arrive in either order, so one predicate waits
    // for both. It also keeps the text of the JSON ping for the echo.
    ASSERT_TRUE(client.waitFor([&](const WireClient& c) {
        const bool wsPing = std::any_of(c.frames_.begin(), c.frames_.end(),
                                        [](auto& f) { return f.opcode == 0x9; });
        for (const auto& m : c.messages_) {
            if (parseObject(m).contains("ping")) {
                jsonPing = m;
            }
        }
        return wsPing && !jsonPing.empty();
    }));
    // Integer division leaves 1 for values from 1000000000000 through 1999999999999; 1700000000000
    // / 1000000000000, for example, is 1.
    EXPECT_EQ(parseObject(jsonPing).at("ping").as_int64() / 1000000000000, 1) << jsonPing;
    client.send(jsonPing);  // the client echoes the message unchanged

    ASSERT_TRUE(sim.records().waitFor(
        [&](const CasinoLog& log) {
            // The client never composes this text: parse() answers a PING with the PING's own
            // payload, so the pong shows what the simulator sent.
            const bool pong = std::any_of(log.frames.begin(), log.frames.end(), [](auto& f) {
                return f.kind == FrameKind::pong && f.text == "velmora";
            });
            return pong && !log.pingEchoes.empty();
        },
        kDeadline));
    const CasinoLog log = sim.records().snapshot();
    // The echo is compared as text, not as parsed JSON, so a change in spacing or field order
    // would fail. It must also be one of the pings listed as sent.
    EXPECT_EQ(log.pingEchoes.front(), jsonPing);
    EXPECT_NE(std::find(log.jsonPingsSent.begin(), log.jsonPingsSent.end(), jsonPing),
              log.jsonPingsSent.end());
    EXPECT_GE(log.wsPingsSent, 1u);
}

// The client does not log in, so no game updates mix with the frames under test. That lets the
// test address the six frames by their position.
TEST_F(CasinoSimTest, FragmentedPiecedAndMalformedFrames) {
    CasinoSim sim(pki(), fastOptions());
    sim.start();
    WireClient client(pki(), sim.port());
    client.waitForAction("ready");

    const std::string message =
        R"({"action":"onUpdateGameInfo","sl":{"2-1":{"st":"betting","rn":"1-1","rs":"9","cd":"12","pk":",,,,,"}}})";
    // The connection has already received "ready", so positions are counted from here. Expected
    // are three fragments, one whole message, one malformed text and one PING, six frames in all.
    const auto framesBefore = client.frames().size();
    sim.sendFragmented(message, 3);
    sim.sendInPieces(message, 3);
    sim.sendMalformed();
    sim.sendWsPing("hello");
    ASSERT_TRUE(
        client.waitFor([&](const WireClient& c) { return c.frames_.size() >= framesBefore + 6; }));

    const auto frames = client.frames();
    // One message in three frames: text without FIN, a continuation without FIN, a final one.
    const auto* f = &frames[framesBefore];
    EXPECT_EQ(f[0].opcode, 0x1);
    EXPECT_FALSE(f[0].fin);
    EXPECT_EQ(f[1].opcode, 0x0);
    EXPECT_FALSE(f[1].fin);
    EXPECT_EQ(f[2].opcode, 0x0);
    EXPECT_TRUE(f[2].fin);
    EXPECT_EQ(f[0].payload + f[1].payload + f[2].payload, message);
    // One whole frame that took several reads to arrive.
    EXPECT_EQ(f[3].opcode, 0x1);
    EXPECT_TRUE(f[3].fin);
    EXPECT_EQ(f[3].payload, message);
    // TCP keeps no boundaries between writes, so pieces may arrive together. The test asks for at
    // least two reads, not exactly three.
    EXPECT_GE(f[3].reads, 2);
    // Then a text that is not JSON, and a PING.
    EXPECT_EQ(f[4].opcode, 0x1);
    boost::system::error_code ec;
    json::parse(f[4].payload, ec);
    EXPECT_TRUE(ec) << f[4].payload;
    EXPECT_EQ(f[5].opcode, 0x9);
    EXPECT_EQ(f[5].payload, "hello");
}

// Makes three connections one after another, and their order fixes the record indexes: 0 is
// refused, 1 stalls during the upgrade and 2 logs in normally.
TEST_F(CasinoSimTest, RefusedStalledAndDroppedConnections) {
    CasinoSim sim(pki(), fastOptions());
    sim.start();

    sim.refuseConnections(true);
    {
        WireClient refused(pki(), sim.port());
        // A refused client ends with closed_ set through the error path, never having seen a 101
        // answer.
        ASSERT_TRUE(refused.waitFor([](const WireClient& c) { return c.closed_; }));
        EXPECT_FALSE(refused.upgraded_);
    }
    sim.refuseConnections(false);

    sim.stallUpgrades(true);
    WireClient stalled(pki(), sim.port());
    // Waiting for TLS first shows that the silence which follows belongs to the upgrade and not to
    // a slow handshake.
    ASSERT_TRUE(stalled.waitFor([](const WireClient& c) { return c.tlsDone_; }));
    // The request was read, but no answer comes while the connection stays open.
    EXPECT_FALSE(
        stalled.waitFor([](const WireClient& c) { return c.upgraded_ || c.closed_; }, 300ms));
    // Ending the stall affects later connections only: the stalled client gets no late answer, and
    // its record is still expected to be without an upgrade below.
    sim.stallUpgrades(false);

    WireClient live(pki(), sim.port());
    logIn(live, "S2");
    ASSERT_TRUE(sim.records().waitFor(
        [](const CasinoLog& log) { return log.connections.size() == 3; }, kDeadline));
    {
        const CasinoLog log = sim.records().snapshot();
        EXPECT_TRUE(log.connections[0].refused);
        EXPECT_TRUE(log.connections[0].closed);
        EXPECT_TRUE(log.connections[1].stalled);
        EXPECT_FALSE(log.connections[1].upgraded);
        EXPECT_TRUE(log.connections[2].upgraded);
        // The refused connection is closed; the stalled and the live one are both still counted.
        EXPECT_EQ(sim.openConnections(), 2u);
    }

    sim.dropConnections();
    EXPECT_TRUE(live.waitFor([](const WireClient& c) { return c.closed_; }));
    EXPECT_TRUE(stalled.waitFor([](const WireClient& c) { return c.closed_; }));
    // A client can notice the drop before the simulator has recorded it, so the open count is read
    // only after every record says closed.
    ASSERT_TRUE(sim.records().waitFor(
        [](const CasinoLog& log) {
            return std::all_of(log.connections.begin(), log.connections.end(),
                               [](auto& c) { return c.closed; });
        },
        kDeadline));
    EXPECT_EQ(sim.openConnections(), 0u);
    sim.stop();
}

TEST(CasinoTables, DefaultTablesAndBadKeys) {
    CasinoRecords records;
    const CasinoTables tables(CasinoSimOptions{}, records);
    // Names and keys count from 1 while the vector counts from 0, so the last of the 30 tables is
    // at index 29 with code 30.
    ASSERT_EQ(tables.tables().size(), 30u);
    EXPECT_EQ(tables.tables()[0].name, "百家乐1");
    EXPECT_EQ(tables.tables()[0].key, "2-1");
    EXPECT_EQ(tables.tables()[29].name, "百家乐30");
    EXPECT_EQ(tables.tables()[29].key, "2-30");
    EXPECT_EQ(tables.tables()[29].gameType, 2);
    EXPECT_EQ(tables.tables()[29].gameCode, 30);

    // A key is two numbers joined by a single dash. These have a part missing, a part that is no
    // number, or a part too many, and the constructor throws for each instead of dropping the
    // table.
    for (const char* bad : {"2", "x-1", "2-", "2-1-3", ""}) {
        CasinoSimOptions options;
        options.tableCount = 1;
        options.tableKeys = {bad};
        EXPECT_THROW(CasinoTables(options, records), std::invalid_argument) << bad;
    }
}

// The state of table key in one tick's update, if the update names it.
std::optional<json::object> tableState(const CasinoTables::TickOutput& out,
                                       const std::string& key) {
    // An update text that is no JSON object becomes an empty object and so ends as nullopt, like
    // an update that leaves the table out.
    const auto message = parseObject(out.gameInfo);
    const auto* sl = message.if_contains("sl");
    if (sl == nullptr || !sl->as_object().contains(key)) {
        return std::nullopt;
    }
    return sl->at(key).as_object();
}

std::vector<std::string> pkEntries(const std::string& pk) {
    // Starting with one entry makes the count one more than the commas: ",,,,," gives six empty
    // entries, one per card position. Empty positions are kept, so an index always means the same
    // card.
    std::vector<std::string> entries(1);
    for (char ch : pk) {
        if (ch == ',') {
            entries.emplace_back();
        } else {
            entries.back() += ch;
        }
    }
    return entries;
}

// Replays 300 ticks and checks the first table's updates round by round, first the sequence of
// states, then the cards, then the recorded outcome. With staggering off and no sockets the
// sequence does not depend on timing.
TEST(CasinoTables, RoundsRunThroughTheirStatesAndNewShoesStartAtOne) {
    CasinoSimOptions options;
    options.tableCount = 2;
    options.bettingSeconds = 4;
    options.waitingSeconds = 2;
    options.cardsBeforeCut = 12;  // about three rounds per shoe
    options.staggerTables = false;
    CasinoRecords records;
    CasinoTables tables(options, records);

    std::vector<std::vector<json::object>> rounds;  // table 2-1's states, grouped by "rn"
    for (int i = 0; i < 300; ++i) {
        if (auto state = tableState(tables.tick(), "2-1")) {
            // A change of "rn" opens a new group. The empty check has to come first, since back()
            // on an empty vector is undefined.
            if (rounds.empty() || str(rounds.back().back(), "rn") != str(*state, "rn")) {
                rounds.emplace_back();
            }
            rounds.back().push_back(std::move(*state));
        }
    }
    rounds.pop_back();  // the last one may be unfinished
    ASSERT_GT(rounds.size(), 15u);

    const CasinoLog log = records.snapshot();
    std::vector<RoundOutcome> outcomes;
    // The records hold the rounds of both tables. After filtering, outcomes[r] and rounds[r] are
    // the same round, as both lists start with the table's first.
    std::copy_if(log.rounds.begin(), log.rounds.end(), std::back_inserter(outcomes),
                 [](auto& r) { return r.tableKey == "2-1"; });
    ASSERT_GE(outcomes.size(), rounds.size());

    for (std::size_t r = 0; r < rounds.size(); ++r) {
        const auto& states = rounds[r];
        SCOPED_TRACE("round " + str(states.front(), "rn"));
        // The shortest round has one initing, four betting, one dealing update without cards, four
        // with a card each and one waiting update: 11 in all. The assertion also guards the fixed
        // indexes used below.
        ASSERT_GE(states.size(), 1u + 4u + 1u + 4u + 1u);
        EXPECT_EQ(str(states[0], "st"), "initing");
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(str(states[1 + k], "st"), "betting");
            // The countdown starts at bettingSeconds and ends at 1, so the four updates read 4, 3,
            // 2, 1.
            EXPECT_EQ(str(states[1 + k], "cd"), std::to_string(4 - k));
            EXPECT_EQ(str(states[1 + k], "pk"), ",,,,,");
        }
        EXPECT_EQ(str(states[5], "st"), "dealing");
        EXPECT_EQ(str(states[5], "pk"), ",,,,,");
        // Card by card: each update shows one card more and keeps the ones shown.
        std::vector<std::string> shown = pkEntries(",,,,,");
        std::size_t i = 6;
        for (; i < states.size() && str(states[i], "st") == "dealing"; ++i) {
            const auto entries = pkEntries(str(states[i], "pk"));
            ASSERT_EQ(entries.size(), 6u);
            int added = 0;
            // A position that was filled must keep its card, and one that was empty may gain one.
            // Exactly one gain is allowed per update.
            for (std::size_t e = 0; e < 6; ++e) {
                if (!shown[e].empty()) {
                    EXPECT_EQ(entries[e], shown[e]);
                } else if (!entries[e].empty()) {
                    ++added;
                }
            }
            EXPECT_EQ(added, 1);
            shown = entries;
        }
        // Updates from index 6 on show one more card each, so their number is the number of cards.
        // If dealing ends at index 11, five cards were dealt; baccarat uses four to six.
        const std::size_t cards = i - 6;
        EXPECT_GE(cards, 4u);
        EXPECT_LE(cards, 6u);
        ASSERT_EQ(i + 1, states.size()) << "one waiting update ends the round";
        EXPECT_EQ(str(states[i], "st"), "waiting");
        EXPECT_EQ(pkEntries(str(states[i], "pk")), shown);

        // The recorded outcome is the one shown, and the points follow from the cards.
        const RoundOutcome& outcome = outcomes[r];
        EXPECT_EQ(outcome.rn, str(states[i], "rn"));
        EXPECT_EQ(outcome.rs, str(states[i], "rs"));
        EXPECT_EQ(outcome.pk, str(states[i], "pk"));
        // Even positions belong to the player and odd ones to the banker. The number after the dot
        // is the rank; ranks of 10 and above count 0 and only the last digit of the sum remains,
        // so 7 and 8 give 15 % 10 = 5.
        int points[2] = {0, 0};
        for (std::size_t e = 0; e < 6; ++e) {
            if (!shown[e].empty()) {
                const int rank = std::stoi(shown[e].substr(shown[e].find('.') + 1));
                points[e % 2] = (points[e % 2] + (rank < 10 ? rank : 0)) % 10;
            }
        }
        EXPECT_EQ(outcome.playerPoints, points[0]);
        EXPECT_EQ(outcome.bankerPoints, points[1]);
        EXPECT_EQ(outcome.result, points[0] > points[1] ? 'P' : points[0] < points[1] ? 'B' : 'T');
    }

    // "rn" is shoe-round; the first round of every shoe ends in "-1"; "rs" keeps growing.
    int shoes = 0;
    // Uses every recorded outcome, including one whose updates were dropped above as possibly
    // unfinished.
    for (std::size_t r = 0; r < outcomes.size(); ++r) {
        const auto& o = outcomes[r];
        EXPECT_EQ(o.rn, std::to_string(o.shoe) + "-" + std::to_string(o.roundInShoe));
        if (r > 0) {
            const auto& prev = outcomes[r - 1];
            // Compared as numbers, because as text "10" would sort before "9".
            EXPECT_GT(std::stoll(o.rs), std::stoll(prev.rs));
            // A first round must belong to the next shoe and any other to the same one: "3-1" has
            // to follow a round of shoe 2, and "3-2" has to follow "3-1".
            EXPECT_EQ(o.shoe, o.roundInShoe == 1 ? prev.shoe + 1 : prev.shoe) << o.rn;
            EXPECT_EQ(o.roundInShoe, o.roundInShoe == 1 ? 1 : prev.roundInShoe + 1) << o.rn;
        }
        shoes += o.roundInShoe == 1 ? 1 : 0;
    }
    EXPECT_GE(shoes, 4);
}

// Two engines with seed 77 must produce identical update text at every tick, while one with seed
// 78 must differ at least once.
TEST(CasinoTables, SameSeedDealsTheSameGame) {
    CasinoSimOptions options;
    options.tableCount = 3;
    options.seed = 77;
    CasinoRecords recordsA, recordsB, recordsC;
    CasinoTables a(options, recordsA);
    CasinoTables b(options, recordsB);
    options.seed = 78;
    CasinoTables c(options, recordsC);
    bool differs = false;
    for (int i = 0; i < 200; ++i) {
        const auto outA = a.tick();
        ASSERT_EQ(outA.gameInfo, b.tick().gameInfo) << "tick " << i;
        // Once a difference is found the right side is no longer evaluated, so c stops ticking;
        // its output is not needed after that.
        differs = differs || outA.gameInfo != c.tick().gameInfo;
    }
    EXPECT_TRUE(differs);
    // Shows that the equal ticks took in at least one recorded round and not just the opening of
    // the first.
    EXPECT_FALSE(recordsA.snapshot().rounds.empty());
}

// A valid bet of 20 on b2 at table 2-1, which tests alter to get the case they need. The serial
// goes in without quotes, so rs must hold digits only or the text fails to parse and the result is
// empty.
json::object betMessage(const std::string& rs, const std::string& sid = "S") {
    return parseObject(R"({"b2":20,"pokerID":"","roundSerial":)" + rs +
                       R"(,"ts":1700000000000,"bs":1,"gameType":2,"gameCode":1,"sid":")" + sid +
                       R"(","action":"bet"})");
}

TEST(CasinoTables, SettlementPaysPlayerEvenBankerNinetyFivePercentTieEightToOne) {
    CasinoSimOptions options;
    options.tableCount = 1;
    options.bettingSeconds = 3;
    options.waitingSeconds = 1;
    options.staggerTables = false;
    options.balance = 100000;
    CasinoRecords records;
    CasinoTables tables(options, records);

    // Returned at settlement, stake included, in cents, for stakes b1 150, b2 200, b3 10.
    const std::map<char, std::map<std::string, std::int64_t>> returns{
        {'B', {{"b1", 29250}, {"b2", 0}, {"b3", 0}}},
        {'P', {{"b1", 0}, {"b2", 40000}, {"b3", 0}}},
        {'T', {{"b1", 15000}, {"b2", 20000}, {"b3", 9000}}},  // banker and player pushed
    };
    std::string lastBetRs;
    for (int i = 0;
         i < 1000 && records.read([](const CasinoLog& l) { return l.rounds.size(); }) < 80; ++i) {
        const auto state = tableState(tables.tick(), "2-1");
        // Betting lasts several ticks, so the serial of the last round bet on keeps the stakes to
        // one set per round.
        if (state && str(*state, "st") == "betting" && str(*state, "rs") != lastBetRs) {
            lastBetRs = str(*state, "rs");
            for (auto [side, amount] : {std::pair{"b1", 150}, {"b2", 200}, {"b3", 10}}) {
                auto bet = betMessage(lastBetRs);
                // The template already has a b2 stake. It is removed first so that each message
                // names a single side.
                bet.erase("b2");
                bet[side] = amount;
                const auto reply = parseObject(tables.placeBet(bet, 1, "S"));
                ASSERT_EQ(str(reply, "runEor"), "") << side;
            }
        }
    }
    const CasinoLog log = records.snapshot();
    std::set<char> seen;
    std::int64_t expectedBalance = 10000000;
    for (const auto& bet : log.bets) {
        // A stake leaves the balance when the bet is taken, so it is subtracted even if the round
        // is still running; only the return waits for settlement.
        expectedBalance -= bet.stakeCents;
        if (!bet.settled) {
            continue;  // the round still running
        }
        const auto round = std::find_if(log.rounds.begin(), log.rounds.end(),
                                        [&](auto& r) { return r.rs == bet.roundSerial; });
        ASSERT_NE(round, log.rounds.end());
        EXPECT_EQ(bet.result, round->result);
        EXPECT_EQ(bet.returnedCents, returns.at(round->result).at(bet.side))
            << bet.side << " on " << round->result;
        expectedBalance += bet.returnedCents;
        seen.insert(round->result);
    }
    // Without all three results some rows of the returns table would go unchecked while the loop
    // still passed.
    EXPECT_EQ(seen, (std::set<char>{'B', 'P', 'T'})) << "the seed must deal every result";
    EXPECT_EQ(tables.balanceCents(), expectedBalance);
    EXPECT_EQ(log.balanceCents, expectedBalance);
}

TEST(CasinoTables, BetsRefusedWithTheirReason) {
    CasinoSimOptions options;
    options.tableCount = 2;
    options.bettingSeconds = 5;
    options.staggerTables = false;
    options.balance = 50;
    CasinoRecords records;
    CasinoTables tables(options, records);

    // No tick has run yet, so there is no open round for any serial to match.
    EXPECT_EQ(str(parseObject(tables.placeBet(betMessage("100001"), 1, "S")), "runEor"),
              "BET_FAILED")
        << "no round open yet";
    std::string rs;
    // Time stands still between ticks, so once this loop has found the betting state all the cases
    // below fall into the same open round.
    while (rs.empty()) {
        const auto state = tableState(tables.tick(), "2-1");
        if (state && str(*state, "st") == "betting") {
            rs = str(*state, "rs");
        }
    }

    struct Case {
        // change edits a valid bet, sessionSid is the sid the session is known by, and runEor the
        // expected reason. The order counts: the accepted bet for the whole balance comes last
        // because the refusals before it expect a credit of 50.
        const char* what;
        std::function<void(json::object&)> change;
        const char* sessionSid;
        const char* runEor;
    };
    const Case cases[] = {
        {"stake above the balance", [](auto& b) { b["b2"] = 100; }, "S", "NOT_ENOUGH_BALANCE"},
        {"serial of another round", [&](auto& b) { b["roundSerial"] = std::stoll(rs) + 1; }, "S",
         "BET_FAILED"},
        {"unknown table", [](auto& b) { b["gameCode"] = 99; }, "S", "BET_FAILED"},
        {"zero stake", [](auto& b) { b["b2"] = 0; }, "S", "BET_FAILED"},
        {"stake as text", [](auto& b) { b["b2"] = "20"; }, "S", "BET_FAILED"},
        {"no stake", [](auto& b) { b.erase("b2"); }, "S", "BET_FAILED"},
        {"sid of another session", [](auto& b) { b["sid"] = "other"; }, "S", "INVALID_SID"},
        {"no hall login", [](auto&) {}, "", "INVALID_SID"},
        {"the whole balance", [](auto& b) { b["b2"] = 50; }, "S", ""},
    };
    for (const auto& c : cases) {
        auto bet = betMessage(rs);
        c.change(bet);
        const auto reply = parseObject(tables.placeBet(bet, 1, c.sessionSid));
        EXPECT_EQ(str(reply, "runEor"), c.runEor) << c.what;
        // A reason that is not empty means a refusal, which leaves the credit at 50; the accepted
        // bet takes it to 50 - 50 = 0.
        EXPECT_EQ(str(reply, "credit"), *c.runEor ? "50" : "0") << c.what;
    }
    EXPECT_EQ(tables.balanceCents(), 0);

    // Once the cards come out, betting is over.
    while (true) {
        const auto state = tableState(tables.tick(), "2-1");
        if (state && str(*state, "st") == "dealing") {
            break;
        }
    }
    auto late = betMessage(rs);
    // The balance is 0 by now, so this stake exceeds it as well, yet the reply expected is
    // BET_FAILED and not NOT_ENOUGH_BALANCE.
    late["b2"] = 0.5;
    EXPECT_EQ(str(parseObject(tables.placeBet(late, 1, "S")), "runEor"), "BET_FAILED");
}

// The "b1"/"b2"/"b3" texts of a table in a tick's pool message: chips and number of bets.
std::map<std::string, std::pair<double, int>> poolOf(const std::string& poolInfo,
                                                     const std::string& key) {
    // Each side's text is split at the slash, so "777/1" becomes 777 chips in 1 bet. The table
    // must be present under "data", since at() throws otherwise.
    std::map<std::string, std::pair<double, int>> sides;
    const auto message = parseObject(poolInfo);
    const auto& table = message.at("data").at(key).as_object();
    for (const auto& [side, value] : table) {
        const std::string text(value.as_string());
        const auto slash = text.find('/');
        // A fatal assertion cannot be used here, because gtest allows those only in functions that
        // return void.
        EXPECT_NE(slash, std::string::npos) << text;
        sides[std::string(side)] = {std::stod(text.substr(0, slash)),
                                    std::stoi(text.substr(slash + 1))};
    }
    return sides;
}

TEST(CasinoTables, PoolInfoListsEveryTableWithOurStakesAndEmptiesOnANewRound) {
    CasinoSimOptions options;
    options.tableCount = 3;
    options.bettingSeconds = 5;
    options.staggerTables = false;
    CasinoRecords records;
    CasinoTables tables(options, records);

    CasinoTables::TickOutput out = tables.tick();  // every table opens a round
    // The round has just opened, so all three sides must be listed for every table, each with
    // nothing staked.
    for (const char* key : {"2-1", "2-2", "2-3"}) {
        const auto pool = poolOf(out.poolInfo, key);
        ASSERT_EQ(pool.size(), 3u) << key;
        for (const auto& [side, chips] : pool) {
            EXPECT_EQ(chips, std::make_pair(0.0, 0)) << key << " " << side;
        }
    }
    out = tables.tick();
    const std::string rs = str(*tableState(out, "2-1"), "rs");
    // Taken before our bet so that the next pool can be compared with it; other stakes may already
    // be in.
    const auto before = poolOf(out.poolInfo, "2-1");
    auto bet = betMessage(rs);
    bet["b2"] = 777;
    ASSERT_EQ(str(parseObject(tables.placeBet(bet, 1, "S")), "runEor"), "");
    const auto after = poolOf(tables.tick().poolInfo, "2-1");
    // Other stakes may arrive in the same tick, so the pool must grow by at least our 777 chips
    // and one bet, not by exactly that much.
    EXPECT_GE(after.at("b2").first, before.at("b2").first + 777);
    EXPECT_GE(after.at("b2").second, before.at("b2").second + 1);
    EXPECT_GE(after.at("b1").first, before.at("b1").first);

    // Other players keep staking during the countdown; a new round starts from nothing.
    std::string poolAtNextRound;
    // The current round's initing update came with the first tick, so the next one seen marks a
    // new round. The limit of 40 ticks turns a round that never ends into a failed assertion.
    for (int i = 0; i < 40 && poolAtNextRound.empty(); ++i) {
        out = tables.tick();
        const auto state = tableState(out, "2-1");
        if (state && str(*state, "st") == "initing") {
            poolAtNextRound = out.poolInfo;
        }
    }
    ASSERT_FALSE(poolAtNextRound.empty());
    EXPECT_EQ(poolOf(poolAtNextRound, "2-1").at("b2"), std::make_pair(0.0, 0));
}

TEST(CasinoRecords, CreditTextOfCents) {
    // Trailing zeros and a bare decimal point are dropped, but a leading zero is kept: 114250
    // cents is 1142.5, 100000 is 1000 and 5 is 0.05. The sign applies to the whole amount, so
    // -10050 gives -100.5.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},           {5, "0.05"},         {50, "0.5"},        {100000, "1000"},
        {114250, "1142.5"}, {114255, "1142.55"}, {-10050, "-100.5"},
    };
    for (const auto& [cents, text] : cases) {
        EXPECT_EQ(centsText(cents), text) << cents;
    }
}

}  // namespace
}  // namespace velmora::sim
