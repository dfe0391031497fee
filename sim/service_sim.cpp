/*
 * Answers HTTPS requests as a betting service would and keeps a record of what arrived. The server
 * calls handle(), which records the request, copies the switches and handler set for its path, and
 * answers from those or passes on to answerEndpoint(), which routes by path into the account book
 * and the two ledgers. mutex_ guards the state shared by the server threads and the public
 * members. It is not recursive, so the private helpers that touch the books run with it already
 * held, except recordFixedAnte(), which takes it itself.
 */
#include "service_sim.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <charconv>

namespace velmora::sim {
namespace {

constexpr std::string_view kOk = "成功";

// The whole text must be one decimal number: "42" gives 42 and "-5" gives -5, while "42a", an
// empty text, a leading space or plus sign, and a value beyond 64 bits give nullopt.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

HttpAnswer jsonAnswer(std::string body) {
    HttpAnswer answer;
    answer.body = std::move(body);
    return answer;
}

HttpAnswer echoAnswer(const RecordedRequest& request) {
    HttpAnswer answer;
    answer.contentType = "text/plain;charset=UTF-8";
    answer.body = request.requestLine + "\r\n";
    for (const HttpHeader& h : request.headers) {
        answer.body += h.name + ": " + h.value + "\r\n";
    }
    return answer;
}

}  // namespace

EndpointBehaviour EndpointBehaviour::emptyBody() {
    EndpointBehaviour b;
    b.empty = true;
    return b;
}

// handle() uses these up one per request: with emptyAnswers 2 the first two requests get an empty
// body and the third the normal answer.
EndpointBehaviour EndpointBehaviour::emptyThenNormal(int emptyAnswers) {
    EndpointBehaviour b;
    b.emptyFirst = emptyAnswers;
    return b;
}

EndpointBehaviour EndpointBehaviour::nonJsonBody() {
    EndpointBehaviour b;
    b.nonJson = true;
    return b;
}

EndpointBehaviour EndpointBehaviour::raw(std::string body) {
    EndpointBehaviour b;
    b.rawBody = std::move(body);
    return b;
}

// Setting code is what selects this switch, so even code 0 replaces the endpoint's own answer.
// dataJson is JSON text, so a string value needs its own quotes.
EndpointBehaviour EndpointBehaviour::fixed(int code, std::string msg, std::string dataJson) {
    EndpointBehaviour b;
    b.code = code;
    b.msg = std::move(msg);
    b.dataJson = std::move(dataJson);
    return b;
}

// Works on a copy, so it can be chained onto a factory function and leaves the object it is called
// on unchanged.
EndpointBehaviour EndpointBehaviour::delayedBy(std::chrono::milliseconds ms) const {
    EndpointBehaviour b = *this;
    b.delay = ms;
    return b;
}

std::vector<int> ServiceSimOptions::defaultDeskTables() {
    std::vector<int> tables;
    for (int t = 1; t <= 30; ++t) {
        tables.push_back(t);
    }
    return tables;
}

// For a=1&a=2 the key a gives 1. An absent key and an empty value look alike here; hasQueryKey()
// tells them apart.
std::string RecordedRequest::queryValue(std::string_view key) const {
    for (const auto& [k, v] : query) {
        if (k == key) {
            return v;
        }
    }
    return {};
}

bool RecordedRequest::hasQueryKey(std::string_view key) const {
    for (const auto& pair : query) {
        if (pair.first == key) {
            return true;
        }
    }
    return false;
}

// options_ is declared before the books and so initialised first, which lets them read the seed
// and bet options from it after the move. The server is created in the body, once the members that
// handle() uses exist.
ServiceSim::ServiceSim(const Pki& pki, ServiceSimOptions options)
    : options_(std::move(options)),
      accounts_(options_.seed),
      ledger_(options_.seed, options_.bets),
      simulatedLedger_(options_.seed, options_.bets),
      clock_([] { return Clock::now(); }) {
    server_ = std::make_unique<HttpsServer>(
        pki, [this](const ReceivedRequest& request) { return handle(request); }, options_.threads);
}

ServiceSim::~ServiceSim() {
    stop();
}

// Must not take mutex_: joining waits for requests still in handle(), and those need the mutex to
// finish.
void ServiceSim::stop() {
    server_->stop();
}

void ServiceSim::addAccount(const std::string& phone, const std::string& password) {
    std::lock_guard lock(mutex_);
    accounts_.addAccount(phone, password);
}

bool ServiceSim::hasAccount(const std::string& phone) const {
    std::lock_guard lock(mutex_);
    return accounts_.hasAccount(phone);
}

std::optional<std::string> ServiceSim::issuedCode(const std::string& phone) const {
    std::lock_guard lock(mutex_);
    return accounts_.issuedCode(phone);
}

void ServiceSim::setDeskTables(std::vector<int> tables) {
    std::lock_guard lock(mutex_);
    options_.deskTables = std::move(tables);
}

void ServiceSim::setNotice(std::string notice) {
    std::lock_guard lock(mutex_);
    options_.notice = std::move(notice);
}

AnteDecision ServiceSim::decisionFor(int deskId, const std::string& roundNo) const {
    std::lock_guard lock(mutex_);
    return ledger_.decide(deskId, roundNo);
}

std::optional<AnteDecision> ServiceSim::betFor(const std::string& phone, int deskId,
                                               const std::string& roundNo) const {
    std::lock_guard lock(mutex_);
    return ledger_.betFor(phone, deskId, roundNo);
}

std::vector<RoundReport> ServiceSim::roundReports() const {
    std::lock_guard lock(mutex_);
    return ledger_.reports();
}

ProfitTotals ServiceSim::totals(const std::string& phone) const {
    std::lock_guard lock(mutex_);
    return ledger_.totals(phone, clock_());
}

std::optional<AnteDecision> ServiceSim::simulatedBetFor(const std::string& phone, int deskId,
                                                        const std::string& roundNo) const {
    std::lock_guard lock(mutex_);
    return simulatedLedger_.betFor(phone, deskId, roundNo);
}

std::vector<RoundReport> ServiceSim::simulatedRoundReports() const {
    std::lock_guard lock(mutex_);
    return simulatedLedger_.reports();
}

ProfitTotals ServiceSim::simulatedTotals(const std::string& phone) const {
    std::lock_guard lock(mutex_);
    return simulatedLedger_.totals(phone, clock_());
}

// Needs mutex_ held. Choosing the simulated ledger also notes the key in simulatedBookings_, which
// answerUserLottery() looks up later, so call it only for a bet about to be recorded. An absent
// isSimulate, or a value other than 1, means the real ledger.
BetLedger& ServiceSim::bookingLedger(const RecordedRequest& request, int deskId) {
    if (request.queryValue("isSimulate") != "1") {
        return ledger_;
    }
    simulatedBookings_.emplace(request.queryValue("phoneCode"), deskId,
                               request.queryValue("roundNo"));
    return simulatedLedger_;
}

// The clock is called with mutex_ held, so it must not call members of this object that lock.
void ServiceSim::setClock(std::function<Clock::time_point()> clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

void ServiceSim::setBehaviour(std::string_view path, EndpointBehaviour behaviour) {
    std::lock_guard lock(mutex_);
    behaviours_.insert_or_assign(std::string(path), std::move(behaviour));
}

void ServiceSim::clearBehaviour(std::string_view path) {
    std::lock_guard lock(mutex_);
    // find() accepts a string_view through std::less<>, whereas erasing by such a key needs C++23.
    if (const auto it = behaviours_.find(path); it != behaviours_.end()) {
        behaviours_.erase(it);
    }
}

// An empty handler brings back the simulator's own answer, since handle() tests the function
// before calling it.
void ServiceSim::setHandler(std::string_view path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_.insert_or_assign(std::string(path), std::move(handler));
}

std::vector<RecordedRequest> ServiceSim::requests() const {
    std::lock_guard lock(mutex_);
    return {records_.begin(), records_.end()};
}

std::vector<RecordedRequest> ServiceSim::requestsTo(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& r : records_) {
        if (r.path() == path) {
            out.push_back(r);
        }
    }
    return out;
}

std::size_t ServiceSim::requestCount(std::string_view path) const {
    std::lock_guard lock(mutex_);
    const auto it = pathCounts_.find(path);
    return it == pathCounts_.end() ? 0 : it->second;
}

std::optional<RecordedRequest> ServiceSim::waitForRequest(std::string_view path, std::size_t n,
                                                          std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // One condition variable serves all paths, so each wakeup checks this path's count. At least n
    // is enough, because more requests may arrive before the waiter runs.
    const bool arrived = arrived_.wait_for(lock, timeout, [&] {
        const auto it = pathCounts_.find(path);
        return it != pathCounts_.end() && it->second >= n;
    });
    if (!arrived) {
        return std::nullopt;
    }
    // The count can reach n after the record is gone: with recordLimit 2, the first of three
    // requests is no longer found.
    for (const RecordedRequest& r : records_) {
        if (r.pathIndex == n && r.path() == path) {
            return r;
        }
    }
    return std::nullopt;
}

// Numbering restarts as well: the next request to a path gets pathIndex 1, and waitForRequest()
// counts from there. Switches and handlers stay.
void ServiceSim::clearRequests() {
    std::lock_guard lock(mutex_);
    records_.clear();
    pathCounts_.clear();
}

// May run on several server threads at once. The switches and the handler are copied out under the
// lock, and the answer is built after its release, so a handler may call locking members such as
// requests() and answerEndpoint() can lock again without deadlock.
HttpAnswer ServiceSim::handle(const ReceivedRequest& request) {
    RecordedRequest record;
    static_cast<ReceivedRequest&>(record) = request;
    record.query = parseQuery(request.rawQuery());

    EndpointBehaviour behaviour;
    bool emptyNow = false;
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        record.pathIndex = ++pathCounts_[std::string(record.path())];
        records_.push_back(record);
        if (options_.recordLimit != 0 && records_.size() > options_.recordLimit) {
            records_.pop_front();
        }
        if (const auto it = behaviours_.find(record.path()); it != behaviours_.end()) {
            // emptyNow keeps the decision because the copy taken below holds the lowered count:
            // with emptyFirst 1 it reads 0, although this answer must still be empty.
            if (it->second.emptyFirst > 0) {
                --it->second.emptyFirst;
                emptyNow = true;
            }
            behaviour = it->second;
        }
        if (const auto it = handlers_.find(record.path()); it != handlers_.end()) {
            handler = it->second;
        }
    }
    arrived_.notify_all();

