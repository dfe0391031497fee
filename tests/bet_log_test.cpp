#include "betting/bet_log.h"

#include "platform/local_time.h"
#include "support/fake_file_system.h"
#include "text/encodings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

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

}  // namespace
}  // namespace velmora
