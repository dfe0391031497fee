/*
 * Keeps records back to back in one heap block: pushes append at writeOffset_, pops read at
 * readOffset_, and the unread records fill exactly the bytes between. Each public method takes the
 * mutex, while resize, grow and compact rely on the caller holding it. An empty queue has both
 * offsets at zero, and neither offset passes size_, which changes only in resize.
 */
#include "model/record_queue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace velmora {

namespace {

constexpr std::size_t kLengthBytes = sizeof(std::uint32_t);
constexpr std::size_t kMaxCapacity = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kMinBaseCapacity = 1024;

// Records start at any byte offset, so the length is copied out rather than read through a
// possibly misaligned pointer.
std::uint32_t readLength(const char* buffer, std::size_t offset) {
    std::uint32_t length = 0;
    std::memcpy(&length, buffer + offset, kLengthBytes);
    return length;
}

}  // namespace

RecordQueue::RecordQueue() = default;

void RecordQueue::FreeBytes::operator()(char* bytes) const noexcept {
    std::free(bytes);
}

// Exactly newSize bytes, keeping the first ones; shrinking gives memory back, since the buffer is
// the queue's private heap and its allocation should follow its logical size. realloc rather
// than a container: new bytes are left untouched, so pages nobody wrote stay unbacked.
bool RecordQueue::resize(std::size_t newSize) {
    if (newSize == size_) {
        return true;
    }
    // On failure realloc leaves the old block untouched and buffer_ still owns it. The new size is
    // never zero, since callers pass at least a base capacity of 1024 or more.
    void* bytes = std::realloc(buffer_.get(), newSize);
    if (bytes == nullptr) {
        return false;
    }
    (void)buffer_.release();
    // The old pointer had to be released first: realloc has already taken over that block, and
    // reset would free it a second time.
    buffer_.reset(static_cast<char*>(bytes));
    size_ = newSize;
    return true;
}

// The buffer is not resized here; the new value counts at the next grow, compact or clear.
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
    // Growing to baseCapacity can fail when it was raised meanwhile; the old buffer still serves.
    (void)resize(baseCapacity_);
    writeOffset_ = 0;
    readOffset_ = 0;
    count_ = 0;
}

bool RecordQueue::pushText(std::string_view text, bool refuseDuplicate) {
    std::lock_guard lock(mutex_);
    if (refuseDuplicate) {
        // Walks the unread records from the oldest, hopping by length, so the cost rises with the
        // backlog and the lock is held throughout.
        std::size_t offset = readOffset_;
        for (std::uint32_t i = 0; i < count_; ++i) {
            const std::uint32_t length = readLength(buffer_.get(), offset);
            offset += kLengthBytes;
            if (length == text.size() &&
                std::memcmp(buffer_.get() + offset, text.data(), length) == 0) {
                return false;
            }
            offset += length;
        }
    }
    // Checked before any sum is made, so that prefix and text together fit the 32-bit offsets.
    if (text.size() > kMaxCapacity - kLengthBytes) {
        return false;
    }
    // The first block has the default size whatever baseCapacity_ says, matching what capacity()
    // reports before it exists.
    if (size_ == 0 && !resize(kDefaultBaseCapacity)) {
        return false;
    }
    const std::size_t needed = kLengthBytes + text.size();
    if (writeOffset_ + needed > size_ && !grow(needed)) {
        return false;
    }
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(buffer_.get() + writeOffset_, &length, kLengthBytes);
    if (length > 0) {
        std::memcpy(buffer_.get() + writeOffset_ + kLengthBytes, text.data(), length);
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
    const std::uint32_t length = readLength(buffer_.get(), readOffset_);
    readOffset_ += static_cast<std::uint32_t>(kLengthBytes);
    text.assign(buffer_.get() + readOffset_, length);
    readOffset_ += length;
    --count_;
    // Bytes are moved only after more than baseCapacity_ of them were consumed, which keeps most
    // pops free of copying. An emptied queue may take this branch too; compact then moves nothing
    // and resets both offsets.
    if (readOffset_ > baseCapacity_) {
        compact();
    } else if (count_ == 0) {
        // Nothing to move: the next record goes back to the front, onto pages already in use.
        readOffset_ = 0;
        writeOffset_ = 0;
    }
    return true;
}

std::uint32_t RecordQueue::capacity() const {
    std::lock_guard lock(mutex_);
    return size_ == 0 ? kDefaultBaseCapacity : static_cast<std::uint32_t>(size_);
}

std::uint32_t RecordQueue::readOffset() const {
    std::lock_guard lock(mutex_);
    return readOffset_;
}

std::uint32_t RecordQueue::writeOffset() const {
    std::lock_guard lock(mutex_);
    return writeOffset_;
}

// Consumed space at the front is reclaimed first, and the buffer is enlarged only if that is not
// enough. When enlarging fails, the unread records have moved but stay valid.
bool RecordQueue::grow(std::size_t needed) {
    if (readOffset_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + readOffset_, writeOffset_ - readOffset_);
        writeOffset_ -= readOffset_;
        readOffset_ = 0;
        if (writeOffset_ + needed <= size_) {
            return true;
        }
    }
    // For example, a full buffer of 1048576 with the same base and 104 bytes needed becomes
    // 2097256.
    const std::size_t newCapacity = size_ + baseCapacity_ + needed;
    if (newCapacity > kMaxCapacity) {
        return false;
    }
    return resize(newCapacity);
}

void RecordQueue::compact() {
    const std::uint32_t unread = writeOffset_ - readOffset_;
    std::memmove(buffer_.get(), buffer_.get() + readOffset_, unread);
    writeOffset_ = unread;
    readOffset_ = 0;
    // Leaves one base capacity free behind the unread bytes: 200 unread with a base of 1048576
    // gives 1048776.
    const std::size_t target = static_cast<std::size_t>(writeOffset_) + baseCapacity_;
    if (target < size_) {
        (void)resize(target);  // shrinking keeps the unread bytes at the start; failing keeps more
    }
}

}  // namespace velmora
