// The pool does not keep one table's tasks apart; a table task holds the slot's updateLock for its
// whole run and takes one text from the inbox. These tests hold that combination to its promise:
// one table's updates run one at a time in the order queued, different tables run in parallel.

#include "feed/worker_pool.h"
#include "tables/table_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;

struct TableLog {
    std::vector<int> processed;  // written under the slot's updateLock
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> missing{0};
};

// One update: the shape of the real table task.
void runUpdate(TableSlot& slot, TableLog& log) {
    std::lock_guard lock(slot.updateLock);
    if (log.inside.fetch_add(1) != 0) {
        log.overlapped = true;
    }
    std::string text;
    if (slot.inbox.popText(text)) {
        log.processed.push_back(std::stoi(text.substr(text.find(':') + 1)));
    } else {
        log.missing++;
    }
    std::this_thread::yield();  // widen the window in which a second task of the table could enter
    log.inside.fetch_sub(1);
}

TEST(TableOrderTest, EachTableKeepsItsOrderUnderLoad) {
    constexpr int kTables = 6;
    constexpr int kUpdates = 400;
    std::vector<std::unique_ptr<TableSlot>> slots;
    std::vector<std::unique_ptr<TableLog>> logs;
    for (int t = 0; t < kTables; ++t) {
        slots.push_back(std::make_unique<TableSlot>());
        logs.push_back(std::make_unique<TableLog>());
    }
    WorkerPool pool;
    ASSERT_TRUE(pool.createPool(6, 12));

    // Updates arrive interleaved across tables and in bursts per table, so that idle workers
    // often pick up several tasks of one table at once.
    std::vector<int> pushed(kTables, 0);
    const auto allPushed = [&] {
        for (int count : pushed) {
            if (count < kUpdates) {
                return false;
            }
        }
        return true;
    };
    for (int round = 0; !allPushed(); ++round) {
        for (int t = 0; t < kTables; ++t) {
            const int burst = 1 + (round + t) % 5;
            for (int b = 0; b < burst && pushed[t] < kUpdates; ++b) {
                const std::string text = std::to_string(t) + ":" + std::to_string(pushed[t]++);
                ASSERT_TRUE(slots[t]->inbox.pushText(text));
                ASSERT_TRUE(pool.postTask(
                    [&slots, &logs](std::int32_t table, std::int32_t) {
                        runUpdate(*slots[table], *logs[table]);
                    },
                    t, 0));
            }
        }
    }
    ASSERT_TRUE(pool.stopPool(1));

    std::vector<int> expected(kUpdates);
    for (int i = 0; i < kUpdates; ++i) {
        expected[i] = i;
    }
    for (int t = 0; t < kTables; ++t) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(logs[t]->overlapped.load()) << "two updates of one table ran at once";
        EXPECT_EQ(logs[t]->missing.load(), 0);
        EXPECT_EQ(logs[t]->processed, expected);
        EXPECT_EQ(slots[t]->inbox.count(), 0u);
    }
}

TEST(TableOrderTest, DifferentTablesRunAtTheSameTimeWhileOneTableWaits) {
    TableSlot table1;
    TableSlot table2;
    std::mutex mutex;
    std::condition_variable cv;
    bool table1Inside = false;
    bool table2Inside = false;
    std::vector<std::string> table1Seen;
    std::atomic<bool> secondEnteredEarly{false};
    std::atomic<bool> firstTimedOut{false};

    WorkerPool pool;
    ASSERT_TRUE(pool.createPool(3, 3));
    ASSERT_TRUE(table1.inbox.pushText("1:first"));
    ASSERT_TRUE(table1.inbox.pushText("1:second"));
    ASSERT_TRUE(table2.inbox.pushText("2:only"));

    // First update of table 1: stays inside until table 2's update is inside too. If the pool
    // ran tables one after another it would give up after the deadline.
    ASSERT_TRUE(pool.postTask(
        [&](std::int32_t, std::int32_t) {
            std::lock_guard update(table1.updateLock);
            std::string text;
            table1.inbox.popText(text);
            std::unique_lock lock(mutex);
            table1Seen.push_back(text);
            table1Inside = true;
            cv.notify_all();
            if (!cv.wait_for(lock, 10s, [&] { return table2Inside; })) {
                firstTimedOut = true;
            }
            table1Inside = false;
        },
        0, 0));
    // Second update of table 1: must wait for the first.
    ASSERT_TRUE(pool.postTask(
        [&](std::int32_t, std::int32_t) {
            std::lock_guard update(table1.updateLock);
            std::string text;
            table1.inbox.popText(text);
            std::lock_guard lock(mutex);
            if (table1Inside) {
                secondEnteredEarly = true;
            }
            table1Seen.push_back(text);
        },
        0, 0));
    // Table 2's update.
    ASSERT_TRUE(pool.postTask(
        [&](std::int32_t, std::int32_t) {
            std::lock_guard update(table2.updateLock);
            std::string text;
            table2.inbox.popText(text);
            std::unique_lock lock(mutex);
            cv.wait_for(lock, 10s, [&] { return table1Inside; });
            table2Inside = true;
            cv.notify_all();
        },
        0, 0));
    ASSERT_TRUE(pool.stopPool(1));

    EXPECT_FALSE(firstTimedOut.load()) << "table 2 did not run while table 1 was busy";
    EXPECT_FALSE(secondEnteredEarly.load());
    EXPECT_EQ(table1Seen, (std::vector<std::string>{"1:first", "1:second"}));
}

}  // namespace
}  // namespace velmora
