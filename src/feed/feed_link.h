#pragma once

#include <cstdint>
#include <string_view>

namespace velmora {

// Where messages for the casino go: the live feed's connection, or a recorder in tests.
class FeedLink {
public:
    virtual ~FeedLink() = default;
    // Sends one message on the connection with that id; nothing happens when it is not open.
    virtual void sendFeedText(std::string_view text, std::uint32_t connectionId) = 0;
};

}  // namespace velmora
