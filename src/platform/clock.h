#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace velmora {

// The time the session's timers run on: the steady system clock, or a manual one in tests.
// Waits are interruptible: read epoch() before looking at what to wait for, then waitUntil() with
// it returns at once when interrupt() came in between, so no wake-up is lost.
class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual time_point now() const = 0;
    virtual std::uint64_t epoch() const = 0;
    // Returns when now() has reached deadline, or when interrupt() was called after epoch()
    // gave `epoch`.
    virtual void waitUntil(time_point deadline, std::uint64_t epoch) = 0;
    virtual void interrupt() = 0;
};

class SystemClock final : public Clock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    std::uint64_t epoch() const override;
    void waitUntil(time_point deadline, std::uint64_t epoch) override;
    void interrupt() override;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t epoch_ = 0;
};

// A clock that moves only when told to; waits end when advance() reaches their deadline.
class ManualClock final : public Clock {
public:
    time_point now() const override;
    std::uint64_t epoch() const override;
    void waitUntil(time_point deadline, std::uint64_t epoch) override;
    void interrupt() override;

    void advance(std::chrono::milliseconds by);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    time_point now_{};
    std::uint64_t epoch_ = 0;
};

}  // namespace velmora
