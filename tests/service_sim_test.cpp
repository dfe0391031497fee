// The betting-service simulator's own rules, checked over real HTTPS on loopback.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "pki.h"
#include "service_sim.h"

namespace velmora::sim {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using namespace std::chrono_literals;

// A response copied out of Beast's types so that it outlives the message. Headers keep their
// arrival order, and a name sent twice gives two entries.
struct Reply {
    unsigned status = 0;
    std::string body;
    std::vector<HttpHeader> headers;
};

// One kept-alive HTTPS connection that verifies the server against a given CA.
class TestClient {
public:
    // Connects and completes the handshake before returning, so a test holding a client has a
    // working connection. A refused connection or certificate surfaces here as an exception.
    TestClient(const Pki& trusted, unsigned short port)
        : tls_(clientContext(trusted)), stream_(io_, tls_) {
        stream_.set_verify_callback(net::ssl::host_name_verification("localhost"));
        // The server name travels in the first handshake message, so it has to be set before
        // handshake().
        SSL_set_tlsext_host_name(stream_.native_handle(), "localhost");
        beast::get_lowest_layer(stream_).connect(
            net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        stream_.handshake(net::ssl::stream_base::client);
    }

    // Sends one request and blocks until its response is complete. The target goes out exactly as
    // given: callers percent-encode it themselves, which lets tests send malformed or unencoded
    // values.
    Reply send(const std::string& target, const std::vector<HttpHeader>& headers = {},
               http::verb method = http::verb::post) {
        http::request<http::string_body> req{method, target, 11};
        req.set(http::field::host, "localhost");
        for (const HttpHeader& h : headers) {
            // insert() appends where set() would replace, so repeated names, their order and the
            // caller's spelling all reach the server.
            req.insert(h.name, h.value);
        }
        // Adds "Content-Length: 0" to a POST with an empty body but nothing to a GET. The header
        // lists expected by the recording and echo tests depend on this.
        req.prepare_payload();
        http::write(stream_, req);
        http::response<http::string_body> res;
        // The buffer is a member because a read may take in more bytes than one response needs;
        // the rest must be there for the next call on this connection.
        http::read(stream_, buffer_, res);
        Reply reply{res.result_int(), res.body(), {}};
        for (const auto& field : res) {
            // The field names and values are views into res, so they are copied before it goes out
            // of scope.
            reply.headers.push_back({std::string(field.name_string()), std::string(field.value())});
        }
        return reply;
    }

    // For answers that must be JSON: an empty or malformed body throws and fails the test. The
    // HTTP status is not looked at, so tests that care about it or about the raw text use send().
    boost::json::value json(const std::string& target) {
        return boost::json::parse(send(target).body);
    }

private:
    // Configured before the stream exists: a stream takes its verify mode from the context
    // when it is created.
    static net::ssl::context clientContext(const Pki& trusted) {
        net::ssl::context tls(net::ssl::context::tls_client);
        configureClientContext(tls, trusted);
        return tls;
    }

    // Declaration order matters: the stream is built from io_ and tls_, so both must come before
    // it and be destroyed after it.
    net::io_context io_;
    net::ssl::context tls_;
    beast::ssl_stream<beast::tcp_stream> stream_;
    beast::flat_buffer buffer_;
};

// Throws if "code" is missing or is not an integer, so a code sent as a string cannot pass for a
// number.
std::int64_t codeOf(const boost::json::value& answer) {
    return answer.at("code").as_int64();
}
std::string msgOf(const boost::json::value& answer) {
    return std::string(answer.at("msg").as_string());
}

// The certificates are made once for the whole suite and shared, while each test gets its own
// simulator and connection, so accounts, bets and recorded requests do not carry over.
class ServiceSimTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pki_ = new Pki(makeTestPki()); }
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }
    static const Pki& pki() { return *pki_; }

    // Must be declared before client_, which connects to this simulator's port while it is being
    // constructed. Destruction runs the other way round, closing the client first.
    ServiceSim sim_{pki(), ServiceSimOptions{}};
    TestClient client_{pki(), sim_.port()};

private:
    static inline Pki* pki_ = nullptr;
};

