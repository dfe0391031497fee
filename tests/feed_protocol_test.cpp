/*
 * Feeds messages to a FeedProtocol and checks what comes out: frames sent, handlers called and
 * session fields changed. A test sets up the session's tables, builds the protocol on a
 * FrameRecorder's sender and then passes text to dispatchFeedMessage. Replies are checked as soon
 * as that call returns, while the table subscription runs on afterwards, so tests of it wait on
 * the recorder and stop the protocol before comparing. User information counts only after a login
 * on the same connection, which is why sendLogin comes first where it matters. The second fixture
 * adds the routing of game updates to tables, including dispatch from two threads.
 */
#include "feed/feed_protocol.h"
#include "feed/feed_templates.h"
#include "feed/feed_timestamp.h"
#include "model/session_state.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Upper limit for a wait on frames. A wait ends as soon as the frames are there, so the full time
// passes only when a test is about to fail.
constexpr auto kDeadline = 10s;
// The checks compare this id with the one each frame was sent on, so an answer on the wrong
// connection fails even if its text is right.
constexpr std::uint32_t kConnection = 7;
const std::string kSid = "sid-7f3a9c";

// Equality covers the text and the connection, so comparing two vectors of frames checks content,
// order, count and destination at once.
struct Frame {
    std::string text;
    std::uint32_t connectionId = 0;
    friend bool operator==(const Frame&, const Frame&) = default;
};

// GoogleTest finds this through the namespace of Frame and uses it in failure messages, so it has
// to stay in the same namespace as the type.
void PrintTo(const Frame& frame, std::ostream* out) {
    *out << "{" << frame.connectionId << ": " << frame.text << "}";
}

// Records what the protocol sends, from any thread.
class FrameRecorder {
public:
    // The returned function keeps a pointer to this recorder, so the recorder must outlive the
    // protocol that holds it. The tests ensure this by declaring the recorder first, as a fixture
    // member or an earlier local.
    FeedSender sender() {
        return [this](std::string_view text, std::uint32_t connectionId) {
            std::lock_guard lock(mutex_);
            // A view owns no bytes, so the text is copied into the frame before the call returns.
            frames_.push_back({std::string(text), connectionId});
            changed_.notify_all();
        };
    }

    // Returns a copy made under the lock, so a check works on a fixed list even if another thread
    // sends meanwhile.
    std::vector<Frame> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        frames_.clear();
    }

    // True once at least `count` frames have been sent.
    bool waitFor(std::size_t count) const {
        std::unique_lock lock(mutex_);
        // Returns at once if the count is already reached, and false if the deadline passes with
        // too few frames. Being "at least", it does not rule out extra frames; the tests find
        // those by comparing the list or its size afterwards.
        return changed_.wait_for(lock, kDeadline, [&] { return frames_.size() >= count; });
    }

private:
    // Mutable, like the condition variable, so that the const readers frames() and waitFor() can
    // lock and wait.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Frame> frames_;
};

// The hall login's handshake up to the login sent on that connection, whose frame is forgotten:
// the user information is taken only as the answer to it.
void sendLogin(FeedProtocol& protocol, FrameRecorder& recorder, std::uint32_t connectionId) {
    protocol.dispatchFeedMessage(connectionId, 2, R"({"action":"onHallLogin"})");
    // The login goes out inside the dispatch call, so it is already recorded here and no wait is
    // needed. This drops everything recorded earlier as well, not just the login.
    recorder.clear();
}

// A session whose configured tables have the given feed keys (table n has keys[n - 1]).
void configureTables(SessionState& session, const std::vector<std::string>& keys) {
    // Both lists are emptied and refilled together so that a table has the same index in each. No
    // lock is taken, so call this before the test's protocol exists.
    session.tableRuntime.slots.clear();
    session.tableBetStates.clear();
    for (const auto& key : keys) {
        auto slot = std::make_unique<TableSlot>();
        slot->tableKey = key;
        session.tableRuntime.slots.push_back(std::move(slot));
        session.tableBetStates.push_back(std::make_unique<TableBetState>());
    }
}

