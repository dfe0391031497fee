#pragma once

#include "client/client.h"
#include "client/host.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <variant>

// Hands everything that happens on other threads (the core's events, stop requests) to the
// terminal program's own thread, in arrival order.
namespace velmora::cli {

struct StopRequest {
    SignalWatcher::Signal signal = SignalWatcher::Signal::Interrupt;
};

// The completions of the commands the terminal program gives, one kind each.
struct RememberedDone {
    RememberedLogin remembered;
};
struct LoginDone {
    AccountResult result;
};
struct SetUpDone {
    SetUpResult result;
};
struct StartDone {
    StartResult result;
};
struct StopDone {};

using InboxItem =
    std::variant<FeedEvent, DeskSelectedEvent, DeskWaitEvent, BetPlacedEvent, BetSettledEvent,
                 RoundReportedEvent, StatisticsEvent, BetLogEvent, PlayEvent, UserMessage,
                 SessionRuleEvent, ViewChange, StopRequest, RememberedDone, LoginDone, SetUpDone,
                 StartDone, StopDone, HistoryEvent>;

class Inbox {
public:
    void push(InboxItem item) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        arrived_.notify_one();
    }

    // The oldest item, waiting for one until the deadline; nothing when none came by then.
    std::optional<InboxItem> pop(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_until(lock, deadline, [&] { return !items_.empty(); })) {
            return std::nullopt;
        }
        InboxItem item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<InboxItem> items_;
};

}  // namespace velmora::cli
