#pragma once

#include <mutex>
#include <string>
#include <utility>

namespace velmora {

// A text that several threads read and write: every access copies under its own lock.
class SharedText {
public:
    SharedText() = default;
    explicit SharedText(std::string text) : text_(std::move(text)) {}

    std::string get() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void set(std::string text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }
    void clear() { set({}); }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

}  // namespace velmora