// Walks one phone number through registration in order: no code yet, malformed number, wrong code,
// right code, repeated registration. It then logs in with the right and with a truncated password.
TEST_F(ServiceSimTest, RegistrationNeedsTheIssuedCodeAndLoginChecksThePassword) {
    const std::string phone = "13912345678";
    // "a&b=c密码": percent-encoded GBK bytes, the way the client sends values.
    const std::string password = "a%26b%3Dc%C3%DC%C2%EB";

    auto answer = client_.json("/proxy/register?phone=" + phone +
                               "&verificationCode=123456&password=" + password + "&");
    EXPECT_EQ(codeOf(answer), 1) << "no code has been issued yet";

    EXPECT_EQ(codeOf(client_.json("/sms/getVerificationCode?phone=1391234567")), 1)
        << "ten digits are no phone number";
    ASSERT_EQ(codeOf(client_.json("/sms/getVerificationCode?phone=" + phone)), 0);
    // Reads the code straight from the simulator, since the HTTP answer is checked only for
    // success.
    const std::optional<std::string> code = sim_.issuedCode(phone);
    ASSERT_TRUE(code.has_value());
    // Picks a value that is certain to differ from the issued code: "111111" normally, "222222" if
    // the issued code happens to be "111111".
    const std::string wrongCode = *code == "111111" ? "222222" : "111111";

    // A wrong code must neither create the account nor use up the issued code, because the next
    // registration succeeds with that same code.
    answer = client_.json("/proxy/register?phone=" + phone + "&verificationCode=" + wrongCode +
                          "&password=" + password + "&");
    EXPECT_EQ(codeOf(answer), 1);
    EXPECT_EQ(msgOf(answer), "验证码错误");
    EXPECT_FALSE(sim_.hasAccount(phone));

    answer = client_.json("/proxy/register?phone=" + phone + "&verificationCode=" + *code +
                          "&password=" + password + "&invitationCode=null");
    EXPECT_EQ(codeOf(answer), 0) << msgOf(answer);
    EXPECT_TRUE(sim_.hasAccount(phone));
    EXPECT_EQ(codeOf(client_.json("/proxy/register?phone=" + phone + "&verificationCode=" + *code +
                                  "&password=x&")),
              1)
        << "the code is used up and the phone taken";

    answer = client_.json("/proxy/login?phone=" + phone + "&version=2.3.6&password=" + password);
    EXPECT_EQ(codeOf(answer), 0) << msgOf(answer);

    // The same password sent unencoded would be cut at "&": a different password.
    answer = client_.json("/proxy/login?phone=" + phone + "&version=2.3.6&password=a&b=c");
    EXPECT_EQ(codeOf(answer), 1);
    EXPECT_EQ(msgOf(answer), "账号或密码错误");

    // Refused logins are recorded as well, so there are two. The query is split at "&" and "="
    // before percent-decoding: %26 and %3D stay inside the first password, while the bare "&" ends
    // the second one after "a" and starts a new parameter "b".
    const auto logins = sim_.requestsTo("/proxy/login");
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].queryValue("password"), "a&b=c密码");
    EXPECT_EQ(logins[1].queryValue("password"), "a");
    EXPECT_EQ(logins[1].queryValue("b"), "c");
}

// The version check covers login, ante and open alike. A missing version counts as old, and the
// 406 answer carries the download address in its message in place of an error text.
TEST_F(ServiceSimTest, OldVersionGetsTheDownloadAddress) {
    // The account must exist with this password, or the login with the current version could not
    // return 0.
    sim_.addAccount("13800000000", "pw");
    struct Case {
        std::string target;
        std::int64_t code;
    };
    const std::vector<Case> cases = {
        {"/proxy/login?phone=13800000000&version=2.3.5&password=pw", 406},
        {"/proxy/login?phone=13800000000&password=pw", 406},
        {"/proxy/login?phone=13800000000&version=2.3.6&password=pw", 0},
        {"/bet/ante?userId=9&phoneCode=13800000000&type=BBIN&version=2.3.0&accountMoney=500&"
         "isSimulate=0&deskId=2&roundNo=7&gameInfo=B,P",
         406},
        {"/bet/open?userId=9&phoneCode=13800000000&version=1.0&isSimulate=0&sid=t&accountMoney=",
         406},
        {"/bet/open?userId=9&phoneCode=13800000000&version=2.3.6&isSimulate=0&sid=t&accountMoney=",
         0},
    };
    for (const Case& c : cases) {
        const auto answer = client_.json(c.target);
        EXPECT_EQ(codeOf(answer), c.code) << c.target;
        if (c.code == 406) {
            EXPECT_EQ(msgOf(answer), sim_.downloadUrl()) << c.target;
        }
    }
    // The address handed out with 406 has to lead somewhere, so the download page is fetched too,
    // with GET.
    EXPECT_EQ(client_.send("/download", {}, http::verb::get).status, 200u);
}

