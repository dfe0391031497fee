/*
 * Checks a byte-buffered FIFO of texts from outside, through what it pops and through its capacity
 * and its read and write offsets. Most tests push numbered texts of one fixed record size, so the
 * offsets and capacities to expect can be worked out as multiples of that size. The same texts are
 * rebuilt on popping, which exposes a record lost, reordered or damaged when the buffer grows,
 * moves its content to the front or shrinks. The last test gives up exact offsets and has several
 * threads push while the test thread pops.
 */
#include "model/record_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

constexpr std::uint32_t kBase = RecordQueue::kDefaultBaseCapacity;
constexpr std::size_t kRecordBytes = 1024;  // 4-byte length + 1020 bytes of text
constexpr std::size_t kTextBytes = kRecordBytes - 4;

// A text of the given size that differs for every index, so that a record read from the wrong
// place is noticed.
std::string recordText(int index, std::size_t size = kTextBytes) {
    // The decimal index keeps texts apart when the filler letter repeats: 1 and 27 are both padded
    // with 'b', but start with "1:" and "27:". The size must leave room for that prefix, as resize
    // would cut it.
    std::string text = std::to_string(index) + ":";
    text.resize(size, static_cast<char>('a' + index % 26));
    return text;
}

// Pops the half-open range from..to-1. A failed ASSERT leaves only this helper, so the calling
// test carries on after it.
void expectPops(RecordQueue& queue, int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i) {
        ASSERT_TRUE(queue.popText(text)) << "record " << i;
        ASSERT_EQ(text, recordText(i)) << "record " << i;
    }
}

