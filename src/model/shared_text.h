#pragma once

#include <mutex>
#include <string>
#include <string_view>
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
    // For a text written far more often than it changes: no copy when it is already the same.
    void assign(std::string_view text) {
        std::lock_guard lock(mutex_);
        if (text_ != text) {
            text_.assign(text);
        }
    }
    void clear() { set({}); }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

}  // namespace velmora
