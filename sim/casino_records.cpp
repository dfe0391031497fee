/*
 * Keeps the simulator's log behind one mutex, wakes waiters after each change, and writes amounts
 * in cents as text.
 */
#include "casino_records.h"

namespace velmora::sim {

void CasinoRecords::update(const std::function<void(CasinoLog&)>& change) {
    {
        // change runs under a non-recursive mutex, so it must not call this object again.
        std::lock_guard lock(mutex_);
        change(log_);
    }
    changed_.notify_all();
}

CasinoLog CasinoRecords::snapshot() const {
    std::lock_guard lock(mutex_);
    return log_;
}

bool CasinoRecords::waitFor(const Predicate& pred, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return pred(log_); });
}

std::string centsText(std::int64_t cents) {
    const bool negative = cents < 0;
    // Negating after the cast avoids overflow for the smallest int64.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / 100);
    const auto fraction = magnitude % 100;
    // 5 cents give "0.05", 50 give "0.5".
    if (fraction != 0) {
        text += '.';
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) {
            text += static_cast<char>('0' + fraction % 10);
        }
    }
    return text;
}

}  // namespace velmora::sim