// Replaces each occurrence of the placeholder. The search resumes behind the inserted value, so a
// value that contains the placeholder is not expanded again. With "Subscr" and "1-101", "a Subscr
// b" becomes "a 1-101 b". The placeholder must not be empty: an empty one is found at every
// position and the loop would not end.
std::string fill(std::string_view text, std::string_view placeholder, std::string_view value) {
    std::string result(text);
    for (auto at = result.find(placeholder); at != std::string::npos;
         at = result.find(placeholder, at + value.size())) {
        result.replace(at, placeholder.size(), value);
    }
    return result;
}

// GoogleTest builds a new object for each test, so session, recorder and handler lists start fresh
// and nothing carries over between tests.
class FeedProtocolTest : public ::testing::Test {
protected:
    FeedProtocolTest() {
        session.tableRuntime.sid.set(kSid);
        // The third table has an empty key on purpose: the subscription test expects its frames to
        // be sent for that table too.
        configureTables(session, {"1-101", "2-5", "", "3-77"});
    }

    // The handlers capture the fixture, which outlives the protocols local to a test body.
    // Handlers not assigned here keep their default value.
    FeedHandlers countingHandlers() {
        FeedHandlers handlers;
        handlers.onBet = [this](std::string_view text) { record(bets, text); };
        handlers.onPoolInfo = [this](std::string_view text) { record(poolInfos, text); };
        return handlers;
    }

    void record(std::vector<std::string>& into, std::string_view text) {
        std::lock_guard lock(handlerMutex);
        into.emplace_back(text);
    }

    SessionState session;
    FrameRecorder recorder;
    std::mutex handlerMutex;
    std::vector<std::string> bets;
    std::vector<std::string> poolInfos;
};

TEST_F(FeedProtocolTest, ActionsAnsweredWithOneFixedFrame) {
    struct Case {
        std::string message;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {R"({"action":"ready"})",
         R"({"lang":"cn","vType":"wss","site":1,"sid":")" + kSid + R"(","action":"hallLogin"})"},
        {R"({"action":"onPromotions","list":[]})", R"({"action":"promotions"})"},
    };
    // A new recorder and protocol for each case, so a frame left over from one message cannot
    // satisfy the next. The whole list is compared, so a second frame would fail too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        FrameRecorder frames;
        FeedProtocol protocol(session, frames.sender());
        protocol.dispatchFeedMessage(kConnection, 2, c.message);
        EXPECT_EQ(frames.frames(), (std::vector<Frame>{{c.expected, kConnection}}));
    }
}

TEST_F(FeedProtocolTest, HallLoginAnsweredWithLoginCarryingSidAndMillisecondTime) {
    FeedProtocol protocol(session, recorder.sender());
    // Taken on both sides of the dispatch: the time inside the login must lie between the two
    // values.
    const std::string before = feedTimestamp();
    // Arrives as a WebSocket text frame (opcode 1), while the other tests send their data as
    // binary frames (opcode 2); both have to be handled.
    protocol.dispatchFeedMessage(kConnection, 1, R"({"action":"onHallLogin","code":0})");
    const std::string after = feedTimestamp();

    const auto frames = recorder.frames();
    ASSERT_EQ(frames.size(), 1u);
    const std::string& text = frames[0].text;
    EXPECT_EQ(frames[0].connectionId, kConnection);
    // Neither placeholder of the login template may survive in the text that is sent.
    EXPECT_EQ(text.find("[sid]"), std::string::npos);
    EXPECT_EQ(text.find("[时间]"), std::string::npos);

    const boost::json::value login = boost::json::parse(text);
    EXPECT_EQ(login.at("action").as_string(), "login");
    EXPECT_EQ(login.at("sid").as_string(), kSid);
    const auto& cts = login.at("dev").at("cts");
    // The time has to be a JSON number, not a quoted string.
    ASSERT_TRUE(cts.is_int64() || cts.is_uint64()) << text;
    const std::string ctsText = boost::json::serialize(cts);
    // Thirteen digits is the length of a present-day Unix time in milliseconds, such as
    // 1712345678901; seconds would give ten.
    EXPECT_EQ(ctsText.size(), 13u);
    // Comparing as text gives the numeric order only because the lengths are equal; with unequal
    // lengths, "999" would sort after "1000".
    EXPECT_GE(ctsText, before);
    EXPECT_LE(ctsText, after);
}

