#pragma once

#include "feed/feed_status.h"
#include "model/events.h"

namespace velmora {

// The feed starter's status as the front-ends' feed events.
FeedEvent feedEventOf(const FeedStatus& status);

class FeedStatusRelay final : public FeedStatusObserver {
public:
    explicit FeedStatusRelay(EventSink& events) : events_(events) {}
    void feedStatus(const FeedStatus& status) override { events_.feed(feedEventOf(status)); }

private:
    EventSink& events_;
};

}  // namespace velmora
