/*
 * Provides one stateless observer that discards statuses.
 */
#include "feed/feed_status.h"

namespace velmora {

namespace {
class NoFeedStatus final : public FeedStatusObserver {
public:
    void feedStatus(const FeedStatus&) override {}
};
}  // namespace

FeedStatusObserver& noFeedStatus() {
    // Built thread-safely on first call; lives until static destruction.
    static NoFeedStatus none;
    return none;
}

}  // namespace velmora
