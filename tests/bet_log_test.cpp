#include "betting/bet_log.h"

#include "platform/local_time.h"
#include "support/fake_file_system.h"
#include "text/encodings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(BetLogLine, StampIsTheLocalTime) {
    const std::chrono::system_clock::time_point when{std::chrono::seconds(1700000000)};
    struct Case {
        const char* zone;
        const char* expected;
    };
    const Case cases[] = {
        {"UTC0", "2023-11-14 22:13:20   桌A"},
        {"CST-8", "2023-11-15 06:13:20   桌A"},  // the next day
        {"EST5EDT", "2023-11-14 17:13:20   桌A"},
    };
    const std::optional<std::string> previous = processTimeZone();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        setProcessTimeZone(c.zone);
        EXPECT_EQ(logLineText("桌A", when), c.expected);
    }
    setProcessTimeZone(previous);
}

TEST(BetLogOnAFailingDisk, ALineThatCannotBeWrittenIsReportedLost) {
    const std::filesystem::path log = "/program/Log/log.txt";
    testing::FakeFileSystem files;
    files.setFile(log, "earlier\r\n");

    // A line that does not fit is lost whole: the file stays as it was, and the next line starts
    // on a line of its own.
    files.setFreeBytes(10);
    EXPECT_FALSE(appendLogLine("桌A中奖----------盈利为:95", log, files));
    EXPECT_EQ(files.file(log), "earlier\r\n");

    files.setFreeBytes(std::nullopt);
    EXPECT_TRUE(appendLogLine("second", log, files));
    const std::string after = *files.file(log);
    EXPECT_TRUE(after.starts_with("earlier\r\n")) << after;
    EXPECT_EQ(after.find("\r\n", 9), after.size() - 2) << after;
    EXPECT_TRUE(after.ends_with("   second\r\n"));

    // A log that does not exist yet cannot be created in a read-only folder.
    files.setReadOnly("/program/Log");
    EXPECT_FALSE(appendLogLine("lost", "/program/Log/new.txt", files));
    EXPECT_FALSE(files.file("/program/Log/new.txt"));
    EXPECT_TRUE(appendLogLine("kept", log, files)) << "an existing log can still grow";
    EXPECT_TRUE(files.file(log)->ends_with(utf8ToGbk("   kept") + "\r\n"));
}

// Lines kept while the disk fails go to their own files, with the time they were settled at, once
// it mends; beyond the bound a line is dropped and counted, and the person is told of each change
// once.
TEST(BetLogOnAFailingDisk, LinesWaitUpToTheBoundAndGoInWithTheirOwnTimes) {
    const std::filesystem::path real = "/program/Log/中挂.txt";
    const std::filesystem::path simulated = "/program/Log/模拟.txt";
    testing::FakeFileSystem files;
    files.addFolder("/program/Log");
    BetLog log(files, 2);
    const auto at = [](int second) {
        return std::chrono::system_clock::time_point{std::chrono::seconds(1700000000 + second)};
    };
    using Change = BetLogEvent::Change;
    const struct {
        const char* message;
        std::filesystem::path path;
        BetLog::Fate fate;
        std::optional<Change> told;
    } steps[] = {
        {"a", real, BetLog::Fate::Waiting, Change::Failing},
        {"b", simulated, BetLog::Fate::Waiting, std::nullopt},
        {"c", real, BetLog::Fate::Dropped, Change::Dropping},
        {"d", real, BetLog::Fate::Dropped, std::nullopt},
    };
    files.setFreeBytes(0);
    int second = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.message);
        const BetLog::Result result = log.write(step.message, step.path, at(second++));
        EXPECT_EQ(result.fate, step.fate);
        EXPECT_EQ(result.change ? std::optional<Change>(result.change->change) : std::nullopt,
                  step.told);
        ASSERT_TRUE(result.trouble);
        EXPECT_EQ(result.trouble->bound, 2u);
    }
    EXPECT_EQ(log.waitingLines(),
              (std::vector<std::string>{logLineText("a", at(0)), logLineText("b", at(1))}));
    EXPECT_FALSE(log.retry().change) << "still full: nothing new to tell";
    EXPECT_EQ(files.file(real).value_or(""), "") << "nothing, not a part of a line";

    files.setFreeBytes(std::nullopt);
    const BetLog::Result mended = log.retry();
    ASSERT_TRUE(mended.change);
    EXPECT_EQ(mended.change->change, Change::Recovered);
    EXPECT_EQ(mended.change->written, 2u);
    EXPECT_EQ(mended.change->trouble.dropped, 2u);
    EXPECT_FALSE(mended.trouble);
    EXPECT_FALSE(log.failing());
    EXPECT_EQ(files.file(real), utf8ToGbk(logLineText("a", at(0))) + "\r\n");
    EXPECT_EQ(files.file(simulated), utf8ToGbk(logLineText("b", at(1))) + "\r\n");

    const BetLog::Result next = log.write("e", real, at(9));
    EXPECT_EQ(next.fate, BetLog::Fate::Written);
    EXPECT_FALSE(next.change);
    EXPECT_FALSE(next.trouble);
}

}  // namespace
}  // namespace velmora
