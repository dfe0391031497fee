/*
 * Translates the feed starter's status into the event the front-ends know, copying the details
 * unchanged and choosing the state from the kind, with retryIn deciding only for a failed attempt.
 */
#include "client/feed_events.h"

namespace velmora {

FeedEvent feedEventOf(const FeedStatus& status) {
    FeedEvent event;
    event.url = status.url;
    event.connectionId = status.connectionId;
    event.retryIn = status.retryIn;
    event.reason = status.reason;
    switch (status.kind) {
        case FeedStatus::Kind::Connecting:
            event.state = FeedState::Connecting;
            break;
        case FeedStatus::Kind::Connected:
            event.state = FeedState::Connected;
            break;
        case FeedStatus::Kind::Failed:
            // Another attempt follows by itself only after a wait; without one the feed is off.
            event.state = status.retryIn.count() > 0 ? FeedState::Reconnecting : FeedState::Closed;
            break;
        // Stays Dropped even when retryIn is 0, which here means an immediate attempt, not the
        // end.
        case FeedStatus::Kind::Dropped:
            event.state = FeedState::Dropped;
            break;
        case FeedStatus::Kind::Closed:
            event.state = FeedState::Closed;
            break;
    }
    return event;
}

}  // namespace velmora