TEST_F(FeedProtocolTest, PingEchoedWithItsOriginalBytesAndNothingElse) {
    // Odd spacing and a non-ASCII member show that the bytes are echoed, not re-serialised.
    const std::vector<std::string> messages = {
        R"({"ping":1712345678901})",
        R"({ "ping" : 5, "action" : "onJoinVTable", "note":"桌台" })",
    };
    for (const auto& message : messages) {
        SCOPED_TRACE(message);
        FrameRecorder frames;
        FeedProtocol protocol(session, frames.sender(), countingHandlers());
        // The second message also names an action, one that has no answer of its own, so the echo
        // is still the single frame expected.
        protocol.dispatchFeedMessage(kConnection, 2, message);
        EXPECT_EQ(frames.frames(), (std::vector<Frame>{{message, kConnection}}));
    }
}

TEST_F(FeedProtocolTest, FramesWithoutAnAnswerSendNothing) {
    struct Case {
        const char* what;
        int opcode;
        std::string data;
    };
    // Several cases hold content that would be answered in a complete data frame, such as "ready"
    // or a numeric ping. They show that the closing brace, the outer object and the opcode are all
    // decisive: 8, 9 and 10 are WebSocket control frames, whose payload is not read as a message.
    // In the first case the ping is an empty string, which gets no echo.
    const std::vector<Case> cases = {
        {"unknown action", 2, R"({"action":"onSomethingNew","ping":""})"},
        {"no action", 2, R"({"sl":{}})"},
        {"action not text", 2, R"({"action":{"name":"ready"}})"},
        {"join table", 2, R"({"action":"onJoinVTable"})"},
        {"truncated JSON", 2, R"({"action":"ready","ping":1)"},
        {"not an object", 2, R"(["ready"])"},
        {"empty", 2, ""},
        {"PING control frame", 9, R"({"action":"ready","ping":1})"},
        {"PONG control frame", 10, R"({"action":"ready"})"},
        {"close control frame", 8, R"({"action":"onBet"})"},
    };
    std::atomic<int> tableTasks{0};
    FeedHandlers handlers = countingHandlers();
    handlers.onTableUpdate = [&](int, const TableFeedUpdate&, std::uint32_t) { ++tableTasks; };
    FeedProtocol protocol(session, recorder.sender(), std::move(handlers));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        protocol.dispatchFeedMessage(kConnection, c.opcode, c.data);
        // Checked inside the loop, so that the trace names the case that sent something.
        EXPECT_TRUE(recorder.frames().empty());
    }
    EXPECT_TRUE(bets.empty());
    EXPECT_TRUE(poolInfos.empty());
    EXPECT_EQ(tableTasks.load(), 0);
    EXPECT_TRUE(session.hallUserName.get().empty());
}

TEST_F(FeedProtocolTest, BetRepliesAndPoolInfoGoToTheirHandlersUnchanged) {
    FeedProtocol protocol(session, recorder.sender(), countingHandlers());
    const std::string bet = R"({"action":"onBet","gameType":"2","runEor":"OK","credit":"90.5"})";
    const std::string pool = R"({"action":"onPoolInfo","b1":"12000/35","b2":"800/4"})";
    protocol.dispatchFeedMessage(kConnection, 2, bet);
    protocol.dispatchFeedMessage(kConnection, 2, pool);

    // The handlers receive the complete message text, not parsed members, and each message reaches
    // one handler only.
    EXPECT_EQ(bets, std::vector<std::string>{bet});
    EXPECT_EQ(poolInfos, std::vector<std::string>{pool});
    EXPECT_TRUE(recorder.frames().empty());
}

