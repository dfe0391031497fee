#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// The change notices of the main window and its panels: which part changed, and the coalescing
// that lets a front-end read each part once however often it changes.
namespace velmora {

namespace panel_part {
inline constexpr unsigned kLabels = 1u << 0;  // title, time, round, side, chips, status
inline constexpr unsigned kList = 1u << 1;    // result list rows and the visible row
inline constexpr unsigned kGrid = 1u << 2;    // road grid
}  // namespace panel_part

// Which part of the main window changed.
namespace window_part {
inline constexpr unsigned kTitle = 1u << 0;       // title with the marquee
inline constexpr unsigned kAccount = 1u << 1;     // balance, user, phone
inline constexpr unsigned kToken = 1u << 2;       // token box
inline constexpr unsigned kChannel = 1u << 3;     // channel radio buttons
inline constexpr unsigned kStatistics = 1u << 4;  // the six figures and the maximum profit
inline constexpr unsigned kRunTime = 1u << 5;     // run-time label
inline constexpr unsigned kCommands = 1u << 6;    // toolbar items and the feed button
inline constexpr unsigned kDesk = 1u << 7;        // the played table
inline constexpr unsigned kPendingBet = 1u << 8;  // the bet waiting for its round's end
inline constexpr unsigned kPanels = 1u << 9;      // which tables have panels
inline constexpr unsigned kOther = 1u << 10;      // controls no front-end shows
inline constexpr unsigned kWarnings = 1u << 11;   // problems that last (the bet log unwritable)
}  // namespace window_part

// A change notice: table 0 is the main window itself, 1..30 a table panel; parts says what
// changed (panel_part or window_part bits). Notices are coalesced: after one notice for a panel
// (or the window), the next comes only once that panel (or the window) has been read as a
// snapshot, however many changes come in between. Raised on the writing thread, outside every
// lock of the view.
struct ViewChange {
    int table = 0;
    unsigned parts = 0;
    friend bool operator==(const ViewChange&, const ViewChange&) = default;
};
using ViewObserver = std::function<void(const ViewChange&)>;

// The pending change notices of one main view and its panels, and their one observer. A notice is
// due when a part changes while nothing of that panel (or of the window) is pending; reading a
// snapshot takes what is pending, so the next change raises a notice again.
class ChangeTracker {
public:
    static constexpr int kSlots = 31;  // the window and up to 30 panels

    void setObserver(ViewObserver observer) {
        auto next = observer ? std::make_shared<const ViewObserver>(std::move(observer)) : nullptr;
        std::lock_guard lock(mutex_);
        observer_ = std::move(next);
        pending_.fill(0);
    }

    // True when a notice for these parts is due.
    bool mark(int table, unsigned parts) {
        std::lock_guard lock(mutex_);
        unsigned& pending = pending_[slot(table)];
        const bool due = pending == 0 && parts != 0;
        pending |= parts;
        return due;
    }

    unsigned take(int table) {
        std::lock_guard lock(mutex_);
        return std::exchange(pending_[slot(table)], 0u);
    }

    void notify(int table, unsigned parts) const {
        if (parts == 0) {
            return;
        }
        std::shared_ptr<const ViewObserver> observer;
        {
            std::lock_guard lock(mutex_);
            observer = observer_;
        }
        if (observer) {
            (*observer)(ViewChange{table, parts});
        }
    }

private:
    static std::size_t slot(int table) {
        return static_cast<std::size_t>(std::clamp(table, 0, kSlots - 1));
    }

    mutable std::mutex mutex_;
    std::array<unsigned, kSlots> pending_{};
    std::shared_ptr<const ViewObserver> observer_;
};

}  // namespace velmora
