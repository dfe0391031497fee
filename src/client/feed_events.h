#pragma once

#include "feed/feed_status.h"
#include "model/events.h"

#include <functional>
#include <utility>

namespace velmora {

// The feed starter's status as the front-ends' feed events.
FeedEvent feedEventOf(const FeedStatus& status);

// Hands each status on as a feed event, shown first to the core's own watcher (when given).
class FeedStatusRelay final : public FeedStatusObserver {
public:
    explicit FeedStatusRelay(EventSink& events, std::function<void(const FeedEvent&)> watch = {})
        : events_(events), watch_(std::move(watch)) {}
    void feedStatus(const FeedStatus& status) override {
        const FeedEvent event = feedEventOf(status);
        if (watch_) {
            watch_(event);
        }
        events_.feed(event);
    }

private:
    EventSink& events_;
    std::function<void(const FeedEvent&)> watch_;
};

}  // namespace velmora
