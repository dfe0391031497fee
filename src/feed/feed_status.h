#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace velmora {

// What the feed starter reports to the status display.
struct FeedStatus {
    enum class Kind {
        Connecting,  // a dial to url begins
        Connected,   // the upgrade succeeded; connectionId is the new connection
        Failed,      // an attempt failed; retryIn > 0 when another attempt follows by itself
        Dropped,     // an established connection closed; the next attempt follows after retryIn
        Closed,      // the stop action (or the program's stop) ended the feed
    };
    Kind kind = Kind::Connecting;
    std::string url;  // "" when no channel was selected
    std::uint32_t connectionId = 0;
    // > 0: the next attempt starts after this wait. A drop with 0 reconnects at once.
    std::chrono::milliseconds retryIn{0};
    // Why an attempt failed or a link dropped, when known (feed_reason, or the network error's
    // own text).
    std::string reason;
};

// Reasons of the starter's own (the feed client's are in feed_reason too, feed_connection.h).
namespace feed_reason {
inline constexpr const char* kNoChannel = "no channel selected";
inline constexpr const char* kCaFileUnreadable = "the trusted CA file could not be read";
}  // namespace feed_reason

// Told of every feed status change. Called on the starter's thread, or on the thread of the
// starter's closeFeed/stop, one call at a time; must return quickly and must not call back into
// the starter.
class FeedStatusObserver {
public:
    virtual ~FeedStatusObserver() = default;
    virtual void feedStatus(const FeedStatus& status) = 0;
};

// An observer that ignores everything, for callers that show no status.
FeedStatusObserver& noFeedStatus();

}  // namespace velmora