TEST(RecordQueueTest, ReturnsTextsInOrderThenReportsEmpty) {
    RecordQueue queue;
    // The empty text in the middle must come back as a record: popText returns true for it, and
    // only the return value tells it from an empty queue.
    const std::vector<std::string> texts = {"first", "", "第三 third"};
    for (const auto& text : texts) {
        ASSERT_TRUE(queue.pushText(text));
    }
    EXPECT_EQ(queue.count(), 3u);

    std::string text = "stale";
    for (const auto& expected : texts) {
        ASSERT_TRUE(queue.popText(text));
        EXPECT_EQ(text, expected);
    }
    // A failed pop has to clear the caller's string too, so it starts with content that would show
    // if left alone.
    text = "stale";
    EXPECT_FALSE(queue.popText(text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(queue.count(), 0u);
}

TEST(RecordQueueTest, RefusesDuplicatesOnlyWhileUnread) {
    RecordQueue queue;
    ASSERT_TRUE(queue.pushText("abc", true));
    ASSERT_TRUE(queue.pushText("ab", true)) << "a prefix is not a duplicate";
    ASSERT_TRUE(queue.pushText("abcd", true)) << "a longer text is not a duplicate";
    EXPECT_FALSE(queue.pushText("abc", true));
    EXPECT_FALSE(queue.pushText("abcd", true)) << "the last unread record is checked too";
    EXPECT_TRUE(queue.pushText("abc")) << "without the flag duplicates are stored";
    EXPECT_EQ(queue.count(), 4u);

    std::string text;
    ASSERT_TRUE(queue.popText(text));
    ASSERT_EQ(text, "abc");
    // The second "abc" is still unread.
    EXPECT_FALSE(queue.pushText("abc", true));
    // These pops take "ab", "abcd" and the "abc" stored without the flag, which leaves the queue
    // empty.
    ASSERT_TRUE(queue.popText(text));
    ASSERT_TRUE(queue.popText(text));
    ASSERT_TRUE(queue.popText(text));
    ASSERT_EQ(text, "abc");
    EXPECT_TRUE(queue.pushText("abc", true)) << "accepted again once popped";

    ASSERT_TRUE(queue.pushText("", true));
    EXPECT_FALSE(queue.pushText("", true)) << "an unread empty record is a duplicate too";
}

TEST(RecordQueueTest, GrowsByBaseCapacityPlusNeededWhenFull) {
    RecordQueue queue;
    ASSERT_EQ(queue.capacity(), kBase);
    // Whole records must fill the buffer to its last byte; the check of the write offset below
    // confirms that they do.
    const int fill = static_cast<int>(kBase / kRecordBytes);
    for (int i = 0; i < fill; ++i) {
        ASSERT_TRUE(queue.pushText(recordText(i)));
    }
    ASSERT_EQ(queue.writeOffset(), kBase);
    EXPECT_EQ(queue.capacity(), kBase) << "an exactly full buffer has not grown";

    ASSERT_TRUE(queue.pushText(recordText(fill)));
    // The old capacity, plus one base capacity, plus the 1024 bytes of the record that did not
    // fit.
    EXPECT_EQ(queue.capacity(), kBase + kBase + kRecordBytes);
    expectPops(queue, 0, fill + 1);
}

TEST(RecordQueueTest, MovesUnreadRecordsToTheStartBeforeGrowing) {
    RecordQueue queue;
    const int fill = static_cast<int>(kBase / kRecordBytes);
    for (int i = 0; i < fill; ++i) {
        ASSERT_TRUE(queue.pushText(recordText(i)));
    }
    // Frees 1024 bytes at the front while the write offset stays at the end, so the next push
    // finds room only by moving the unread records down.
    expectPops(queue, 0, 1);
    ASSERT_EQ(queue.readOffset(), kRecordBytes);

    ASSERT_TRUE(queue.pushText(recordText(fill)));
    EXPECT_EQ(queue.capacity(), kBase) << "the freed record made room without growing";
    EXPECT_EQ(queue.readOffset(), 0u);
    EXPECT_EQ(queue.writeOffset(), kBase);
    expectPops(queue, 1, fill + 1);
}

TEST(RecordQueueTest, CompactsAndShrinksOnceMoreThanBaseCapacityIsPopped) {
    RecordQueue queue;
    const int total = 1100;
    for (int i = 0; i < total; ++i) {
        ASSERT_TRUE(queue.pushText(recordText(i)));
    }
    ASSERT_GT(queue.capacity(), kBase);

    const int popped = static_cast<int>(kBase / kRecordBytes);  // exactly baseCapacity bytes
    expectPops(queue, 0, popped);
    EXPECT_EQ(queue.readOffset(), kBase) << "reaching baseCapacity does not compact yet";

    // One record more takes the read offset past the base capacity, and this pop triggers the move
    // and the shrink.
    expectPops(queue, popped, popped + 1);
    const std::uint32_t unread = (total - popped - 1) * kRecordBytes;
    EXPECT_EQ(queue.readOffset(), 0u);
    EXPECT_EQ(queue.writeOffset(), unread);
    EXPECT_EQ(queue.capacity(), unread + kBase);

    // A push after the shrink shows that the new write offset follows the moved records and
    // overwrites none of them.
    ASSERT_TRUE(queue.pushText(recordText(total)));
    expectPops(queue, popped + 1, total + 1);
    std::string text;
    EXPECT_FALSE(queue.popText(text));
}

TEST(RecordQueueTest, ClearEmptiesAndShrinksToBaseCapacity) {
    RecordQueue queue;
    for (int i = 0; i < 1500; ++i) {
        ASSERT_TRUE(queue.pushText(recordText(i)));
    }
    // Popping a few first means that clear meets a queue which is partly read as well as grown.
    expectPops(queue, 0, 3);
    queue.clear();
    EXPECT_EQ(queue.count(), 0u);
    EXPECT_EQ(queue.capacity(), kBase);
    EXPECT_EQ(queue.readOffset(), 0u);
    EXPECT_EQ(queue.writeOffset(), 0u);

    std::string text;
    EXPECT_FALSE(queue.popText(text));
    ASSERT_TRUE(queue.pushText("after clear"));
    ASSERT_TRUE(queue.popText(text));
    EXPECT_EQ(text, "after clear");
}

// A reader that keeps up empties the queue again and again; each time the writes must go back to
// the front, or a queue that never holds more than a record walks through its whole buffer.
TEST(RecordQueueTest, AQueueThatIsEmptiedWritesFromTheFrontAgain) {
    struct Case {
        const char* name;
        int records;  // pushed, then all popped
    };
    for (const Case c :
         {Case{"one record", 1}, Case{"a few records", 5}, Case{"past one compaction", 1100}}) {
        SCOPED_TRACE(c.name);
        RecordQueue queue;
        for (int i = 0; i < c.records; ++i) {
            ASSERT_TRUE(queue.pushText(recordText(i)));
        }
        expectPops(queue, 0, c.records);
        EXPECT_EQ(queue.readOffset(), 0u);
        EXPECT_EQ(queue.writeOffset(), 0u);
        // Taken after draining, because growth and compaction in the 1100-record case may leave a
        // capacity other than the base.
        const std::uint32_t capacity = queue.capacity();

        for (int round = 0; round < 3000; ++round) {
            ASSERT_TRUE(queue.pushText(recordText(round)));
            ASSERT_EQ(queue.writeOffset(), kRecordBytes) << "round " << round;
            expectPops(queue, round, round + 1);
        }
        EXPECT_EQ(queue.capacity(), capacity) << "3 MiB went through without growing";
        std::string text;
        EXPECT_FALSE(queue.popText(text));
    }
}

TEST(RecordQueueTest, BaseCapacityIsClampedAndSetsTheCompactionPoint) {
    struct Case {
        std::uint32_t requested;
        std::uint32_t effective;
    };
    // Zero selects the default, 100 is raised to the minimum of 1024, and the other two are used
    // as given.
    for (const Case c : {Case{0, kBase}, Case{100, 1024}, Case{1024, 1024}, Case{4096, 4096}}) {
        SCOPED_TRACE(c.requested);
        RecordQueue queue;
        queue.setBaseCapacity(c.requested);
        // Compaction happens at the first pop that leaves the read position past baseCapacity.
        const int records = static_cast<int>(c.effective / kRecordBytes) + 2;
        // One record must stay unread after the compaction, since emptying the queue also resets
        // the read offset. For 4096, six records are pushed; the fifth pop reaches 5120, past
        // 4096, and leaves one record and a capacity of 1024 + 4096 = 5120.
        for (int i = 0; i < records; ++i) {
            ASSERT_TRUE(queue.pushText(recordText(i)));
        }
        std::string text;
        int pops = 0;
        // The offset is zero before the first pop as well, hence the test on pops. If compaction
        // never came, the queue would run empty and the ASSERT would end the loop.
        while (queue.readOffset() != 0 || pops == 0) {
            ASSERT_TRUE(queue.popText(text));
            ++pops;
        }
        EXPECT_EQ(static_cast<std::uint32_t>(pops) * kRecordBytes,
                  c.effective / kRecordBytes * kRecordBytes + kRecordBytes);
        EXPECT_EQ(queue.capacity(), queue.writeOffset() + c.effective);
    }
}

TEST(RecordQueueTest, ConcurrentProducersKeepTheirOrderAndLoseNothing) {
    RecordQueue queue;
    constexpr int kProducers = 3;
    constexpr int kPerProducer = 3000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&queue, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                // Sizes vary so that growth and moves happen while others pop.
                std::string text = std::to_string(p) + ":" + std::to_string(i) + ":";
                text.resize(text.size() + static_cast<std::size_t>(i % 700), 'x');
                ASSERT_TRUE(queue.pushText(text));
            }
        });
    }
    // The index expected next from each producer. Order is promised only within one producer; how
    // the three interleave is left open.
    std::vector<int> next(kProducers, 0);
    int received = 0;
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (received < kProducers * kPerProducer) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "received " << received;
        // Empty here only means that the producers are behind, so the reader yields and tries
        // again until the deadline.
        if (!queue.popText(text)) {
            std::this_thread::yield();
            continue;
        }
        const auto colon = text.find(':');
        const int p = std::stoi(text.substr(0, colon));
        // For "2:17:xxx" this parses from "17:xxx", and stoi stops at the second colon.
        const int i = std::stoi(text.substr(colon + 1));
        ASSERT_EQ(i, next[p]) << "producer " << p;
        ++next[p];
        ++received;
    }
    for (auto& t : producers) {
        t.join();
    }
    EXPECT_EQ(queue.count(), 0u);
}

}  // namespace
}  // namespace velmora
