#include "platform/file_system.h"
#include "platform/path_text.h"
#include "platform/private_file.h"
#include "support/file_readers.h"
#include "support/write_faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class RealFileSystem : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("velmora-files-" + std::to_string(std::random_device{}()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(dir_, error);
    }

    static void writeBytes(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::string readBytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> filesInDir() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.push_back(pathText(entry.path().filename()));
        }
        return names;
    }

    FileSystem& files = realFileSystem();
    fs::path dir_;
};

TEST_F(RealFileSystem, ReadTellsMissingFromFailed) {
    const std::string bytes = "a\0b\r\n\xFF"s;
    writeBytes(dir_ / "f", bytes);
    fs::create_directories(dir_ / "folder");
    struct Case {
        const char* name;
        fs::path path;
        ReadStatus expected;
    };
    const Case cases[] = {
        {"whole file, bytes as they are", dir_ / "f", ReadStatus::Ok},
        {"no such file", dir_ / "missing", ReadStatus::Missing},
        {"missing folder on the way", dir_ / "nowhere" / "f", ReadStatus::Missing},
        {"a file where a folder should be", dir_ / "f" / "g", ReadStatus::Missing},
        // A folder is there but cannot be read as a file: a writer must not take it as absent.
        {"a folder", dir_ / "folder", ReadStatus::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content = "old";
        EXPECT_EQ(files.read(c.path, content), c.expected);
        if (c.expected == ReadStatus::Ok) {
            EXPECT_EQ(content, bytes);
        }
    }
}

TEST_F(RealFileSystem, ReplaceKeepsPermissions) {
    const fs::path path = dir_ / "pz.ini";
    ASSERT_TRUE(files.replaceFile(path, "first"));
    EXPECT_EQ(readBytes(path), "first");

    // A file holding a secret stays private through a replacement.
    ASSERT_TRUE(makeFilePrivate(path));
    ASSERT_TRUE(isPrivateFile(path));
    ASSERT_TRUE(files.replaceFile(path, "second"));
    EXPECT_EQ(readBytes(path), "second");
    EXPECT_TRUE(isPrivateFile(path));

    // A shared one stays shared.
    ASSERT_TRUE(makeFileShared(path));
    ASSERT_FALSE(isPrivateFile(path));
    ASSERT_TRUE(files.replaceFile(path, "third"));
    EXPECT_FALSE(isPrivateFile(path));
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"pz.ini"}) << "no temporary file is left";

    EXPECT_FALSE(files.replaceFile(dir_ / "nowhere" / "pz.ini", "x"));
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

TEST_F(RealFileSystem, AReplacementThatFailsAtTheRenameLeavesNoTemporary) {
    // The temporary file is written, then cannot be renamed over a folder.
    fs::create_directories(dir_ / "pz.ini" / "inside");
    EXPECT_FALSE(files.replaceFile(dir_ / "pz.ini", "new"));
    EXPECT_TRUE(fs::is_directory(dir_ / "pz.ini" / "inside"));
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"pz.ini"});
}

// The windows read pz.ini on the GUI thread while a lane writes it: a write must not fail because
// a reader has the file open at the moment of the rename (Windows refuses to replace an open file).
TEST_F(RealFileSystem, ReplacementsSucceedWhileTheFileIsBeingRead) {
    const fs::path path = dir_ / "pz.ini";
    ASSERT_TRUE(files.replaceFile(path, "[pz]\nround=0\n"));
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        std::string content;
        while (!done) {
            if (files.read(path, content) == ReadStatus::Ok) {
                ++reads;
                if (content.rfind("[pz]\nround=", 0) != 0 || content.back() != '\n') {
                    ++torn;
                }
            }
        }
    });
    int failed = 0;
    for (int round = 1; round <= 200; ++round) {
        if (!files.replaceFile(path, "[pz]\nround=" + std::to_string(round) + "\n")) {
            ++failed;
        }
    }
    done = true;
    reader.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(readBytes(path), "[pz]\nround=200\n");
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"pz.ini"});
}

