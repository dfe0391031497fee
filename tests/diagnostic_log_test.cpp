/*
 * Checks maskSecrets on its own, then the diagnostic log that has to apply it to what it writes.
 * The log is one for the whole process: opening, writing and closing are free functions on shared
 * state, so the fixture gives each test its own folder and closes the log afterwards. The tests
 * write lines, read the file back as raw bytes and look at what is there, what is missing and
 * where lines begin and end. They cover closing during writes, rotation, a full disk and a folder
 * that cannot be made.
 */
#include "platform/diagnostic_log.h"
#include "platform/path_text.h"
#include "platform/secret_mask.h"
#include "support/write_faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(MaskSecrets, QueryValuesAndJsonMembers) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // Keys match in any case, as TOKEN and Sid show, and keep their spelling. A value that is not
    // a string is replaced whole by a bare ***, so the masked text need not be valid JSON. For an
    // object this means finding its real end: the brace inside "s}e" does not close it.
    const Case cases[] = {
        // Query strings: the value ends at '&', '#', a quote or a blank.
        {"/proxy/login?phone=138&password=p%40ss&v=2", "/proxy/login?phone=138&password=***&v=2"},
        {"/bet/open?sid=3f9a07c2&x=1#frag", "/bet/open?sid=***&x=1#frag"},
        {"?pwd=a b&TOKEN=abc", "?pwd=*** b&TOKEN=***"},
        {"GET https://h/p?Sid=x HTTP/1.1", "GET https://h/p?Sid=*** HTTP/1.1"},
        {"sid=", "sid="},                                            // nothing to hide
        {"presid=1&sidecar=2&side=3", "presid=1&sidecar=2&side=3"},  // other keys stay
        // JSON members, strings and other values, with blanks around the colon.
        {R"({"action":"hallLogin","sid":"3f9a07c2","site":1})",
         R"({"action":"hallLogin","sid":"***","site":1})"},
        {R"({"password" : "a\"b,c", "token":12345, "x":"sid"})",
         R"({"password" : "***", "token":***, "x":"sid"})"},
        {R"({"token":{"v":"s}e"},"n":1})", R"({"token":***,"n":1})"},
        {R"({"msg":"sid=abc"})", R"({"msg":"sid=***"})"},  // a query inside a string
        // A JSON text quoted inside another, with a quote in the secret.
        {R"({"frame":"{\"sid\":\"ab\\\"cd\",\"n\":1}"})",
         R"({"frame":"{\"sid\":\"***\",\"n\":1}"})"},
        {R"({"sid":"cut off)", R"({"sid":"***)"},
        {"no secrets here: phone=138", "no secrets here: phone=138"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(maskSecrets(c.input), c.expected);
    }
}

class DiagnosticLog : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number keeps apart runs that share the temporary folder, the test name the
        // tests of one run. The folder is only named here; a test that needs it before the log
        // opens creates it.
        dir_ = fs::temp_directory_path() /
               ("velmora-diag-" + std::to_string(std::random_device{}()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        // Close first: the open log would otherwise carry over into the next test, and Windows may
        // refuse to delete a file still in use.
        closeDiagnosticLog();
        std::error_code error;
        // The error code keeps a failed clean-up from throwing.
        fs::remove_all(dir_, error);
    }
    std::string logText(const char* name = "velmora.log") const {
        // Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as
        // empty text.
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

TEST_F(DiagnosticLog, LinesReachTheFileWithTheirLevelAndSecretsMasked) {
    diag::info("before the log is open {}", 1);  // dropped, harmless
    EXPECT_FALSE(diag::isOpen());

    ASSERT_TRUE(openDiagnosticLog(dir_));  // the folder is made
    diag::info("feed {} closed: {}", 2, "idle");
    diag::warn("service answered {}", 406);
    diag::error("request {}", "https://svc/proxy/login?phone=138&password=hunter2");
    diag::info("frame {}", R"({"action":"login","sid":"3f9a07c2de58"})");

    const std::string text = logText();  // each line is on disk without a close
    EXPECT_NE(text.find("info ["), std::string::npos);
    EXPECT_NE(text.find("feed 2 closed: idle\n"), std::string::npos);
    EXPECT_NE(text.find("warning ["), std::string::npos);
    EXPECT_NE(text.find("service answered 406\n"), std::string::npos);
    EXPECT_NE(text.find("error ["), std::string::npos);
    EXPECT_NE(text.find("phone=138&password=***\n"), std::string::npos);
    EXPECT_NE(text.find(R"("sid":"***")"), std::string::npos);
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("3f9a07c2de58"), std::string::npos);
    EXPECT_EQ(text.find("before the log is open"), std::string::npos);

    closeDiagnosticLog();
    EXPECT_FALSE(diag::isOpen());
    diag::error("after the close");
    closeDiagnosticLog();  // twice is harmless
    // Compared with the text read before the close, so a late line would show even if only part of
    // it were written.
    EXPECT_EQ(logText(), text);
}

TEST_F(DiagnosticLog, LinesFromManyThreadsStayWhole) {
    ASSERT_TRUE(openDiagnosticLog(dir_));
    // 800 lines of some 150 bytes are about 120 kB, well under the size at which the log rotates,
    // so logText() sees all that were kept.
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                diag::info("thread {} line {} {}", t, i, std::string(100, 'x'));
            }
        });
    }
    // Closing while others write loses lines but nothing else.
    threads.emplace_back([] { closeDiagnosticLog(); });
    // All writers must end before the log is reopened; otherwise one of their lines could land
    // after "reopened" and fail the last check.
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(openDiagnosticLog(dir_));
    diag::info("reopened");
    closeDiagnosticLog();

    std::istringstream lines(logText());
    for (std::string line; std::getline(lines, line);) {
        // How many lines survive depends on when the close falls, so only their form is checked: a
        // torn or mixed line would not end in the full run of 100 x.
        if (line.find("thread ") != std::string::npos) {
            EXPECT_TRUE(line.ends_with(std::string(100, 'x'))) << line;
        }
    }
    EXPECT_TRUE(logText().ends_with("reopened\n"));
}