TEST_F(FeedProtocolTest, EveryMessageCopiesTheSidIntoEveryTable) {
    configureTables(session, {"1-1", "1-2", "1-3", "1-4", "1-5", "1-6"});
    FeedProtocol protocol(session, recorder.sender());
    // This action gets no reply, so the sid must be copied whether or not a message is answered.
    protocol.dispatchFeedMessage(kConnection, 2, R"({"action":"onJoinVTable"})");
    // Table numbers start at 1, so the loop includes tableCount() itself.
    for (int table = 1; table <= session.tableCount(); ++table) {
        EXPECT_EQ(session.slot(table)->feedSid.get(), kSid) << "table " << table;
    }
}

TEST_F(FeedProtocolTest, UserInfoShowsBalanceAndUserThenSubscribesEveryConfiguredTable) {
    // The first duration is the wait before the first table and the second the wait between
    // tables; with both at zero the subscription runs straight through.
    FeedProtocol protocol(session, recorder.sender(), {}, {0ms, 0ms});
    sendLogin(protocol, recorder, kConnection);
    protocol.dispatchFeedMessage(
        kConnection, 2,
        R"({"action":"onUserInfo","credit":"1234.50","userID":98765,"nickname":"闲庄"})");

    EXPECT_EQ(session.hallBalance.get(), "1234.50");
    EXPECT_EQ(session.view.snapshot().balance, "1234.50");
    // The id arrives as a JSON number and is kept as its text, while the credit arrives as a
    // quoted string.
    EXPECT_EQ(session.hallUserName.get(), "98765");
    EXPECT_EQ(session.view.snapshot().user, "98765");

    // One room-map request, then three frames for each table in list order: with four tables that
    // makes 1 + 4 * 3 = 13 frames.
    std::vector<Frame> expected = {{std::string(feedtext::kRoomMapRequest), kConnection}};
    for (const std::string key : {"1-101", "2-5", "", "3-77"}) {
        expected.push_back(
            {R"({"action":"logShareWithMethod","method":"2-good-)" + key + R"("})", kConnection});
        expected.push_back(
            {"{\n\"game\":\"" + key + "\",\"action\":\"joinVTable\"\n}", kConnection});
        expected.push_back(
            {"{\n\"inGame\":\"" + key + "\",\"action\":\"startGame\"\n}", kConnection});
    }
    ASSERT_TRUE(recorder.waitFor(expected.size()));
    // Stopping before the comparison ends the subscription, so the list cannot change while it is
    // being checked.
    protocol.stop();
    EXPECT_EQ(recorder.frames(), expected);
}

// A credit that is no amount is no balance: the last one stays, shown and told to the service.
TEST_F(FeedProtocolTest, MissingUserInfoMarkersGiveEmptyTextsButNoBalance) {
    // Gives the session a valid balance beforehand, so that a rejected credit can be told from one
    // that was stored.
    session.main.setBalance("100.50");
    // The hour before the first table keeps subscription frames out, which leaves the room-map
    // request as the single frame counted below.
    FeedProtocol protocol(session, recorder.sender(), {}, {1h, 0ms});
    sendLogin(protocol, recorder, kConnection);
    // "credit" is a number (no opening quote) and "userID" is the last member (no comma).
    protocol.dispatchFeedMessage(kConnection, 2,
                                 R"({"action":"onUserInfo","credit":12.5,"userID":4})");
    EXPECT_EQ(session.view.snapshot().balance, "100.50");
    // The id is read up to the comma behind it, so as last member it comes out empty instead of
    // "4". Messages in these tests that need an id therefore carry another member after it.
    EXPECT_EQ(session.view.snapshot().user, "");
    EXPECT_EQ(recorder.frames().size(), 1u);
    // These credits are properly quoted, so they are found but refused as amounts: letters, an
    // exponent, three decimals, nothing at all and a non-finite word.
    for (const char* credit : {"abc", "1e308", "12.345", "", "Infinity"}) {
        SCOPED_TRACE(credit);
        protocol.dispatchFeedMessage(kConnection, 2,
                                     std::string(R"({"action":"onUserInfo","credit":")") + credit +
                                         R"(","userID":4,"x":0})");
        EXPECT_EQ(session.view.snapshot().balance, "100.50");
        EXPECT_EQ(session.main.serviceAccount().serviceText(), "100.50");
    }
}