TEST_F(RealFileSystem, AppendWritesAtTheEnd) {
    const fs::path path = dir_ / utf8Path("中挂.txt");
    ASSERT_TRUE(files.appendFile(path, "one\r\n"));
    writeBytes(path, readBytes(path) + "two\r\n");
    ASSERT_TRUE(files.appendFile(path, "three\r\n"));
    EXPECT_EQ(readBytes(path), "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(pathText(path.filename()), "中挂.txt");

    EXPECT_FALSE(files.appendFile(dir_ / "nowhere" / "log.txt", "lost"));
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

// What the program creates holds the session token or the record of bets: its owner's alone from
// the start, whatever the folder's mode and the process's creation mask. A log appended to is
// narrowed when others could read it; pz.ini, replaced, keeps the permissions it had.
TEST_F(RealFileSystem, NewFilesAndFoldersAreTheOwnersAlone) {
    if (!test::permissionBits(dir_) || !test::CreationMask::supported()) {
        GTEST_SKIP() << "this system keeps no permission bits: new files take their folder's "
                        "access list";
    }
    fs::permissions(dir_, fs::perms(0755));
    const test::CreationMask permissive(0);
    ASSERT_TRUE(files.replaceFile(dir_ / "pz.ini", "[pz]\r\nsid=x\r\n"));
    ASSERT_TRUE(files.createDirectories(dir_ / "Log" / "deeper"));
    ASSERT_TRUE(files.appendFile(dir_ / "Log" / "bets.txt", "line\r\n"));
    EXPECT_EQ(test::permissionBits(dir_ / "pz.ini"), 0600u);
    EXPECT_EQ(test::permissionBits(dir_ / "Log"), 0700u);
    EXPECT_EQ(test::permissionBits(dir_ / "Log" / "deeper"), 0700u);
    EXPECT_EQ(test::permissionBits(dir_ / "Log" / "bets.txt"), 0600u);

    fs::permissions(dir_ / "pz.ini", fs::perms(0644));
    fs::permissions(dir_ / "Log" / "bets.txt", fs::perms(0664));
    ASSERT_TRUE(files.replaceFile(dir_ / "pz.ini", "[pz]\r\nsid=y\r\n"));
    ASSERT_TRUE(files.appendFile(dir_ / "Log" / "bets.txt", "line\r\n"));
    EXPECT_EQ(test::permissionBits(dir_ / "pz.ini"), 0644u);
    EXPECT_EQ(test::permissionBits(dir_ / "Log" / "bets.txt"), 0600u);
    EXPECT_EQ(readBytes(dir_ / "Log" / "bets.txt"), "line\r\nline\r\n");
}

// The process's file-size limit makes writes past it fail as on a full disk: a write takes what
// fits and the next one is refused.
TEST_F(RealFileSystem, AnAppendThatDoesNotFitLeavesTheFileAsItWas) {
    const fs::path path = dir_ / "log.txt";
    writeBytes(path, "earlier\r\n");
    if (!test::FileSizeLimit::supported()) {
        GTEST_SKIP() << "this system has no file-size limit to stand for a full disk";
    }
    const std::string line(53, 'x');
    {
        const test::FileSizeLimit full(9 + 20);  // room for a part of the line only
        EXPECT_FALSE(files.appendFile(path, line + "\r\n"));
    }
    EXPECT_EQ(readBytes(path), "earlier\r\n") << "the line is lost whole, never cut";
    ASSERT_TRUE(files.appendFile(path, "second\r\n")) << "room again";
    EXPECT_EQ(readBytes(path), "earlier\r\nsecond\r\n");
}

// A process killed while it writes a file through replaceFile leaves its temporary file; a later
// clean-up removes such leftovers, but never the temporary of a writer that is still at work, nor
// files of other names.
TEST_F(RealFileSystem, TemporariesOfKilledWritersAreRemovedLiveOnesStay) {
    const fs::path path = dir_ / "pz.ini";
    writeBytes(path, "[pz]\r\nsid=abc\r\n");
    constexpr int kKills = 3;
    for (int i = 0; i < kKills; ++i) {
        ASSERT_EQ(test::killWriterMidReplace(path), "");
    }
    EXPECT_EQ(filesInDir().size(), 1u + kKills) << "each killed writer left its temporary";
    EXPECT_EQ(readBytes(path), "[pz]\r\nsid=abc\r\n") << "the file itself is whole";

    // A writer at work holds a lock on its temporary; other names are not ours.
    const fs::path live = dir_ / "pz.ini.tmp-42";
    writeBytes(live, "half");
    std::optional<test::LiveWriter> liveWriter(std::in_place, live);
    ASSERT_TRUE(liveWriter->holding());
    for (const char* other : {"pz.ini.tmp-", "pz.ini.tmp-7x", "other.ini.tmp-7", "pz.ini.bak"}) {
        writeBytes(dir_ / other, "keep");
    }

    const StaleTemporaries found = files.removeStaleTemporaries(path);
    liveWriter.reset();
    EXPECT_EQ(found.removed, kKills);
    EXPECT_EQ(found.kept, 0);
    std::vector<std::string> left = filesInDir();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"other.ini.tmp-7", "pz.ini", "pz.ini.bak",
                                              "pz.ini.tmp-", "pz.ini.tmp-42", "pz.ini.tmp-7x"}));
    EXPECT_EQ(files.removeStaleTemporaries(path).removed, 1) << "the writer is gone now";
}

TEST_F(RealFileSystem, CreateDirectories) {
    EXPECT_TRUE(files.createDirectories(dir_ / "Log" / "deeper"));
    EXPECT_TRUE(fs::is_directory(dir_ / "Log" / "deeper"));
    EXPECT_TRUE(files.createDirectories(dir_ / "Log")) << "an existing folder is fine";
    writeBytes(dir_ / "file", "x");
    EXPECT_FALSE(files.createDirectories(dir_ / "file"));
    EXPECT_FALSE(files.createDirectories(dir_ / "file" / "sub"));
}

TEST_F(RealFileSystem, PrivateMeansNoReadingByOthers) {
    const fs::path path = dir_ / "secret";
    writeBytes(path, "x");
    struct Case {
        const char* name;
        bool (*change)(const fs::path&);
        bool expected;
    };
    const Case cases[] = {
        {"owner only", makeFilePrivate, true},
        {"everyone may read", makeFileShared, false},
        {"owner only again", makeFilePrivate, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.change(path));
        EXPECT_EQ(isPrivateFile(path), c.expected);
        EXPECT_EQ(readBytes(path), "x") << "the owner still reads it";
    }
    EXPECT_FALSE(isPrivateFile(dir_ / "missing"));
    EXPECT_FALSE(makeFilePrivate(dir_ / "missing"));
}

}  // namespace
}  // namespace velmora
