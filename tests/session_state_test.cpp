#include "model/session_state.h"

#include "model/settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(SessionStateTest, StartsWithThreeEmptyTables) {
    SessionState session;
    EXPECT_STREQ(kProgramVersion, "2.3.6");
    ASSERT_EQ(session.tableCount(), 3);
    ASSERT_EQ(session.tableBetStates.size(), 3u);
    for (int table = 1; table <= 3; ++table) {
        SCOPED_TRACE(table);
        const TableSlot* slot = session.slot(table);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->name, "");
        EXPECT_EQ(slot->tableKey, "");
        EXPECT_FALSE(slot->display.bound());
        ASSERT_NE(session.betStateOf(table), nullptr);
        EXPECT_EQ(session.betStateOf(table)->lastRoundNo, "");
    }
    EXPECT_NE(session.slot(1), session.slot(2)) << "one record per table";
    EXPECT_EQ(session.slot(0), nullptr);
    EXPECT_EQ(session.slot(4), nullptr);
    EXPECT_EQ(session.betStateOf(0), nullptr);
    EXPECT_EQ(session.betStateOf(4), nullptr);
    EXPECT_EQ(session.view.panelCount(), 0);
    EXPECT_FALSE(session.cleanedUp());
}

TEST(SessionStateTest, CleanUpStopsFirstThenReleasesEverythingOnce) {
    SessionState session;
    session.view.bindPanels(3);
    session.tableRuntime.slots[0]->display.store = session.view.panel(1);
    session.phone.set("13800000000");
    session.tableRuntime.sid.set("token");
    session.hallBalance.set("100");

    // What each hook sees when it runs: nothing has been stopped or released before the hooks.
    std::vector<std::string> log;
    for (int hook = 1; hook <= 3; ++hook) {
        session.addStopHook([&, hook] {
            log.push_back("hook" + std::to_string(hook));
            const bool untouched = session.tableCount() == 3 && session.view.panelCount() == 3 &&
                                   session.phone.get() == "13800000000";
            log.push_back(untouched ? "untouched" : "already released");
        });
    }

    session.cleanUp();
    EXPECT_EQ(log, (std::vector<std::string>{"hook3", "untouched", "hook2", "untouched", "hook1",
                                             "untouched"}));
    EXPECT_TRUE(session.cleanedUp());
    EXPECT_EQ(session.tableCount(), 0);
    EXPECT_TRUE(session.tableBetStates.empty());
    EXPECT_EQ(session.view.panelCount(), 0);
    EXPECT_EQ(session.phone.get(), "");
    EXPECT_EQ(session.tableRuntime.sid.get(), "");
    EXPECT_EQ(session.hallBalance.get(), "");

    session.cleanUp();
    EXPECT_EQ(log.size(), 6u) << "the clean-up runs once";

    bool late = false;
    session.addStopHook([&] { late = true; });
    EXPECT_TRUE(late) << "something started after the clean-up is stopped at once";
}

TEST(SessionStateTest, DestructionRunsTheCleanUp) {
    int stops = 0;
    {
        SessionState session;
        session.addStopHook([&] { ++stops; });
    }
    EXPECT_EQ(stops, 1);
    {
        SessionState session;
        session.addStopHook([&] { ++stops; });
        session.cleanUp();
    }
    EXPECT_EQ(stops, 2) << "not again after an explicit clean-up";
}

// A table update that is still running on the feed's thread while the clean-up begins: the
// clean-up must wait for it before releasing the tables (under AddressSanitizer a release first is
// a heap-use-after-free, under ThreadSanitizer a race). The feed belongs to the composition root,
// which stops it (joining its thread) in the first hook it registers, so that it stops last.
TEST(SessionStateTest, CleanUpWaitsForARunningUpdateBeforeReleasingTables) {
    SessionState session;
    ASSERT_TRUE(installTables(session, {{"百家乐1", "2-1"}, {"百家乐2", "2-2"}}));
    std::atomic<bool> cleanUpBegun{false};
    std::atomic<bool> updateStarted{false};
    std::atomic<bool> feedStopped{false};
    std::atomic<int> touches{0};
    std::atomic<bool> updateFinished{false};
    std::thread feedThread([&] {
        updateStarted = true;
        if (!waitUntil([&] { return cleanUpBegun.load(); })) {
            return;
        }
        // Keep working on the table for a while after the clean-up has begun.
        const auto until = std::chrono::steady_clock::now() + 100ms;
        while (std::chrono::steady_clock::now() < until) {
            TableSlot* slot = session.slot(2);
            std::lock_guard lock(slot->updateLock);
            slot->round.serial = std::to_string(touches.load());
            session.betStateOf(2)->uiLock.enter();
            session.betStateOf(2)->lastRoundNo = slot->round.serial;
            session.betStateOf(2)->uiLock.leave();
            touches++;
        }
        updateFinished = true;
        // A closed feed delivers nothing more.
        waitUntil([&] { return feedStopped.load(); });
    });
    session.addStopHook([&] {
        feedStopped = true;
        feedThread.join();
    });
    session.addStopHook([&] { cleanUpBegun = true; });
    ASSERT_TRUE(waitUntil([&] { return updateStarted.load(); }));

    session.cleanUp();
    EXPECT_TRUE(updateFinished.load()) << "the clean-up returned before the update ended";
    EXPECT_GT(touches.load(), 0);
    EXPECT_EQ(session.tableCount(), 0);
}

// The tables are set up once: a second set-up would free table slots under running updates.
TEST(SessionStateTest, TablesAreInstalledOnceAndASecondSetUpIsRefused) {
    SessionState session;
    const std::vector<TableEntry> first = {{"百家乐1", "2-1"}, {"百家乐2", "2-2"}};
    ASSERT_TRUE(installTables(session, first));
    TableSlot* slot = session.slot(2);
    TableStore* panel = session.view.panel(2);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->name, "百家乐2");
    EXPECT_EQ(slot->display.store, panel);
    EXPECT_EQ(panel->text(TableStore::Label::Title), "百家乐2");

    EXPECT_FALSE(installTables(session, {{"别的", "9-9"}}));
    EXPECT_EQ(session.tableCount(), 2);
    EXPECT_EQ(session.slot(2), slot) << "the slot a running update holds is still there";
    EXPECT_EQ(session.view.panel(2), panel);
    EXPECT_EQ(slot->name, "百家乐2");
}

}  // namespace
}  // namespace velmora