// Books a round through /bet/ante and reports its result through /bet/userLottery.
class BettingRounds {
public:
    // Keeps a reference to the client, which must outlive this object. The phone number selects
    // whose books are used, so two objects with different phones on one client stay separate.
    BettingRounds(TestClient& client, std::string phone)
        : client_(client), phone_(std::move(phone)) {}

    // Returns the whole answer so that callers can inspect the decision or compare two of them.
    boost::json::value ante(int desk, const std::string& round) {
        return client_.json("/bet/ante?userId=77&phoneCode=" + phone_ +
                            "&type=BBIN&version=2.3.6&accountMoney=1000&isSimulate=0&deskId=" +
                            std::to_string(desk) + "&roundNo=" + round + "&gameInfo=B,P,T");
    }
    // Expects success whether or not a bet was booked: repeated reports and rounds without a bet
    // are accepted too.
    void report(int desk, const std::string& round, int result) {
        const auto answer =
            client_.json("/bet/userLottery?userId=77&accountMoney=1000&phoneCode=" + phone_ +
                         "&deskId=" + std::to_string(desk) + "&roundNo=" + round +
                         "&lotteryResults=" + std::to_string(result));
        EXPECT_EQ(codeOf(answer), 0);
    }
    // Returns the unparsed text, so a test can also pin the order of the fields and the way
    // numbers are written.
    std::string totalsBody() {
        return client_.send("/bet/userProfitTotal?phoneCode=" + phone_ + "&isSimulate=0").body;
    }

private:
    TestClient& client_;
    std::string phone_;
};