// The user's information is the answer to our login. Sent before it (before "ready", or on a
// connection where no login went out), it would start play on a user id and balance of its
// sender's choice: it changes nothing and asks for nothing.
TEST_F(FeedProtocolTest, UserInformationOutOfItsPlaceIsIgnored) {
    std::vector<std::uint32_t> hallLogins;
    FeedHandlers handlers;
    handlers.onHallLogin = [&](std::uint32_t connectionId) { hallLogins.push_back(connectionId); };
    FeedProtocol protocol(session, recorder.sender(), std::move(handlers), {1h, 0ms});
    const std::string info = R"({"action":"onUserInfo","credit":"1e308","userID":666,"x":0})";
    protocol.dispatchFeedMessage(kConnection, 2, info);  // nothing asked yet
    protocol.dispatchFeedMessage(kConnection, 2, R"({"action":"ready"})");
    protocol.dispatchFeedMessage(kConnection, 2, info);  // only the hall login was sent
    // Also clears the hall login that "ready" was answered with.
    sendLogin(protocol, recorder, 2);
    protocol.dispatchFeedMessage(kConnection, 2, info);  // the login went out on another one

    EXPECT_TRUE(hallLogins.empty());
    EXPECT_EQ(session.view.snapshot().balance, "");
    EXPECT_EQ(session.view.snapshot().user, "");
    // The recorder was last cleared by the login on connection 2, so an empty list means that the
    // user information on the other connection was not answered.
    EXPECT_TRUE(recorder.frames().empty());

    // The same protocol accepts the information once a login has gone out on this connection, so
    // the earlier refusals leave no lasting block.
    sendLogin(protocol, recorder, kConnection);
    protocol.dispatchFeedMessage(kConnection, 2,
                                 R"({"action":"onUserInfo","credit":"5","userID":7,"x":0})");
    EXPECT_EQ(hallLogins, std::vector<std::uint32_t>{kConnection});
    EXPECT_EQ(session.view.snapshot().user, "7");
}

TEST_F(FeedProtocolTest, SubscriptionWaitsAndStopCancelsItPromptly) {
    // Held by pointer so that the test can destroy the protocol at a chosen moment, while the
    // subscription is still in its first wait.
    auto protocol = std::make_unique<FeedProtocol>(session, recorder.sender(), FeedHandlers{},
                                                   SubscriptionTiming{1h, 0ms});
    sendLogin(*protocol, recorder, kConnection);
    protocol->dispatchFeedMessage(kConnection, 2, R"({"action":"onUserInfo"})");
    // Only the room-map request goes out at once; the destructor must not wait out the hour.
    protocol.reset();
    // With the protocol gone nothing can send any more, so this list is final.
    EXPECT_EQ(recorder.frames(),
              (std::vector<Frame>{{std::string(feedtext::kRoomMapRequest), kConnection}}));
}

