#include "platform/path_text.h"
#include "platform/process_info.h"
#include "platform/process_launcher.h"
#include "platform/system_url_opener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RecordingLauncher : public ProcessLauncher {
public:
    bool start(const std::vector<std::string>& command) override {
        started.push_back(command);
        return succeed;
    }
    bool openWithDefaultHandler(const std::string& target) override {
        opened.push_back(target);
        return succeed;
    }
    std::vector<std::vector<std::string>> started;
    std::vector<std::string> opened;
    bool succeed = true;
};

TEST(SystemUrlOpener, StartsTheBrowserOnlyForWebAddresses) {
    const char* const refused[] = {
        "file:///etc/passwd",
        "javascript:alert(1)",
        "ftp://host/file",
        "mailto:a@b.c",
        "http://",  // a scheme alone
        " http://host/",
        "xdg-open",
        "-h",
        "",
        "C:\\Windows\\notepad.exe",
    };
    for (const char* url : refused) {
        SCOPED_TRACE(url);
        RecordingLauncher launcher;
        SystemUrlOpener opener(launcher);
        EXPECT_FALSE(opener.openUrl(url));
        EXPECT_TRUE(launcher.started.empty()) << "nothing may be started";
        EXPECT_TRUE(launcher.opened.empty()) << "nothing may be opened";
    }

    // The whole address is handed over as it is, whatever shell characters it holds.
    const char* const accepted[] = {
        "https://download.example/velmora.exe",
        "HTTP://Host/a b?x=1&y=$(reboot);`id`|cat",
    };
    for (const char* url : accepted) {
        SCOPED_TRACE(url);
        RecordingLauncher launcher;
        SystemUrlOpener opener(launcher);
        EXPECT_TRUE(opener.openUrl(url));
        EXPECT_EQ(launcher.opened, std::vector<std::string>{url});
        EXPECT_TRUE(launcher.started.empty()) << "no program of ours comes between";
    }

    RecordingLauncher failing;
    failing.succeed = false;
    EXPECT_FALSE(SystemUrlOpener(failing).openUrl("https://host/"))
        << "a browser that could not be started is reported";
}

class TempFolder {
public:
    TempFolder()
        : path_(fs::temp_directory_path() /
                ("velmora-process-" + std::to_string(std::random_device{}()))) {
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code error;
        fs::remove_all(path_, error);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

bool waitUntilExists(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);  // polling the file that the child makes
    }
    return true;
}

// The helper beside the tests creates the file its one argument names (and fails on any other
// number of arguments), so the file's name shows exactly which arguments arrived.
fs::path createFileHelper() {
    return programDirectory() / VELMORA_CREATE_FILE_HELPER;
}

TEST(SystemProcessLauncher, StartsAProgramWithEachArgumentWhole) {
    TempFolder folder;
    ProcessLauncher& launcher = systemProcessLauncher();
    // Were a shell involved, the first would make two files, "a" and "b;c"; an argument passed in
    // a narrow code page would lose the Chinese name; a bad quoting would cut at the blank.
    const char* const names[] = {"a b;c", "中挂 日志"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const fs::path target = folder.path() / utf8Path(name);
        ASSERT_TRUE(launcher.start({pathText(createFileHelper()), pathText(target)}));
        ASSERT_TRUE(waitUntilExists(target));
    }
    EXPECT_FALSE(fs::exists(folder.path() / "a"));

    EXPECT_FALSE(launcher.start({"velmora-no-such-program-here"}));
    EXPECT_FALSE(launcher.start({}));
}

TEST(ProgramDirectory, IsTheFolderOfTheExecutableNotTheCurrentOne) {
    TempFolder elsewhere;
    const fs::path before = fs::current_path();
    fs::current_path(elsewhere.path());
    const fs::path folder = programDirectory();
    fs::current_path(before);
    EXPECT_TRUE(folder.is_absolute());
    EXPECT_NE(folder, elsewhere.path());
    EXPECT_TRUE(fs::is_regular_file(folder / VELMORA_TEST_PROGRAM)) << folder;
}

TEST(PeakResidentBytes, CountsBytes) {
    constexpr std::size_t kBlock = 64u * 1024u * 1024u;
    auto block = std::make_unique<char[]>(kBlock);
    // Memory is resident once touched; volatile, so that the compiler keeps the stores.
    volatile char* pages = block.get();
    for (std::size_t i = 0; i < kBlock; i += 4096) {
        pages[i] = 1;
    }
    const auto peak = peakResidentBytes();
    ASSERT_TRUE(peak.has_value());
    EXPECT_GE(*peak, kBlock);
    EXPECT_LT(*peak, 64u * kBlock) << "not a count of some smaller unit";
}

}  // namespace
}  // namespace velmora
