#include "client/signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;

TEST(Signal, HandlersHearEventsUntilTheirSubscriptionGoes) {
    Signal<int> signal;
    int first = 0;
    int second = 0;
    SubscriptionPtr a = signal.connect([&](const int& value) { first += value; });
    SubscriptionPtr b = signal.connect([&](const int& value) { second += value; });
    signal.raise(2);
    a.reset();
    signal.raise(3);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 5);

    // A handler may drop its own subscription while it runs.
    SubscriptionPtr self;
    int selfRuns = 0;
    self = signal.connect([&](const int&) {
        ++selfRuns;
        self.reset();
    });
    signal.raise(1);
    signal.raise(1);
    EXPECT_EQ(selfRuns, 1);

    // A handler that throws does not keep the others from hearing the event.
    SubscriptionPtr thrower = signal.connect([](const int&) { throw std::runtime_error("x"); });
    signal.raise(4);
    EXPECT_EQ(second, 11);
}

// Dropping a subscription waits for a handler running on another thread, so that whatever the
// handler uses may go right after.
TEST(Signal, DroppingASubscriptionWaitsForTheHandlerRunningElsewhere) {
    Signal<int> signal;
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> finished{false};
    SubscriptionPtr subscription = signal.connect([&](const int&) {
        entered.set_value();
        release.get_future().wait();
        finished = true;
    });
    std::thread raiser([&] { signal.raise(1); });
    entered.get_future().wait();
    auto dropped = std::async(std::launch::async, [&] { subscription.reset(); });
    EXPECT_EQ(dropped.wait_for(50ms), std::future_status::timeout)
        << "returned while the handler still ran";
    release.set_value();
    dropped.get();
    EXPECT_TRUE(finished.load());
    raiser.join();
}

}  // namespace
}  // namespace velmora