// Keeps the expected sums in cents and converts them to currency units only for comparison. The
// simulator's own decision is not known in advance, so its share is computed from the answer.
TEST_F(ServiceSimTest, TotalsFollowTheReportedRounds) {
    BettingRounds rounds(client_, "13700000000");

    // A decision of the simulator's own, settled against a banker result.
    const auto decided = rounds.ante(3, "5001");
    ASSERT_EQ(codeOf(decided), 0);
    const auto& data = decided.at("data");
    const std::int64_t betType = data.at("betType").as_int64();
    const std::int64_t money = data.at("money").as_int64();
    EXPECT_EQ(data.at("deskId").as_int64(), 3);
    ASSERT_TRUE(betType >= 1 && betType <= 3);
    ASSERT_GT(money, 0);
    // Asking again must not book a second stake either: the expected turnover below counts this
    // money once.
    EXPECT_EQ(rounds.ante(3, "5001"), decided) << "the same round gets the same decision";
    rounds.report(3, "5001", kBanker);
    // A winning banker bet pays 95 percent, any other bet loses its whole stake here. For a stake
    // of 100 that is +9500 or -10000 cents.
    const std::int64_t firstCents = betType == kBanker ? money * 95 : -money * 100;

    // Fixed decisions: banker 150 wins 142.5; player 100 on a tie result is not settled; player
    // 200 on a banker result loses 200; a repeated report settles nothing more.
    sim_.setBehaviour(kAntePath, EndpointBehaviour::fixed(0, "", R"({"betType":1,"money":150})"));
    rounds.ante(4, "6001");
    sim_.setBehaviour(kAntePath, EndpointBehaviour::fixed(0, "", R"({"betType":2,"money":100})"));
    rounds.ante(4, "6002");
    sim_.setBehaviour(kAntePath, EndpointBehaviour::fixed(0, "", R"({"betType":2,"money":200})"));
    rounds.ante(5, "6003");
    // Removes the fixed answer again; the bets booked under it remain open for the reports below.
    sim_.clearBehaviour(kAntePath);
    rounds.report(4, "6001", kBanker);
    rounds.report(4, "6002", kTie);
    rounds.report(5, "6003", kBanker);
    rounds.report(5, "6003", kPlayer);
    rounds.report(6, "6004", kPlayer);  // no bet on that round

    // 150 at 95 percent gives +14250 cents and the lost 200 gives -20000. The player bet that met
    // a tie adds nothing.
    const std::int64_t profit = firstCents + 14250 - 20000;
    // Turnover counts settled stakes in full, won or lost: 150 and 200 plus the first bet. The 100
    // that met a tie is left out.
    const std::int64_t water = money * 100 + 15000 + 20000;
    const auto answer = boost::json::parse(rounds.totalsBody());
    ASSERT_EQ(codeOf(answer), 0);
    const auto& totals = answer.at("data");
    for (const char* key : {"todayMoney", "monthMoney", "totalMoney"}) {
        // A total may arrive as an integer or with a fraction, such as 142.5, so it is converted
        // to double before comparing.
        EXPECT_DOUBLE_EQ(totals.at(key).to_number<double>(), profit / 100.0) << key;
    }
    for (const char* key : {"todayWater", "monthWater", "totalWater"}) {
        EXPECT_DOUBLE_EQ(totals.at(key).to_number<double>(), water / 100.0) << key;
    }
    // Every report is kept, including the repeated one for round 6003 and the one without a bet:
    // one for 5001, five for the 600x rounds.
    EXPECT_EQ(sim_.roundReports().size(), 6u);
    EXPECT_EQ(BettingRounds(client_, "13600000000").totalsBody(),
              R"({"code":0,"msg":"成功","data":{"todayMoney":0,"monthMoney":0,"totalMoney":0,)"
              R"("todayWater":0,"monthWater":0,"totalWater":0}})")
        << "another account has its own books";
}

TEST_F(ServiceSimTest, TotalsAreSplitByTheServiceDayInUtcPlus8) {
    using std::chrono::sys_days;
    using namespace std::chrono;
    // 2024-03-31 23:00 in UTC+8 (15:00 UTC): the last hour of March for the service.
    auto now = sys_days{2024y / March / 31} + 15h;
    // The clock captures now by reference, so each later change to the variable moves the
    // simulator's time. The variable must outlive the requests that read it.
    sim_.setClock([&now] { return now; });
    BettingRounds rounds(client_, "13500000000");
    sim_.setBehaviour(kAntePath, EndpointBehaviour::fixed(0, "", R"({"betType":1,"money":100})"));
    rounds.ante(1, "1");
    rounds.report(1, "1", kBanker);  // +95 on March 31st

    now += 2h;  // 01:00 on April 1st in UTC+8, still March 31st in UTC
    rounds.ante(1, "2");
    rounds.report(1, "2", kPlayer);  // -100 on April 1st

    // Now 02:00 on April 1st in UTC+8. Today and this month hold only the loss of 100, while the
    // overall total is 95 - 100 = -5 on a turnover of 200.
    now += 1h;
    EXPECT_EQ(rounds.totalsBody(),
              R"({"code":0,"msg":"成功","data":{"todayMoney":-100,"monthMoney":-100,)"
              R"("totalMoney":-5,"todayWater":100,"monthWater":100,"totalWater":200}})");
    // Moves on to April 2nd: today is empty again, but the month still holds the loss of April
    // 1st.
    now += 24h;
    // Read directly from the simulator, where amounts are in cents: -100 appears as -10000 and -5
    // as -500.
    const ProfitTotals next = sim_.totals("13500000000");
    EXPECT_EQ(next.todayMoneyCents, 0);
    EXPECT_EQ(next.monthMoneyCents, -10000);
    EXPECT_EQ(next.totalMoneyCents, -500);
}