TEST_F(FeedProtocolTest, NewUserInfoReplacesTheSubscriptionUnderWay) {
    // The first subscription sends its first table and then waits an hour before the next.
    FeedProtocol protocol(session, recorder.sender(), {}, {0ms, 1h});
    sendLogin(protocol, recorder, 1);
    protocol.dispatchFeedMessage(1, 2, R"({"action":"onUserInfo"})");
    // One room-map request and the first table's three frames make four; after them the first
    // subscription is in its hour-long wait.
    ASSERT_TRUE(recorder.waitFor(4));
    // Dispatched directly because sendLogin would clear the recorder, and the frames of both
    // connections are counted together.
    protocol.dispatchFeedMessage(2, 2, R"({"action":"onHallLogin"})");  // the login: frame 4
    protocol.dispatchFeedMessage(2, 2, R"({"action":"onUserInfo"})");
    // The four earlier frames, the login, the second room-map request and three frames for the
    // first table: 4 + 1 + 1 + 3 = 9.
    ASSERT_TRUE(recorder.waitFor(9));
    protocol.stop();

    const auto frames = recorder.frames();
    ASSERT_EQ(frames.size(), 9u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // A frame sent by the replaced subscription after the switch would show connection 1 at
        // index 4 or later.
        EXPECT_EQ(frames[i].connectionId, i < 4 ? 1u : 2u) << "frame " << i;
    }
    // Index 6 follows the login (4) and the room-map request (5), so the new subscription starts
    // again at the first table instead of continuing at the second.
    EXPECT_EQ(frames[6].text, fill(feedtext::kShareRequest, "Subscr", "1-101"));
}

// Game updates: each configured table named in "sl" gets its part of the frame, parsed once,
// right there on the dispatching thread.
class GameInfoRoutingTest : public FeedProtocolTest {
protected:
    // One call of the table update handler. The update is compared field by field, so a field
    // added to TableFeedUpdate must be added here too, or differences in it go unnoticed.
    struct Task {
        int table;
        std::uint32_t connectionId;
        TableFeedUpdate update;
        friend bool operator==(const Task& a, const Task& b) {
            return a.table == b.table && a.connectionId == b.connectionId &&
                   a.update.cards == b.update.cards && a.update.state == b.update.state &&
                   a.update.roundNumber == b.update.roundNumber &&
                   a.update.roundSerial == b.update.roundSerial &&
                   a.update.countdown == b.update.countdown;
        }
    };

    FeedHandlers recordingHandlers() {
        FeedHandlers handlers = countingHandlers();
        handlers.onTableUpdate = [this](int table, const TableFeedUpdate& update,
                                        std::uint32_t connectionId) {
            std::lock_guard lock(taskMutex);
            // The update comes by reference, so a copy is stored for checks made after the handler
            // has returned.
            tasks.push_back({table, connectionId, update});
        };
        return handlers;
    }

    std::mutex taskMutex;
    std::vector<Task> tasks;
};

TEST_F(GameInfoRoutingTest, StatesGoToTheNamedTablesOnlyInTheOrderOfTheTableList) {
    configureTables(session, {"2-1", "2-2", "", "2-4", "2-5", "2-6", "2-7", "2-8"});
    FeedProtocol protocol(session, recorder.sender(), recordingHandlers());

    boost::json::object sl;
    // Inserted before "2-2", and the object keeps insertion order, so the message names table 7
    // first. The expected order 2, 5, 7 can then come only from the table list.
    sl["2-7"] = boost::json::parse(R"({"pk":",,,,,","st":"betting","rn":"25-0412-2","cd":14.5})");
    sl["2-2"] = boost::json::parse(
        R"({"pk":"1.3,2.12,,,,","st":"dealing","rn":"25-0412-37","rs":2504120037,"cd":"0"})");
    sl[""] = boost::json::object{{"st", "betting"}};  // a table without a key gets nothing
    sl["2-4"] = nullptr;                              // no update
    sl["2-5"] = "not an object";                      // an update with nothing in it
    sl["9-99"] = boost::json::object{{"st", "x"}};    // not a configured table
    const std::string message =
        boost::json::serialize(boost::json::object{{"action", "onUpdateGameInfo"}, {"sl", sl}});
    // Null for "2-4" yields no call at all, whereas the string for "2-5" yields a call with an
    // empty update. A member that is absent, such as "rs" for "2-7", reads as empty text.
    protocol.dispatchFeedMessage(kConnection, 2, message);

    // Numbers read as their text, as the table's update has always seen them.
    EXPECT_EQ(tasks,
              (std::vector<Task>{
                  {2, kConnection, {"1.3,2.12,,,,", "dealing", "25-0412-37", "2504120037", "0"}},
                  {5, kConnection, {}},
                  {7, kConnection, {",,,,,", "betting", "25-0412-2", "", "14.5"}},
              }));
    EXPECT_TRUE(recorder.frames().empty());
}

