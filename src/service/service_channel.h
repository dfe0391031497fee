#pragma once

#include "service/http_failure.h"

#include <chrono>
#include <string>

namespace velmora {

// A service request's answer before it is read by the convention.
struct ServiceAnswer {
    std::string text;  // the answer as text; empty when nothing arrived
    HttpFailure failure = HttpFailure::None;
    std::string failureDetail;
};

// Where service requests go: the betting service itself, or a fake in tests.
class ServiceChannel {
public:
    using Deadline = std::chrono::steady_clock::time_point;
    static constexpr Deadline kNoDeadline = Deadline::max();

    virtual ~ServiceChannel() = default;
    // Sends a request (path and query, for example "/bet/ante?userId=...") and gives the answer
    // text, empty when nothing came back. The request is given up at the deadline, or earlier
    // when the service's own time limit for a request runs out first.
    virtual std::string send(const std::string& pathAndQuery, Deadline deadline) const = 0;
    // The same with no deadline of the caller's: only the service's own limit applies.
    std::string send(const std::string& pathAndQuery) const {
        return send(pathAndQuery, kNoDeadline);
    }
    // The answer with why nothing (complete) arrived, for callers that must tell the user. A
    // channel that cannot tell gives the text alone.
    virtual ServiceAnswer request(const std::string& pathAndQuery, Deadline deadline) const {
        return ServiceAnswer{send(pathAndQuery, deadline), HttpFailure::None, {}};
    }
};

}  // namespace velmora