TEST_F(ServiceSimTest, SelectDeskChoosesAmongTheConfiguredTablesDeterministically) {
    // Collects twelve choices in a row. Each call advances the simulator's sequence, so two runs
    // match only if both simulators start fresh.
    const auto desks = [](TestClient& client) {
        std::vector<std::int64_t> chosen;
        for (int i = 0; i < 12; ++i) {
            const auto answer = client.json("/bet/selectDesk?userCode=9&phoneCode=13800000000");
            EXPECT_EQ(codeOf(answer), 0);
            chosen.push_back(answer.at("data").as_int64());
        }
        return chosen;
    };
    sim_.setDeskTables({3, 8, 21});
    const auto first = desks(client_);
    for (std::int64_t d : first) {
        EXPECT_TRUE(d == 3 || d == 8 || d == 21) << d;
    }

    // A second simulator with the same default options and tables, and no earlier desk choices,
    // must repeat the sequence number for number.
    ServiceSim twin(pki(), ServiceSimOptions{});
    twin.setDeskTables({3, 8, 21});
    TestClient twinClient(pki(), twin.port());
    EXPECT_EQ(desks(twinClient), first) << "same seed, same choices";

    // With no tables configured the answer still carries a number, 0, and not null.
    sim_.setDeskTables({});
    EXPECT_EQ(client_.json("/bet/selectDesk?userCode=9&phoneCode=1").at("data").as_int64(), 0);
}

// Compares whole bodies, so field order and spacing count. Each setBehaviour call replaces the
// previous one for that path, which lets the cases run on one simulator.
TEST_F(ServiceSimTest, SwitchesChangeTheAnswerOfOneEndpoint) {
    const std::string target = "/proxy/updateLoginTime?phoneCode=13800000000";
    struct Case {
        const char* name;
        EndpointBehaviour behaviour;
        std::string body;
    };
    // The third argument of fixed() is JSON text placed into the answer as it stands, so "7"
    // becomes the number 7. Left out, the data is null.
    const std::vector<Case> cases = {
        {"empty", EndpointBehaviour::emptyBody(), ""},
        {"raw body", EndpointBehaviour::raw("not json at all"), "not json at all"},
        {"fixed code", EndpointBehaviour::fixed(5, "余额不足"),
         R"({"code":5,"msg":"余额不足","data":null})"},
        {"fixed data", EndpointBehaviour::fixed(0, "", "7"), R"({"code":0,"msg":"","data":7})"},
        {"no switch", EndpointBehaviour::normal(), R"({"code":0,"msg":"成功","data":null})"},
    };
    for (const Case& c : cases) {
        sim_.setBehaviour(kLoginTimePath, c.behaviour);
        EXPECT_EQ(client_.send(target).body, c.body) << c.name;
    }
    sim_.setBehaviour(kLoginTimePath, EndpointBehaviour::nonJsonBody());
    const Reply html = client_.send(target);
    EXPECT_FALSE(html.body.empty());
    // This overload reports a parse error through the error code and returns null, where the one
    // used elsewhere in these tests would throw. The allocated code merely provides an object to
    // bind to.
    EXPECT_TRUE(
        boost::json::parse(html.body, *std::make_unique<boost::system::error_code>()).is_null());
    EXPECT_EQ(client_.send("/bet/close?userId=1&phoneCode=2&version=2.3.6").body,
              R"({"code":0,"msg":"成功","data":null})")
        << "other endpoints are not affected";

    // Empty twice, then normal answers (retry tests), held back by a delay.
    sim_.setBehaviour(kLoginTimePath, EndpointBehaviour::emptyThenNormal(2).delayedBy(150ms));
    // Taken before the first request, so that all four delays fall within the measured time.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client_.send(target).body, "");
    EXPECT_EQ(client_.send(target).body, "");
    EXPECT_EQ(codeOf(boost::json::parse(client_.send(target).body)), 0);
    EXPECT_EQ(codeOf(boost::json::parse(client_.send(target).body)), 0);
    // The delay applies to the empty and the normal answers alike: four times 150 ms is at least
    // 600 ms. Only a lower bound is checked, so a slow machine does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4 * 150ms);
}

