#pragma once

#include <string>

namespace velmora {

// Where service requests go: the betting service itself, or a fake in tests.
class ServiceChannel {
public:
    virtual ~ServiceChannel() = default;
    // Sends a request (path and query, for example "/bet/ante?userId=...") and gives the answer
    // text, empty when nothing came back.
    virtual std::string send(const std::string& pathAndQuery) const = 0;
};

}  // namespace velmora
