#pragma once

#include "model/settings.h"
#include "model/user_message.h"
#include "service/http_failure.h"
#include "service/http_request.h"
#include "service/service_channel.h"
#include "text/json_document.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The betting service's convention: every call is a POST whose values travel in the query string
// (percent-encoded GBK, see encodeQueryValue) and whose answer is a JSON object with "code",
// "msg" and "data". Code 0 is success, 406 the version gate, anything else a failure.
namespace velmora {

struct ServiceReply {
    int code = 0;  // the answer's "code"; 0 when it has none or an unknown one
    std::string msg;
    JsonDocument document;  // the parsed answer, for endpoint-specific members such as "data"
    bool hasCode = false;   // the answer was a JSON object with a readable "code" (see readCode)
    // The answer had a "code" that is no code: not an integer, nor a string of digits. It is no
    // verdict of the service, so nothing may be decided on it (it must not read as 0).
    bool unknownCode = false;
    std::string text;  // the whole answer as text
    // Why the request did not complete (None when it did), with the transport's detail. A reply
    // with a failure may still carry the part of an answer that arrived.
    HttpFailure failure = HttpFailure::None;
    std::string failureDetail;
};

// How long a service call waits for its connection (TLS included), for data that stops coming,
// and in all: a service that trickles its answer cannot hold a caller longer than overallTimeout.
struct ServiceLimits {
    std::chrono::seconds connectTimeout = HttpOptions{}.connectTimeout;
    std::chrono::seconds stallTimeout = HttpOptions{}.stallTimeout;
    std::chrono::milliseconds overallTimeout = kDefaultServiceTimeout;
};

// The caller's own deadline for a request (a betting round's countdown), if any.
using ServiceDeadline = ServiceChannel::Deadline;
inline constexpr ServiceDeadline kNoServiceDeadline = ServiceChannel::kNoDeadline;

// A "code" member's value: a JSON integer, or a string of digits read as that integer, when it
// fits an int; nothing for anything else ("abc", null, true, 0.5, 1e3, "-1", "").
std::optional<int> readCode(const boost::json::value& code);

// Reads an answer text by the convention above.
ServiceReply readServiceReply(std::string_view text);
// The same, keeping the answer's failure.
ServiceReply readServiceReply(const ServiceAnswer& answer);

// Shown when a call brought no verdict of the service although an answer arrived: the answer
// does not follow the convention.
inline constexpr std::string_view kInvalidAnswerText = "服务器返回无效数据";
// What the user is told about a reply that carries no verdict of the service: why nothing
// (complete) arrived, or that what arrived is not the convention; withDetail adds the transport's
// words in brackets. Empty for a reply with a "code".
std::string noVerdictText(const ServiceReply& reply, bool withDetail);

// One service call: POST to the complete url, every other option at its default.
ServiceReply callService(std::string_view url, std::string_view caFile = {});
// The same request without reading the answer: its text, empty when nothing arrived.
std::string sendServiceRequest(std::string_view url, std::string_view caFile = {});
// The same request, with why nothing arrived. It ends at the deadline if that comes before the
// limits do; a deadline already passed sends nothing and fails with HttpFailure::Timeout.
// cancel: see HttpOptions::cancel.
ServiceAnswer requestService(std::string_view url, std::string_view caFile = {},
                             const ServiceLimits& limits = {},
                             ServiceDeadline deadline = kNoServiceDeadline,
                             const std::atomic<bool>* cancel = nullptr);

// The calls a stop itself makes, which keep their own limits when the program ends: closing the
// betting session ("/bet/close") and reporting the rounds already settled ("/bet/userLottery").
bool isStopsOwnCall(std::string_view pathAndQuery);

// Where the service is and which extra authorities its certificate may come from.
struct ServiceTarget {
    std::string baseUrl;  // "https://host[:port]"
    std::string caFile;   // may be empty
};

// The service as the program reaches it. Built from Settings, it reads pz.ini section "net"
// ("service", "ca", "timeout") anew for every call, with the build-time address and the default
// overall limit when unset; the overall limit of its ServiceLimits is then not used.
class ServiceClient {
public:
    explicit ServiceClient(Settings settings, ServiceLimits limits = {});
    explicit ServiceClient(ServiceTarget target, ServiceLimits limits = {});

    ServiceTarget target() const;
    // The base URL followed by pathAndQuery ("/proxy/login?phone=...").
    std::string url(std::string_view pathAndQuery) const;
    // The answer's text; empty when nothing arrived.
    std::string send(std::string_view pathAndQuery,
                     ServiceDeadline deadline = kNoServiceDeadline) const;
    // The answer's text and why nothing (complete) arrived.
    ServiceAnswer request(std::string_view pathAndQuery,
                          ServiceDeadline deadline = kNoServiceDeadline) const;
    // The answer read by the convention, with the request's failure.
    ServiceReply call(std::string_view pathAndQuery,
                      ServiceDeadline deadline = kNoServiceDeadline) const;

    // The program is ending, from any thread: every call in flight that is not one of the stop's
    // own (isStopsOwnCall) ends at once, and no such call is sent from now on (both fail with
    // HttpFailure::Cancelled). The stop's own calls keep their limits.
    void stopCalls() { stopped_->store(true); }
    bool callsStopped() const { return stopped_->load(); }
    // The program ends now: every call in flight ends at once, the stop's own too, and none is
    // sent from now on.
    void abandonCalls() {
        stopped_->store(true);
        abandoned_->store(true);
    }

private:
    std::optional<Settings> settings_;
    ServiceTarget fixed_;
    ServiceLimits limits_;
    // Shared by copies: a copy made for another thread is stopped with the original.
    std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> abandoned_ = std::make_shared<std::atomic<bool>>(false);
};

// What a 406 answer asks of the window: the update dialog, then the address in "msg" opened,
// but only when it is an http or https address (openUrl empty otherwise).
struct VersionGate {
    MessageDialog dialog;
    std::string openUrl;
};
inline constexpr int kVersionGateCode = 406;
VersionGate versionGate(const ServiceReply& reply);

}  // namespace velmora