TEST_F(DiagnosticLog, RotatesAtOneMebibyteKeepingTwoOlderFiles) {
    ASSERT_TRUE(openDiagnosticLog(dir_));
    const std::string filler(1000, 'r');
    for (int i = 0; i < 5000; ++i) {  // about 5 MiB
        diag::info("{} {}", i, filler);
    }
    closeDiagnosticLog();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        names.push_back(pathText(entry.path().filename()));
        // Three files of at most 1 MiB cannot hold all the lines, so the oldest must have been
        // dropped.
        EXPECT_LE(fs::file_size(entry.path()), 1024u * 1024u) << names.back();
    }
    // Directory order is unspecified. Sorted, "velmora.1.log" comes before "velmora.log" because
    // '1' is less than 'l'.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"velmora.1.log", "velmora.2.log", "velmora.log"}));
    EXPECT_NE(logText().find("4999 r"), std::string::npos) << "the newest lines are in velmora.log";
}

// A full disk loses lines, whole: never a part of one for the next line, or the next run's first,
// to be joined to. A file an earlier program left cut short is ended before the first new line.
TEST_F(DiagnosticLog, AFullDiskLosesWholeLinesOnly) {
    fs::create_directories(dir_);
    // The temporary stream closes at the end of the statement, so the unfinished line, without a
    // newline, is on disk before the log opens the file.
    std::ofstream(dir_ / "velmora.log", std::ios::binary)
        << "2026-01-01 00:00:00.000 info [1] cut sh";
    if (!test::FileSizeLimit::supported()) {
        GTEST_SKIP() << "this system has no file-size limit to stand for a full disk";
    }
    ASSERT_TRUE(openDiagnosticLog(dir_));
    diag::info("first");
    {
        // Room for a few bytes more only, as on a disk that has just filled up.
        const test::FileSizeLimit full(fs::file_size(dir_ / "velmora.log") + 40);
        // Neither line fits in the 40 bytes left. The second one shows that the log still leaves
        // nothing behind when a failed write came just before.
        diag::info("lost {}", std::string(5000, 'x'));
        diag::info("lost too {}", std::string(100, 'y'));
    }
    diag::info("after");
    closeDiagnosticLog();

    const std::string text = logText();
    EXPECT_EQ(text.find("lost"), std::string::npos) << text;
    EXPECT_TRUE(text.starts_with("2026-01-01 00:00:00.000 info [1] cut sh\n")) << text;
    EXPECT_TRUE(text.ends_with("after\n")) << text;
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_TRUE(line.starts_with("20")) << "a line joined to another: " << line;
    }
    // The three are the cut-short line, now ended, then "first" and "after"; a leftover piece
    // ended by a newline of its own would make four.
    EXPECT_EQ(count, 3);
}

TEST_F(DiagnosticLog, AFolderThatCannotBeMadeLeavesTheLogOff) {
    fs::create_directories(dir_);
    // A regular file in the middle of the path makes creating the folder fail whatever rights the
    // test runs with.
    std::ofstream(dir_ / "file") << "x";
    EXPECT_FALSE(openDiagnosticLog(dir_ / "file" / "logs"));
    EXPECT_FALSE(diag::isOpen());
    diag::error("dropped");
}

}  // namespace
}  // namespace velmora