TEST_F(GameInfoRoutingTest, AnUpdateThatThrowsEndsOnlyItself) {
    configureTables(session, {"1-1", "1-2"});
    FeedHandlers handlers = recordingHandlers();
    handlers.onTableUpdate = [this](int table, const TableFeedUpdate& update,
                                    std::uint32_t connectionId) {
        // The first table of the list fails, so the second one's update shows that the loop goes
        // on. The exception must not leave dispatchFeedMessage either, as that would fail the
        // test.
        if (table == 1) {
            throw std::runtime_error("broken update");
        }
        tasks.push_back({table, connectionId, update});
    };
    FeedProtocol protocol(session, recorder.sender(), std::move(handlers));
    protocol.dispatchFeedMessage(
        kConnection, 2,
        R"({"action":"onUpdateGameInfo","ping":5,"sl":{"1-1":{"st":"a"},"1-2":{"st":"b"}}})");
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].update.state, "b");
    EXPECT_EQ(recorder.frames().size(), 1u) << "the keep-alive echo still goes out";
}

// Frames may come from more than one connection at once: a table's updates still never overlap,
// and each connection's updates of a table keep their order.
TEST_F(GameInfoRoutingTest, UpdatesOfOneTableAreHandledOneAtATimeInArrivalOrder) {
    constexpr int kTables = 3;
    constexpr int kFrames = 400;
    constexpr std::uint32_t kConnections[] = {1, 2};
    configureTables(session, {"5-1", "5-2", "5-3"});

    // Written only by the table's own updates: the table's lock is what keeps them consistent.
    std::vector<std::vector<std::vector<int>>> handled(kTables + 1,
                                                       std::vector<std::vector<int>>(3));
    // Counts the handlers currently inside each table. One extra element lets the table number,
    // which starts at 1, serve as index.
    std::vector<std::atomic<int>> running(kTables + 1);
    std::atomic<int> overlaps{0};
    FeedHandlers handlers;
    handlers.onTableUpdate = [&](int table, const TableFeedUpdate& update,
                                 std::uint32_t connectionId) {
        // fetch_add returns the value before the addition, so anything but 0 means another update
        // of this table is still running.
        if (running[table].fetch_add(1) != 0) {
            ++overlaps;
        }
        std::this_thread::yield();  // widen the window in which a second update could slip in
        // A plain vector without a lock of its own: if two updates of a table ran at once, this
        // would be a data race. The serial is the sequence number that the sending thread put in
        // "rs".
        handled[table][connectionId].push_back(std::stoi(update.roundSerial));
        running[table].fetch_sub(1);
    };
    FeedProtocol protocol(session, recorder.sender(), std::move(handlers));
    std::vector<std::thread> connections;
    for (const std::uint32_t connection : kConnections) {
        // The connection id is captured by value because the loop variable is gone after its
        // iteration, while the thread runs on.
        connections.emplace_back([&, connection] {
            for (int seq = 0; seq < kFrames; ++seq) {
                const std::string s = std::to_string(seq);
                // Each message names all three tables with the same number, so both threads
                // compete for every table in each round.
                protocol.dispatchFeedMessage(connection, 2,
                                             R"({"action":"onUpdateGameInfo","sl":{"5-1":{"rs":)" +
                                                 s + R"(},"5-2":{"rs":)" + s + R"(},"5-3":{"rs":)" +
                                                 s + "}}}");
            }
        });
    }
    // Joining first makes the handlers' writes visible here, so the results can be read without a
    // lock.
    for (std::thread& connection : connections) {
        connection.join();
    }

    EXPECT_EQ(overlaps.load(), 0);
    std::vector<int> inOrder(kFrames);
    for (int seq = 0; seq < kFrames; ++seq) {
        inOrder[seq] = seq;
    }
    for (int table = 1; table <= kTables; ++table) {
        for (const std::uint32_t connection : kConnections) {
            // Each connection must deliver 0 to 399 in order to each table. How the two
            // connections interleave is left open, since that depends on thread scheduling.
            EXPECT_EQ(handled[table][connection], inOrder)
                << "table " << table << ", connection " << connection;
        }
    }
}

