#include "model/record_queue.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace velmora {

namespace {

constexpr std::size_t kLengthBytes = sizeof(std::uint32_t);
constexpr std::size_t kMaxCapacity = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kMinBaseCapacity = 1024;

std::uint32_t readLength(const std::vector<char>& buffer, std::size_t offset) {
    std::uint32_t length = 0;
    std::memcpy(&length, buffer.data() + offset, kLengthBytes);
    return length;
}

// Resizes to exactly newSize bytes (new bytes zero-filled) and gives back memory when shrinking:
// the buffer is the queue's private heap, so its allocation should follow its logical size.
void resizeExactly(std::vector<char>& buffer, std::size_t newSize) {
    if (newSize > buffer.size()) {
        buffer.reserve(newSize);
        buffer.resize(newSize, 0);
    } else if (newSize < buffer.size()) {
        buffer.resize(newSize);
        buffer.shrink_to_fit();
    }
}

}  // namespace

RecordQueue::RecordQueue() = default;

bool RecordQueue::takeBuffer() {
    try {
        resizeExactly(buffer_, kDefaultBaseCapacity);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void RecordQueue::setBaseCapacity(std::uint32_t baseCapacity) {
    std::lock_guard lock(mutex_);
    if (baseCapacity == 0) {
        baseCapacity = kDefaultBaseCapacity;
    }
    baseCapacity_ = std::max(baseCapacity, kMinBaseCapacity);
}

std::uint32_t RecordQueue::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

void RecordQueue::clear() {
    std::lock_guard lock(mutex_);
    if (count_ == 0) {
        return;
    }
    try {
        resizeExactly(buffer_, baseCapacity_);
    } catch (const std::bad_alloc&) {
        // Growing to baseCapacity can fail when it was raised meanwhile; the old buffer still
        // serves.
    }
    writeOffset_ = 0;
    readOffset_ = 0;
    count_ = 0;
}

bool RecordQueue::pushText(std::string_view text, bool refuseDuplicate) {
    std::lock_guard lock(mutex_);
    if (refuseDuplicate) {
        std::size_t offset = readOffset_;
        for (std::uint32_t i = 0; i < count_; ++i) {
            const std::uint32_t length = readLength(buffer_, offset);
            offset += kLengthBytes;
            if (length == text.size() &&
                std::memcmp(buffer_.data() + offset, text.data(), length) == 0) {
                return false;
            }
            offset += length;
        }
    }
    if (text.size() > kMaxCapacity - kLengthBytes) {
        return false;
    }
    if (buffer_.empty() && !takeBuffer()) {
        return false;
    }
    const std::size_t needed = kLengthBytes + text.size();
    if (writeOffset_ + needed > buffer_.size() && !grow(needed)) {
        return false;
    }
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(buffer_.data() + writeOffset_, &length, kLengthBytes);
    if (length > 0) {
        std::memcpy(buffer_.data() + writeOffset_ + kLengthBytes, text.data(), length);
    }
    writeOffset_ += static_cast<std::uint32_t>(needed);
    ++count_;
    return true;
}

bool RecordQueue::popText(std::string& text) {
    std::lock_guard lock(mutex_);
    if (count_ < 1) {
        text.clear();
        return false;
    }
    const std::uint32_t length = readLength(buffer_, readOffset_);
    readOffset_ += static_cast<std::uint32_t>(kLengthBytes);
    text.assign(buffer_.data() + readOffset_, length);
    readOffset_ += length;
    --count_;
    if (readOffset_ > baseCapacity_) {
        compact();
    }
    return true;
}

std::uint32_t RecordQueue::capacity() const {
    std::lock_guard lock(mutex_);
    return buffer_.empty() ? kDefaultBaseCapacity : static_cast<std::uint32_t>(buffer_.size());
}

std::uint32_t RecordQueue::readOffset() const {
    std::lock_guard lock(mutex_);
    return readOffset_;
}

std::uint32_t RecordQueue::writeOffset() const {
    std::lock_guard lock(mutex_);
    return writeOffset_;
}

bool RecordQueue::grow(std::size_t needed) {
    if (readOffset_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + readOffset_, writeOffset_ - readOffset_);
        writeOffset_ -= readOffset_;
        readOffset_ = 0;
        if (writeOffset_ + needed <= buffer_.size()) {
            return true;
        }
    }
    const std::size_t newCapacity = buffer_.size() + baseCapacity_ + needed;
    if (newCapacity > kMaxCapacity) {
        return false;
    }
    try {
        resizeExactly(buffer_, newCapacity);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void RecordQueue::compact() {
    const std::uint32_t unread = writeOffset_ - readOffset_;
    std::memmove(buffer_.data(), buffer_.data() + readOffset_, unread);
    writeOffset_ = unread;
    readOffset_ = 0;
    const std::size_t target = static_cast<std::size_t>(writeOffset_) + baseCapacity_;
    if (target < buffer_.size()) {
        resizeExactly(buffer_, target);  // shrinking keeps the unread bytes at the start
    }
}

}  // namespace velmora