    HttpAnswer answer;
    if (emptyNow || behaviour.empty) {
        answer.body.clear();
    } else if (behaviour.rawBody) {
        answer.body = *behaviour.rawBody;
    } else if (behaviour.nonJson) {
        answer.contentType = "text/html;charset=UTF-8";
        answer.body = "<html><body><h1>502 Bad Gateway</h1></body></html>";
    } else if (behaviour.code) {
        answer.body = envelope(*behaviour.code, behaviour.msg, behaviour.dataJson);
        // Only an accepting fixed answer books a bet; a refusal such as code 1 leaves the ledgers
        // alone.
        if (*behaviour.code == 0 && record.path() == kAntePath) {
            recordFixedAnte(record, behaviour.dataJson);
        }
    } else if (handler) {
        answer = handler(record);
    } else {
        answer = answerEndpoint(record);
    }
    if (behaviour.delay.count() > 0) {
        answer.delay = behaviour.delay;  // a handler's own delay stands unless a switch sets one
    }
    if (behaviour.trickle.count() > 0) {
        answer.trickle = behaviour.trickle;
    }
    return answer;
}

// The order matters: helper paths and the download page come before the version gate, so they
// answer any client version. What runs before the lock reads only acceptedVersion, which no member
// changes after construction, and the server's address.
HttpAnswer ServiceSim::answerEndpoint(const RecordedRequest& request) {
    const std::string_view path = request.path();
    if (path == kEchoPath) {
        return echoAnswer(request);
    }
    if (path == kCookiesPath) {
        HttpAnswer answer = jsonAnswer(envelope(0, kOk));
        answer.headers = {{"Set-Cookie", "sessionId=abc123; Path=/; HttpOnly"},
                          {"Set-Cookie", "theme=dark"}};
        return answer;
    }
    if (path == kRedirectPath) {
        HttpAnswer answer;
        answer.status = 302;
        answer.contentType = "text/plain;charset=UTF-8";
        answer.headers = {{"Location", std::string(kEchoPath)}};
        return answer;
    }
    if (path == kDownloadPath) {
        HttpAnswer answer;
        answer.contentType = "text/html;charset=UTF-8";
        answer.body = "<html><body>Velmora " + options_.acceptedVersion + "</body></html>";
        return answer;
    }
    if (const auto gate = versionGate(request)) {
        return *gate;
    }

    std::lock_guard lock(mutex_);
    if (path == kRegisterPath) {
        return jsonAnswer(answerRegister(request));
    }
    if (path == kVerificationCodePath) {
        return jsonAnswer(answerVerificationCode(request));
    }
    if (path == kLoginPath) {
        const std::string phone = request.queryValue("phone");
        if (!accounts_.checkPassword(phone, request.queryValue("password"))) {
            return jsonAnswer(envelope(1, "账号或密码错误"));
        }
        return jsonAnswer(envelope(0, "登录成功", "{\"phone\":" + jsonString(phone) + "}"));
    }
    if (path == kNoticePath) {
        return jsonAnswer(envelope(0, kOk, jsonString(options_.notice)));
    }
    if (path == kSelectDeskPath) {
        return jsonAnswer(answerSelectDesk());
    }
    if (path == kAntePath) {
        return jsonAnswer(answerAnte(request));
    }
    if (path == kUserLotteryPath) {
        return jsonAnswer(answerUserLottery(request));
    }
    if (path == kProfitTotalPath) {
        return jsonAnswer(answerProfitTotal(request));
    }
    if (path == kLoginTimePath || path == kOpenPath || path == kClosePath) {
        return jsonAnswer(envelope(0, kOk));
    }
    // An unknown path gets 404 both as HTTP status and in the body, while the other refusals here
    // set only the body's code.
    HttpAnswer answer = jsonAnswer(envelope(404, "接口不存在"));
    answer.status = 404;
    return answer;
}