// A frame with bytes that are not UTF-8 (the server's binary frames are not checked on the way)
// is read with U+FFFD in their place, like every other text received, instead of being lost with
// the table states and the keep-alive echo it carries.
TEST_F(GameInfoRoutingTest, FrameThatIsNotUtf8IsHandledWithReplacementCharacters) {
    configureTables(session, {"2-1", "2-2"});
    FeedHandlers handlers = recordingHandlers();
    std::vector<std::pair<std::uint32_t, std::string>> hallLogins;  // with the balance shown then
    handlers.onHallLogin = [&](std::uint32_t connectionId) {
        // Records the balance visible at the moment of the call, which shows whether the handler
        // runs after the new balance has been stored.
        hallLogins.emplace_back(connectionId, session.view.snapshot().balance);
    };
    FeedProtocol protocol(session, recorder.sender(), std::move(handlers), {1h, 0ms});
    sendLogin(protocol, recorder, kConnection);

    const std::string bad = "\xff";  // never valid in UTF-8
    // The UTF-8 encoding of U+FFFD, the replacement character.
    const std::string replaced = "\xef\xbf\xbd";
    // Takes views so that a piece can carry an explicit length, which the zero byte below needs; a
    // plain C string would end at it.
    const auto text = [](std::string_view before, std::string_view middle, std::string_view after) {
        return std::string(before) + std::string(middle) + std::string(after);
    };
    protocol.dispatchFeedMessage(kConnection, 2, text(R"({"ping":1,"note":")", bad, R"("})"));
    protocol.dispatchFeedMessage(kConnection, 2, text(R"({"action":"onBet","n":")", bad, R"("})"));
    protocol.dispatchFeedMessage(
        kConnection, 2,
        text(R"({"action":"onUpdateGameInfo","sl":{"2-2":{"st":"betting)", bad, R"("}}})"));
    protocol.dispatchFeedMessage(
        kConnection, 2,
        text(R"({"action":"onUserInfo","credit":"5","userID":3,"nick":")", bad, R"(","x":1})"));
    // Still not JSON once converted, or holding a zero byte, at which the conversion would end
    // the text: ignored as before.
    protocol.dispatchFeedMessage(kConnection, 2, text(R"({"ping":1)", bad, ""));
    protocol.dispatchFeedMessage(kConnection, 2,
                                 text(R"({"ping":1})", std::string_view("\0", 1), bad));

    // The echo carries the converted text, not the bytes received, and the last two messages add
    // no frame.
    EXPECT_EQ(recorder.frames(),
              (std::vector<Frame>{{text(R"({"ping":1,"note":")", replaced, R"("})"), kConnection},
                                  {std::string(feedtext::kRoomMapRequest), kConnection}}));
    EXPECT_EQ(bets,
              std::vector<std::string>{text(R"({"action":"onBet","n":")", replaced, R"("})")});
    EXPECT_EQ(session.hallBalance.get(), "5");
    EXPECT_EQ(session.hallUserName.get(), "3");
    TableFeedUpdate state;
    state.state = "betting" + replaced;
    EXPECT_EQ(tasks, (std::vector<Task>{{2, kConnection, state}}));

    // The hall login counts as answered once "onUserInfo" has been handled, and only then.
    protocol.dispatchFeedMessage(9, 2, R"({"action":"onHallLogin"})");
    protocol.dispatchFeedMessage(9, 2, R"({"action":"onUserInfo","credit":"7","userID":1,"x":0})");
    EXPECT_EQ(hallLogins,
              (std::vector<std::pair<std::uint32_t, std::string>>{{kConnection, "5"}, {9u, "7"}}));
}

}  // namespace
}  // namespace velmora
