// The pool does not keep one table's tasks apart; the table dispatch must: one table's updates run
// one at a time and take the texts in the order queued, while other tables go on.

#include "feed/table_dispatch.h"
#include "feed/worker_pool.h"
#include "model/session_state.h"
#include "model/table_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;

struct TableLog {
    std::vector<int> processed;  // text numbers, in the order handled
    std::vector<std::uint32_t> connections;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> missing{0};
};

class TableOrderTest : public ::testing::Test {
protected:
    void makeTables(int count, int minThreads, int maxThreads) {
        session_.tableRuntime.slots.clear();
        session_.tableBetStates.clear();
        logs_.clear();
        for (int table = 1; table <= count; ++table) {
            auto slot = std::make_unique<TableSlot>();
            slot->tableKey = "2-" + std::to_string(table);
            session_.tableRuntime.slots.push_back(std::move(slot));
            session_.tableBetStates.push_back(std::make_unique<TableBetState>());
            logs_.push_back(std::make_unique<TableLog>());
        }
        pool_ = std::make_unique<WorkerPool>();
        ASSERT_TRUE(pool_->createPool(minThreads, maxThreads));
    }

    void TearDown() override {
        if (pool_) {
            pool_->stopPool(1);
        }
    }

    // Queues one text for the table and posts its update, as the feed routing does.
    void queue(int table, int number, std::uint32_t connectionId,
               const std::shared_ptr<const TableHandler>& handler) {
        ASSERT_TRUE(session_.slot(table)->inbox.pushText(std::to_string(number)));
        ASSERT_TRUE(postTableUpdate(*pool_, session_, handler, table, connectionId));
    }

    // The shape of the real table routine: pops one text and records it.
    std::shared_ptr<const TableHandler> recordingHandler() {
        return std::make_shared<const TableHandler>([this](int table, std::uint32_t connectionId) {
            TableLog& log = *logs_[table - 1];
            if (log.inside.fetch_add(1) != 0) {
                log.overlapped = true;
            }
            std::string text;
            if (session_.slot(table)->inbox.popText(text)) {
                log.processed.push_back(std::stoi(text));
                log.connections.push_back(connectionId);
            } else {
                log.missing++;
            }
            std::this_thread::yield();  // widen the window in which a second run could enter
            log.inside.fetch_sub(1);
        });
    }

    SessionState session_;
    std::unique_ptr<WorkerPool> pool_;  // stopped before the session's tables go
    std::vector<std::unique_ptr<TableLog>> logs_;
};

TEST_F(TableOrderTest, EachTableKeepsItsOrderUnderLoad) {
    constexpr int kTables = 6;
    constexpr int kUpdates = 400;
    makeTables(kTables, 6, 12);
    const auto handler = recordingHandler();

    // Bursts per table, so that idle workers often pick up several tasks of one table at once.
    std::vector<int> pushed(kTables + 1, 0);
    for (int round = 0; pushed[1] < kUpdates || pushed[kTables] < kUpdates; ++round) {
        for (int table = 1; table <= kTables; ++table) {
            const int burst = 1 + (round + table) % 5;
            for (int b = 0; b < burst && pushed[table] < kUpdates; ++b) {
                const int number = pushed[table]++;
                queue(table, number, static_cast<std::uint32_t>(1000 * table + number), handler);
            }
        }
    }
    ASSERT_TRUE(pool_->stopPool(1));

    for (int table = 1; table <= kTables; ++table) {
        SCOPED_TRACE(table);
        TableLog& log = *logs_[table - 1];
        std::vector<int> expected;
        std::vector<std::uint32_t> expectedConnections;
        for (int i = 0; i < kUpdates; ++i) {
            expected.push_back(i);
            expectedConnections.push_back(static_cast<std::uint32_t>(1000 * table + i));
        }
        EXPECT_FALSE(log.overlapped.load()) << "two updates of one table ran at once";
        EXPECT_EQ(log.missing.load(), 0);
        EXPECT_EQ(log.processed, expected);
        // Every run carries the connection id of one of its table's tasks, each exactly once
        // (which task's run takes which text is up to the workers).
        std::sort(log.connections.begin(), log.connections.end());
        EXPECT_EQ(log.connections, expectedConnections);
        EXPECT_EQ(session_.slot(table)->inbox.count(), 0u);
    }
}

// Two threads in all: while table 1's first update waits, its second update must not keep the
// other thread from table 2's update.
TEST_F(TableOrderTest, AWaitingTableLeavesTheOtherWorkerToOtherTables) {
    makeTables(2, 2, 2);
    std::mutex mutex;
    std::condition_variable cv;
    bool table2Done = false;
    bool releaseTable1 = false;
    std::vector<int> table1Seen;
    std::atomic<bool> table1Overlapped{false};
    std::atomic<int> table1Inside{0};

    const auto handler = std::make_shared<const TableHandler>([&](int table, std::uint32_t) {
        std::string text;
        session_.slot(table)->inbox.popText(text);
        std::unique_lock lock(mutex);
        if (table == 2) {
            table2Done = true;
            cv.notify_all();
            return;
        }
        if (table1Inside.fetch_add(1) != 0) {
            table1Overlapped = true;
        }
        table1Seen.push_back(std::stoi(text));
        if (text == "1") {
            cv.wait_for(lock, 10s, [&] { return releaseTable1; });
        }
        table1Inside.fetch_sub(1);
    });

    queue(1, 1, 1, handler);
    queue(1, 2, 2, handler);
    queue(2, 1, 3, handler);
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(cv.wait_for(lock, 5s, [&] { return table2Done; }))
            << "table 2 waited behind table 1";
        releaseTable1 = true;
        cv.notify_all();
    }
    ASSERT_TRUE(pool_->stopPool(1));
    EXPECT_FALSE(table1Overlapped.load());
    EXPECT_EQ(table1Seen, (std::vector<int>{1, 2}));
}

TEST_F(TableOrderTest, AFailingUpdateDoesNotStrandTheTablesLaterUpdates) {
    makeTables(1, 3, 3);
    std::vector<int> seen;
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    const auto handler = std::make_shared<const TableHandler>([&](int table, std::uint32_t) {
        std::string text;
        session_.slot(table)->inbox.popText(text);
        std::unique_lock lock(mutex);
        seen.push_back(std::stoi(text));
        if (text == "1") {
            // Hold the table so that the next updates are handed to this run's worker.
            cv.wait_for(lock, 10s, [&] { return release; });
            throw std::runtime_error("update failed");
        }
    });
    queue(1, 1, 1, handler);
    queue(1, 2, 1, handler);
    queue(1, 3, 1, handler);
    // The other two workers hand their runs to the busy one.
    TableSlot& slot = *session_.slot(1);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    bool handedOver = false;
    while (!handedOver && std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard runs(slot.runsLock);
            handedOver = slot.pendingRuns.size() == 2;
        }
        std::this_thread::sleep_for(1ms);
    }
    {
        std::lock_guard lock(mutex);
        release = true;
        cv.notify_all();
    }
    EXPECT_TRUE(handedOver) << "the runs were not handed to the busy worker";
    ASSERT_TRUE(pool_->stopPool(1));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace velmora
