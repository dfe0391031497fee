#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "https_server.h"
#include "pki.h"
#include "service_sim_accounts.h"
#include "service_sim_ledger.h"
#include "service_sim_wire.h"

namespace velmora::sim {

// Endpoint paths of the betting service.
inline constexpr std::string_view kRegisterPath = "/proxy/register";
inline constexpr std::string_view kVerificationCodePath = "/sms/getVerificationCode";
inline constexpr std::string_view kLoginPath = "/proxy/login";
inline constexpr std::string_view kLoginTimePath = "/proxy/updateLoginTime";
inline constexpr std::string_view kNoticePath = "/system/notice/getNotice";
inline constexpr std::string_view kSelectDeskPath = "/bet/selectDesk";
inline constexpr std::string_view kOpenPath = "/bet/open";
inline constexpr std::string_view kProfitTotalPath = "/bet/userProfitTotal";
inline constexpr std::string_view kClosePath = "/bet/close";
inline constexpr std::string_view kAntePath = "/bet/ante";
inline constexpr std::string_view kUserLotteryPath = "/bet/userLottery";
// Helpers for HTTP-client tests.
inline constexpr std::string_view kCookiesPath = "/test/cookies";
inline constexpr std::string_view kEchoPath = "/test/echo";
inline constexpr std::string_view kRedirectPath = "/test/redirect";
inline constexpr std::string_view kDownloadPath = "/download";

// A request as the simulator received it, with its query decoded.
struct RecordedRequest : ReceivedRequest {
    QueryPairs query;           // in order, UTF-8
    std::size_t pathIndex = 0;  // 1 for the first request to this path, 2 for the second ...

    // Value of the first pair with that key; empty when absent.
    std::string queryValue(std::string_view key) const;
    bool hasQueryKey(std::string_view key) const;
};

// How one endpoint misbehaves, checked in this order: the next emptyFirst answers are empty,
// then normal; empty: always an empty body; rawBody: that body as it stands; nonJson: an HTML
// error page; code: {"code":code,"msg":msg,"data":dataJson} instead of the endpoint's own answer.
// delay holds back whatever is answered; trickle sends its body one byte at a time, that far apart.
struct EndpointBehaviour {
    int emptyFirst = 0;
    bool empty = false;
    std::optional<std::string> rawBody;
    bool nonJson = false;
    std::optional<int> code;
    std::string msg;
    std::string dataJson = "null";
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds trickle{0};

    static EndpointBehaviour emptyBody();
    static EndpointBehaviour emptyThenNormal(int emptyAnswers);
    static EndpointBehaviour nonJsonBody();
    static EndpointBehaviour raw(std::string body);
    static EndpointBehaviour fixed(int code, std::string msg = {}, std::string dataJson = "null");
    static EndpointBehaviour normal() { return {}; }
    EndpointBehaviour delayedBy(std::chrono::milliseconds ms) const;
};

struct ServiceSimOptions {
    std::uint64_t seed = 1;
    std::string acceptedVersion = "2.3.6";
    std::vector<int> deskTables = defaultDeskTables();  // what selectDesk chooses from
    BetOptions bets;
    std::string notice = "欢迎使用 Velmora 客户端，祝您游戏愉快！";
    std::size_t recordLimit = 0;  // oldest records are dropped beyond this many; 0: keep all
    int threads = 2;

    static std::vector<int> defaultDeskTables();
};

// The betting service on 127.0.0.1 over HTTPS. Every answer is {"code","msg","data"} in UTF-8.
// All public members are thread-safe.
class ServiceSim {
public:
    using Clock = std::chrono::system_clock;
    using Handler = std::function<HttpAnswer(const RecordedRequest&)>;

    explicit ServiceSim(const Pki& pki, ServiceSimOptions options = {});
    ~ServiceSim();

    ServiceSim(const ServiceSim&) = delete;
    ServiceSim& operator=(const ServiceSim&) = delete;

    // "https://127.0.0.1:<port>"
    std::string baseUrl() const { return server_->baseUrl(); }
    unsigned short port() const { return server_->port(); }
    // The address a too-old client is sent to (msg of a 406 answer).
    std::string downloadUrl() const { return baseUrl() + std::string(kDownloadPath); }
    // Closes every connection and joins the server threads; no request is handled afterwards.
    void stop();

    // Accounts.
    void addAccount(const std::string& phone, const std::string& password);
    bool hasAccount(const std::string& phone) const;
    std::optional<std::string> issuedCode(const std::string& phone) const;

    // Decisions and books.
    void setDeskTables(std::vector<int> tables);
    void setNotice(std::string notice);
    AnteDecision decisionFor(int deskId, const std::string& roundNo) const;
    std::optional<AnteDecision> betFor(const std::string& phone, int deskId,
                                       const std::string& roundNo) const;
    std::vector<RoundReport> roundReports() const;
    ProfitTotals totals(const std::string& phone) const;
    // The books of simulated play (antes with isSimulate=1), kept apart from the real ones.
    std::optional<AnteDecision> simulatedBetFor(const std::string& phone, int deskId,
                                                const std::string& roundNo) const;
    std::vector<RoundReport> simulatedRoundReports() const;
    ProfitTotals simulatedTotals(const std::string& phone) const;
    void setClock(std::function<Clock::time_point()> clock);

    // Switches.
    void setBehaviour(std::string_view path, EndpointBehaviour behaviour);
    void clearBehaviour(std::string_view path);
    // A handler that answers a path instead of the simulator's own logic (switches still apply).
    void setHandler(std::string_view path, Handler handler);

    // The record of every request, in arrival order.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(std::string_view path) const;
    std::size_t requestCount(std::string_view path) const;
    // Waits until the n-th request (1-based) to path has arrived; nullopt after the timeout or
    // when that record was dropped by the record limit.
    std::optional<RecordedRequest> waitForRequest(
        std::string_view path, std::size_t n,
        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void clearRequests();

private:
    HttpAnswer handle(const ReceivedRequest& request);
    HttpAnswer answerEndpoint(const RecordedRequest& request);
    std::optional<HttpAnswer> versionGate(const RecordedRequest& request) const;
    std::string answerRegister(const RecordedRequest& request);
    std::string answerVerificationCode(const RecordedRequest& request);
    std::string answerSelectDesk();
    std::string answerAnte(const RecordedRequest& request);
    std::string answerUserLottery(const RecordedRequest& request);
    std::string answerProfitTotal(const RecordedRequest& request) const;
    void recordFixedAnte(const RecordedRequest& request, const std::string& dataJson);
    // The ledger an ante books in: the simulated one for isSimulate=1.
    BetLedger& bookingLedger(const RecordedRequest& request, int deskId);

    ServiceSimOptions options_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    AccountBook accounts_;
    BetLedger ledger_;
    BetLedger simulatedLedger_;
    // The (phone, desk, round) of each simulated ante: its report settles in simulatedLedger_.
    std::set<std::tuple<std::string, int, std::string>> simulatedBookings_;
    std::uint64_t deskRequests_ = 0;
    std::function<Clock::time_point()> clock_;
    std::map<std::string, EndpointBehaviour, std::less<>> behaviours_;
    std::map<std::string, Handler, std::less<>> handlers_;
    std::deque<RecordedRequest> records_;
    std::map<std::string, std::size_t, std::less<>> pathCounts_;
    // Last: the server calls handle() until it is stopped, so it goes before everything else.
    std::unique_ptr<HttpsServer> server_;
};

}  // namespace velmora::sim