// Stops a login, ante, open or close before it reaches the books. The comparison is for equal
// text, so with 2.3.6 accepted a newer 2.3.7 or an absent version is refused too.
std::optional<HttpAnswer> ServiceSim::versionGate(const RecordedRequest& request) const {
    const std::string_view path = request.path();
    const bool gated =
        path == kLoginPath || path == kAntePath || path == kOpenPath || path == kClosePath;
    if (!gated || request.queryValue("version") == options_.acceptedVersion) {
        return std::nullopt;
    }
    return jsonAnswer(envelope(406, downloadUrl()));
}

std::string ServiceSim::answerRegister(const RecordedRequest& request) {
    switch (accounts_.registerAccount(request.queryValue("phone"),
                                      request.queryValue("verificationCode"),
                                      request.queryValue("password"))) {
        case AccountBook::Registration::ok:
            return envelope(0, "注册成功");
        case AccountBook::Registration::wrongCode:
            return envelope(1, "验证码错误");
        case AccountBook::Registration::alreadyRegistered:
            return envelope(1, "该手机号已注册");
        case AccountBook::Registration::emptyPassword:
            return envelope(1, "密码不能为空");
    }
    return envelope(1, "注册失败");
}

std::string ServiceSim::answerVerificationCode(const RecordedRequest& request) {
    const std::string phone = request.queryValue("phone");
    // Exactly eleven ASCII digits pass; ten digits, a plus sign or a space are refused before a
    // code is issued. The answer does not contain the code, which issuedCode() returns.
    const bool digits =
        phone.size() == 11 && phone.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) {
        return envelope(1, "手机号格式不正确");
    }
    accounts_.issueCode(phone);
    return envelope(0, "验证码已发送");
}

