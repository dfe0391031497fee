#pragma once

#include <mutex>

namespace velmora {

// A plain mutual-exclusion lock (a table's uiLock). Also a standard Lockable.
class SectionLock {
public:
    void enter() { mutex_.lock(); }
    void leave() { mutex_.unlock(); }
    bool tryEnter() { return mutex_.try_lock(); }

    void lock() { enter(); }
    void unlock() { leave(); }
    bool try_lock() { return tryEnter(); }

private:
    std::mutex mutex_;
};

}  // namespace velmora
