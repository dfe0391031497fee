// One program per program folder: the lock, its holder's id, and a lock file nobody holds.
#include "platform/folder_lock.h"
#include "platform/process_info.h"
#include "support/file_readers.h"
#include "support/temp_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Reads the file in binary, so a stray line end or leftover byte would show in the comparison; a
// file that cannot be opened reads as empty text.
std::string lockFileText(const fs::path& folder) {
    std::ifstream in(folder / FolderLock::kFileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// GoogleTest builds a new fixture for each test, so each one gets its own folder_ path, created
// before the test and removed after it.
class FolderLockTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder_); }
    void TearDown() override {
        // The error_code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path folder_ = testing::uniqueTempPath("velmora-lock-");
};

TEST_F(FolderLockTest, ASecondLockIsRefusedWithTheHoldersIdUntilTheFirstGoes) {
    FolderLock::Result first = FolderLock::acquire(folder_);
    ASSERT_TRUE(first.lock) << first.problem;
    EXPECT_EQ(lockFileText(folder_), std::to_string(currentProcessId()));

    // The same process asks again while first.lock is alive: the lock must hold even against its
    // own process, which is why the reported holder is our own id.
    const FolderLock::Result second = FolderLock::acquire(folder_);
    EXPECT_FALSE(second.lock);
    EXPECT_TRUE(second.busy);
    EXPECT_EQ(second.holder, currentProcessId());

    // Destroying the lock object is what frees the folder; the third attempt then succeeds in the
    // same process.
    first.lock.reset();
    const FolderLock::Result third = FolderLock::acquire(folder_);
    EXPECT_TRUE(third.lock) << third.problem;
    EXPECT_FALSE(third.busy);
}

TEST_F(FolderLockTest, ALockFileThatNobodyHoldsIsTakenOver) {
    // As a killed program leaves it: its id (a longer one than ours), nobody holding the lock.
    std::ofstream(folder_ / FolderLock::kFileName, std::ios::binary) << "99999999999";
    // The old text has to go completely: writing an id such as 1234 over the eleven nines without
    // cutting the file would leave 12349999999.
    const FolderLock::Result result = FolderLock::acquire(folder_);
    ASSERT_TRUE(result.lock) << result.problem;
    EXPECT_EQ(lockFileText(folder_), std::to_string(currentProcessId()));
}

TEST_F(FolderLockTest, AFolderThatIsNotThereIsAProblemNotABusyFolder) {
    // The caller can tell "another program runs here" from "this folder cannot be used": busy
    // stays false and problem carries the reason.
    const FolderLock::Result result = FolderLock::acquire(folder_ / "missing");
    EXPECT_FALSE(result.lock);
    EXPECT_FALSE(result.busy);
    EXPECT_FALSE(result.problem.empty());
}

std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A lock file that is not a file of its own may lead to the bet log: it is refused, and what it
// leads to is neither cut nor written, nor created when missing.
TEST_F(FolderLockTest, ALockThatIsALinkOrNoFileOfItsOwnIsRefusedAndLeftAlone) {
    const fs::path log = folder_ / "Log" / "bets.txt";
    const fs::path lock = folder_ / FolderLock::kFileName;
    const std::string record = "2024-05-01 13:04:05   won 95\r\n";
    // Each maker puts something other than a plain, single-named file at the lock's path and
    // returns false when the system cannot do so. The lambdas capture nothing, which lets them
    // convert to the function pointer.
    const struct {
        const char* name;
        bool (*make)(const fs::path& log, const fs::path& lock);
    } cases[] = {
        {"a symbolic link to the bet log",
         [](const fs::path& log, const fs::path& lock) {
             return test::makeSymbolicLink(log, lock);
         }},
        {"a symbolic link to a missing file",
         [](const fs::path& log, const fs::path& lock) {
             // The link is left dangling on purpose: opening it in a creating mode would bring the
             // bet log into being through the link.
             fs::remove(log);
             return test::makeSymbolicLink(log, lock);
         }},
        {"a hard link of the bet log",
         [](const fs::path& log, const fs::path& lock) {
             std::error_code error;
             fs::create_hard_link(log, lock, error);
             return !error;
         }},
        {"a folder",
         [](const fs::path&, const fs::path& lock) { return fs::create_directory(lock); }},
        {"a named pipe",
         [](const fs::path&, const fs::path& lock) { return test::makeNamedPipe(lock); }},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, since a lock entry left by the one before would
        // make the next maker fail and its case be skipped unnoticed.
        fs::remove_all(folder_);
        fs::create_directories(log.parent_path());
        std::ofstream(log, std::ios::binary) << record;
        if (!c.make(log, lock)) {
            continue;  // the system makes no such thing for a test (Windows: no links, no pipes)
        }
        ++made;
        // Noted after the maker has run, because the dangling link case removes the log; acquire
        // must leave either state unchanged.
        const bool logWasThere = fs::exists(log);

        const FolderLock::Result result = FolderLock::acquire(folder_);

        EXPECT_FALSE(result.lock);
        EXPECT_FALSE(result.busy);
        EXPECT_TRUE(result.notOwnFile);
        EXPECT_EQ(result.file, lock);
        EXPECT_NE(notOwnLockText(result.file).find("velmora.lock"), std::string::npos);
        EXPECT_EQ(fs::exists(log), logWasThere);
        if (logWasThere) {
            EXPECT_EQ(fileText(log), record);
        }
    }
    // If every maker failed, nothing was checked, and the test reports a skip rather than a pass.
    if (made == 0) {
        GTEST_SKIP() << "this system makes none of these for a test";
    }
}

}  // namespace
}  // namespace velmora
