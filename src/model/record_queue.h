#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace velmora {

// A locked FIFO of length-prefixed records (32-bit length, then the bytes) in one growable buffer.
// The buffer grows by baseCapacity plus what is needed; once the read position passes
// baseCapacity the unread bytes move to the start and the buffer shrinks. Its first
// kDefaultBaseCapacity bytes are taken at the first push, not before: a queue that is never used
// (a table without updates) holds no memory, though its capacity reads as if it did.
//
// Resident memory follows use, not capacity: the buffer is never zero-filled (a byte is read only
// after it was written), and a pop that empties the queue puts both offsets back at the start, so
// a queue that its reader keeps up with writes over the same few pages instead of walking through
// its whole buffer. Thirty tables would otherwise hold 30 MiB for a few kilobytes in flight.
class RecordQueue {
public:
    static constexpr std::uint32_t kDefaultBaseCapacity = 1048576;

    RecordQueue();

    // Omitted or 0: the default; below 1024: 1024.
    void setBaseCapacity(std::uint32_t baseCapacity = kDefaultBaseCapacity);

    std::uint32_t count() const;
    void clear();

    // With refuseDuplicate, false when an unread record has the same bytes.
    bool pushText(std::string_view text, bool refuseDuplicate = false);
    // False and empty text when the queue is empty.
    bool popText(std::string& text);

    // For tests and diagnostics.
    std::uint32_t capacity() const;
    std::uint32_t readOffset() const;
    std::uint32_t writeOffset() const;

private:
    struct FreeBytes {
        void operator()(char* bytes) const noexcept;
    };

    bool resize(std::size_t newSize);  // caller holds mutex_; false keeps the old buffer
    bool grow(std::size_t needed);     // caller holds mutex_
    void compact();                    // caller holds mutex_

    mutable std::mutex mutex_;
    std::unique_ptr<char, FreeBytes> buffer_;
    std::size_t size_ = 0;
    std::uint32_t baseCapacity_ = kDefaultBaseCapacity;
    std::uint32_t writeOffset_ = 0;
    std::uint32_t readOffset_ = 0;
    std::uint32_t count_ = 0;
};

}  // namespace velmora
