// One program per program folder: the lock, its holder's id, and a lock file nobody holds.
#include "platform/folder_lock.h"
#include "platform/process_info.h"
#include "support/temp_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::string lockFileText(const fs::path& folder) {
    std::ifstream in(folder / FolderLock::kFileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FolderLockTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder_); }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path folder_ = testing::uniqueTempPath("velmora-lock-");
};

TEST_F(FolderLockTest, ASecondLockIsRefusedWithTheHoldersIdUntilTheFirstGoes) {
    FolderLock::Result first = FolderLock::acquire(folder_);
    ASSERT_TRUE(first.lock) << first.problem;
    EXPECT_EQ(lockFileText(folder_), std::to_string(currentProcessId()));

    const FolderLock::Result second = FolderLock::acquire(folder_);
    EXPECT_FALSE(second.lock);
    EXPECT_TRUE(second.busy);
    EXPECT_EQ(second.holder, currentProcessId());
    EXPECT_EQ(busyFolderText(second.holder),
              "该目录已有程序在运行（进程 " + std::to_string(currentProcessId()) + "）");

    first.lock.reset();
    const FolderLock::Result third = FolderLock::acquire(folder_);
    EXPECT_TRUE(third.lock) << third.problem;
    EXPECT_FALSE(third.busy);
}

TEST_F(FolderLockTest, ALockFileThatNobodyHoldsIsTakenOver) {
    // As a killed program leaves it: its id (a longer one than ours), nobody holding the lock.
    std::ofstream(folder_ / FolderLock::kFileName, std::ios::binary) << "99999999999";
    const FolderLock::Result result = FolderLock::acquire(folder_);
    ASSERT_TRUE(result.lock) << result.problem;
    EXPECT_EQ(lockFileText(folder_), std::to_string(currentProcessId()));
}

TEST_F(FolderLockTest, AFolderThatIsNotThereIsAProblemNotABusyFolder) {
    const FolderLock::Result result = FolderLock::acquire(folder_ / "missing");
    EXPECT_FALSE(result.lock);
    EXPECT_FALSE(result.busy);
    EXPECT_FALSE(result.problem.empty());
    EXPECT_EQ(busyFolderText(0), "该目录已有程序在运行");
}

}  // namespace
}  // namespace velmora
