// Where the terminal program's password comes from, and when a source is refused.

#include "cli/password_source.h"
#include "support/betting_fixture.h"
#include "support/file_readers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace
}  // namespace velmora::cli