// The request counter goes into the hash, so the sequence of desks repeats for the same seed. With
// the default 30 tables a remainder of 7 picks index 7, which is desk 8. An empty list must skip
// the modulo, which would divide by zero, and answers desk 0.
std::string ServiceSim::answerSelectDesk() {
    const std::vector<int>& tables = options_.deskTables;
    int desk = 0;
    if (!tables.empty()) {
        const std::uint64_t h = mix(options_.seed ^ mix(++deskRequests_));
        desk = tables[h % tables.size()];
    }
    return envelope(0, kOk, std::to_string(desk));
}

std::string ServiceSim::answerAnte(const RecordedRequest& request) {
    const auto desk = parseInteger(request.queryValue("deskId"));
    const std::string roundNo = request.queryValue("roundNo");
    // The range is checked before the value is narrowed to int: 1 and 1000 pass, while 0, 1001, a
    // non-number or an empty round is refused with nothing booked.
    if (!desk || *desk <= 0 || *desk > 1000 || roundNo.empty()) {
        return envelope(1, "参数错误");
    }
    const int deskId = static_cast<int>(*desk);
    // Both modes take the decision from the real ledger, which shares seed and limits with the
    // simulated one. It depends on desk and round but not on the phone, so a repeated ante gets
    // the same answer.
    const AnteDecision decision = ledger_.decide(deskId, roundNo);
    bookingLedger(request, deskId)
        .recordBet(request.queryValue("phoneCode"), deskId, roundNo, decision);
    const std::string data = "{\"userId\":" + jsonString(request.queryValue("userId")) +
                             ",\"deskId\":" + std::to_string(deskId) +
                             ",\"betType\":" + std::to_string(decision.betType) +
                             ",\"money\":" + std::to_string(decision.money) + "}";
    return envelope(0, kOk, data);
}