TEST_F(ServiceSimTest, RecordsEachRequestAsItArrived) {
    // A waiter on another thread sees the second request once it has arrived.
    auto second =
        std::async(std::launch::async, [this] { return sim_.waitForRequest("/any/path", 2); });
    client_.send("/any/path?first=1");
    // Mixes the awkward cases in one request: GBK bytes in a name, a plus sign, an empty value, a
    // name without "=", a trailing "&" and a lower-case header name.
    const Reply reply = client_.send(
        "/any/path?%D6%D0%CE%C4=%C3%DC%C2%EB&raw=a+b&empty=&flag&end=1&",
        {{"accept-language", "zh-cn"}, {"X-Custom", "v: with colon"}, {"Content-Type", "t/x"}});
    EXPECT_EQ(reply.status, 404u) << "unknown paths are recorded and answered 404";

    const std::optional<RecordedRequest> got = second.get();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->method, "POST");
    EXPECT_EQ(got->requestLine,
              "POST /any/path?%D6%D0%CE%C4=%C3%DC%C2%EB&raw=a+b&empty=&flag&end=1& HTTP/1.1");
    EXPECT_EQ(got->path(), "/any/path");
    // The index counts from 1 and per path, so this is the second request to /any/path.
    EXPECT_EQ(got->pathIndex, 2u);
    // Names keep the spelling and order in which they were sent. Host comes first because send()
    // sets it before the caller's headers, and Content-Length last because prepare_payload() adds
    // it.
    const std::vector<HttpHeader> headers = {{"Host", "localhost"},
                                             {"accept-language", "zh-cn"},
                                             {"X-Custom", "v: with colon"},
                                             {"Content-Type", "t/x"},
                                             {"Content-Length", "0"}};
    EXPECT_EQ(got->headers, headers);
    // Names and values are decoded from GBK, "+" is not turned into a space, "empty=" and "flag"
    // both give an empty value, and the trailing "&" adds no pair.
    const QueryPairs query = {
        {"中文", "密码"}, {"raw", "a+b"}, {"empty", ""}, {"flag", ""}, {"end", "1"}};
    EXPECT_EQ(got->query, query);

    // No third request is sent, so the wait has to run out and return nothing.
    EXPECT_FALSE(sim_.waitForRequest("/any/path", 3, 50ms).has_value());
    EXPECT_EQ(sim_.requestCount("/any/path"), 2u);
    EXPECT_EQ(sim_.requests().size(), 2u);
}

TEST_F(ServiceSimTest, HttpClientHelperEndpoints) {
    const Reply cookies = client_.send("/test/cookies");
    std::vector<std::string> setCookies;
    // The two cookies must arrive as separate headers in this order, not joined into one.
    for (const HttpHeader& h : cookies.headers) {
        if (h.name == "Set-Cookie") {
            setCookies.push_back(h.value);
        }
    }
    EXPECT_EQ(setCookies,
              (std::vector<std::string>{"sessionId=abc123; Path=/; HttpOnly", "theme=dark"}));

    // The client does not follow redirects, so the 302 and its Location header can be checked
    // themselves.
    const Reply redirect = client_.send("/test/redirect");
    EXPECT_EQ(redirect.status, 302u);
    EXPECT_NE(std::find(redirect.headers.begin(), redirect.headers.end(),
                        HttpHeader{"Location", "/test/echo"}),
              redirect.headers.end());

    // The echo returns the request line and headers as received. There is no Content-Length
    // because this is a GET without a body.
    const Reply echo = client_.send("/test/echo?q=1", {{"X-A", "1"}}, http::verb::get);
    EXPECT_EQ(echo.body, "GET /test/echo?q=1 HTTP/1.1\r\nHost: localhost\r\nX-A: 1\r\n");
}

// Both authorities come from the same function, so only the separately generated keys and
// certificates tell them apart.
TEST(ServiceSimTls, ACertificateFromAnotherAuthorityIsRefused) {
    const Pki served = makeTestPki();
    const Pki other = makeTestPki();
    ServiceSim sim(served);
    // The client trusts the other authority, so its handshake fails and the constructor throws.
    EXPECT_THROW(TestClient(other, sim.port()), boost::system::system_error);
    // The same simulator then serves a client with the right authority, which shows that a failed
    // handshake does not stop it.
    TestClient trusting(served, sim.port());
    EXPECT_EQ(trusting.send("/test/echo").status, 200u);
}

}  // namespace
}  // namespace velmora::sim
