// Where the terminal program's password comes from, and when a source is refused.

#include "cli/password_source.h"
#include "platform/private_file.h"
#include "support/betting_fixture.h"
#include "support/file_readers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::cli {
namespace {

namespace fs = std::filesystem;

using test::FileReaders;
using test::ReadersSet;

// The file, or nothing where the system keeps no such readers.
std::optional<fs::path> passwordFile(const velmora::testing::TempDir& folder,
                                     const std::string& name, const std::string& content,
                                     FileReaders readers) {
    const fs::path file = folder.path() / name;
    std::ofstream(file, std::ios::binary) << content;
    const ReadersSet set = test::setFileReaders(file, readers);
    EXPECT_NE(set, ReadersSet::Failed) << name;
    return set == ReadersSet::Done ? std::optional<fs::path>(file) : std::nullopt;
}

TEST(PasswordSource, TheFileThenTheEnvironmentThenThePromptAndEachRefusedWithAReason) {
    const velmora::testing::TempDir folder;
    const auto good = passwordFile(folder, "good", "pw&1\r\nsecond line\n", FileReaders::Owner);
    const auto shared = passwordFile(folder, "shared", "pw\n", FileReaders::OwnerAndGroup);
    const auto open = passwordFile(folder, "open", "pw\n", FileReaders::OwnerAndOthers);
    const auto empty = passwordFile(folder, "empty", "", FileReaders::Owner);
    const auto blankFirst = passwordFile(folder, "blank", "\nlater\n", FileReaders::Owner);
    ASSERT_TRUE(good && open && empty && blankFirst);
    constexpr std::string_view kGroupCase = "file the group may read";
    if (!shared) {
        std::cout << "note: this system keeps no group among a file's readers; the case \""
                  << kGroupCase << "\" is left out\n";
    }
    int prompts = 0;
    auto typed = [&prompts](std::optional<std::string> answer) {
        return [&prompts, answer] {
            ++prompts;
            return answer;
        };
    };

    const struct Case {
        const char* name;
        fs::path file;
        std::optional<std::string> environment;
        std::optional<std::string> answer;  // what the prompt gives
        std::optional<std::string> password;
        std::string problem;  // a part of it
        int prompts;
    } cases[] = {
        {"file: its first line without the break", *good, "env", "typed", "pw&1", "", 0},
        {kGroupCase.data(), shared.value_or(fs::path()), "env", "typed", std::nullopt,
         "readable by its owner only", 0},
        {"file others may read", *open, std::nullopt, "typed", std::nullopt,
         "readable by its owner only", 0},
        {"empty file", *empty, std::nullopt, "typed", std::nullopt, "is empty", 0},
        {"file starting with a blank line", *blankFirst, {}, "typed", std::nullopt, "empty", 0},
        {"missing file", folder.path() / "none", {}, "typed", std::nullopt, "missing", 0},
        {"environment", {}, "from env", "typed", "from env", "", 0},
        {"environment set but empty", {}, "", "typed", std::nullopt, "empty", 0},
        {"prompt", {}, std::nullopt, "typed", "typed", "", 1},
        {"prompt left empty", {}, std::nullopt, "", std::nullopt, "no password was typed", 1},
        {"nobody to ask", {}, std::nullopt, std::nullopt, std::nullopt, "VELMORA_PASSWORD", 1},
    };
    for (const Case& c : cases) {
        if (!shared && c.name == kGroupCase) {
            continue;
        }
        SCOPED_TRACE(c.name);
        prompts = 0;
        const PasswordResult result =
            obtainPassword(PasswordSources{c.file, c.environment, typed(c.answer)});
        EXPECT_EQ(result.password, c.password);
        EXPECT_NE(result.problem.find(c.problem), std::string::npos) << result.problem;
        EXPECT_EQ(result.password.has_value(), result.problem.empty()) << result.problem;
        EXPECT_EQ(prompts, c.prompts);
    }
}

// A password file is read only when it is the user's own regular file that no one else may read
// or change, and only as far as its first line of at most 4 KiB: a pipe never blocks the start
// and a huge file without a line end is never loaded.
TEST(PasswordSource, AFileIsReadOnlyWhenItIsTheUsersOwnAndOnlyItsFirstShortLine) {
    const velmora::testing::TempDir folder;
    const std::string longest(kMaxSecretLineBytes, 'p');
    const auto atLimit = passwordFile(folder, "at-limit", longest, FileReaders::Owner);
    const auto overLimit =
        passwordFile(folder, "over-limit", longest + "p\nrest\n", FileReaders::Owner);
    const auto noLineEnd =
        passwordFile(folder, "no-line-end", std::string(1 << 20, 'q'), FileReaders::Owner);
    const auto writable = passwordFile(folder, "writable", "pw\n", FileReaders::OthersMayWrite);
    ASSERT_TRUE(atLimit && overLimit && noLineEnd && writable);
    fs::create_directories(folder.path() / "a-folder");

    struct Case {
        std::string name;
        fs::path file;
        std::optional<std::string> password;
        std::string problem;  // a part of it
    };
    std::vector<Case> cases = {
        {"a line of 4 KiB", *atLimit, longest, ""},
        {"a longer first line", *overLimit, std::nullopt, "at most 4096 bytes"},
        {"a megabyte without a line end", *noLineEnd, std::nullopt, "at most 4096 bytes"},
        {"others may change it", *writable, std::nullopt, "may be changed by"},
        {"a folder", folder.path() / "a-folder", std::nullopt, "not a regular file"},
    };
    const fs::path pipe = folder.path() / "a-pipe";
    if (test::makeNamedPipe(pipe)) {
        cases.push_back({"a named pipe nobody writes", pipe, std::nullopt, "not a regular file"});
    } else {
        std::cout << "note: this system has no named pipes in its file system\n";
    }
    if (const auto foreign = passwordFile(folder, "foreign", "pw\n", FileReaders::Owner);
        foreign && test::giveToAnotherUser(*foreign)) {
        cases.push_back({"another user's file", *foreign, std::nullopt, "belongs to another user"});
    } else {
        std::cout << "note: this process cannot give a file to another user; that case is left "
                     "out\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PasswordResult result = obtainPassword(PasswordSources{c.file, "env", {}});
        EXPECT_EQ(result.password, c.password);
        EXPECT_NE(result.problem.find(c.problem), std::string::npos) << result.problem;
    }
}

}  // namespace
}  // namespace velmora::cli