// Locks here because handle() has already released mutex_. Data that is not an object, such as the
// default null, or that lacks an integer betType or money books nothing, and the client still gets
// the fixed answer. Bad JSON is reported through ec instead of an exception.
void ServiceSim::recordFixedAnte(const RecordedRequest& request, const std::string& dataJson) {
    // A fixed accepted answer still books its bet, so that reported rounds settle against it.
    boost::system::error_code ec;
    const boost::json::value data = boost::json::parse(dataJson, ec);
    const auto desk = parseInteger(request.queryValue("deskId"));
    if (ec || !data.is_object() || !desk) {
        return;
    }
    const auto* betType = data.as_object().if_contains("betType");
    const auto* money = data.as_object().if_contains("money");
    if (betType == nullptr || money == nullptr || !betType->is_int64() || !money->is_int64()) {
        return;
    }
    std::lock_guard lock(mutex_);
    bookingLedger(request, static_cast<int>(*desk))
        .recordBet(request.queryValue("phoneCode"), static_cast<int>(*desk),
                   request.queryValue("roundNo"),
                   AnteDecision{static_cast<int>(betType->as_int64()), money->as_int64()});
}

// Numbers that cannot be read do not refuse the report: the desk or the result becomes 0 and the
// round still goes to a ledger. The mode lookup must come before round is moved into report(), as
// it needs the phone and round number.
std::string ServiceSim::answerUserLottery(const RecordedRequest& request) {
    RoundReport round;
    round.phone = request.queryValue("phoneCode");
    round.userId = request.queryValue("userId");
    round.accountMoney = request.queryValue("accountMoney");
    round.deskId = static_cast<int>(parseInteger(request.queryValue("deskId")).value_or(0));
    round.roundNo = request.queryValue("roundNo");
    const auto result = parseInteger(request.queryValue("lotteryResults")).value_or(0);
    round.lotteryResult = result >= kBanker && result <= kTie ? static_cast<int>(result) : 0;
    // The report names no mode: the round settles in the ledger that booked its ante.
    const bool simulated = simulatedBookings_.contains({round.phone, round.deskId, round.roundNo});
    (simulated ? simulatedLedger_ : ledger_).report(std::move(round), clock_());
    return envelope(0, kOk);
}

// Here the request names the mode itself, so simulatedBookings_ is not consulted. The amounts are
// cents and enter the JSON through formatCents() without quotes.
std::string ServiceSim::answerProfitTotal(const RecordedRequest& request) const {
    const BetLedger& ledger = request.queryValue("isSimulate") == "1" ? simulatedLedger_ : ledger_;
    const ProfitTotals t = ledger.totals(request.queryValue("phoneCode"), clock_());
    const std::string data = "{\"todayMoney\":" + formatCents(t.todayMoneyCents) +
                             ",\"monthMoney\":" + formatCents(t.monthMoneyCents) +
                             ",\"totalMoney\":" + formatCents(t.totalMoneyCents) +
                             ",\"todayWater\":" + formatCents(t.todayWaterCents) +
                             ",\"monthWater\":" + formatCents(t.monthWaterCents) +
                             ",\"totalWater\":" + formatCents(t.totalWaterCents) + "}";
    return envelope(0, kOk, data);
}

}  // namespace velmora::sim
