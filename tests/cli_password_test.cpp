// Where the terminal program's password comes from, and when a source is refused.

#include "cli/password_source.h"
#include "cli/terminal_program.h"
#include "platform/path_text.h"
#include "platform/private_file.h"
#include "support/betting_fixture.h"
#include "support/file_readers.h"
#include "text/ini_file.h"

#include "pki.h"
#include "service_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::FileReaders;
using test::ReadersSet;

// The file, or nothing where the system keeps no such readers.
std::optional<fs::path> passwordFile(const velmora::testing::TempDir& folder,
                                     const std::string& name, const std::string& content,
                                     FileReaders readers) {
    const fs::path file = folder.path() / name;
    // The temporary stream is destroyed at the end of this statement, so the content is on disk
    // and the file closed before its readers are changed. Binary mode keeps "\r\n" as two bytes on
    // every system, which the line-break case below depends on.
    std::ofstream(file, std::ios::binary) << content;
    const ReadersSet set = test::setFileReaders(file, readers);
    // A failure is recorded here but does not stop the test, because gtest's ASSERT macros cannot
    // be used in a function that returns a value. The caller then gets nothing, just as for
    // readers the system does not keep.
    EXPECT_NE(set, ReadersSet::Failed) << name;
    return set == ReadersSet::Done ? std::optional<fs::path>(file) : std::nullopt;
}

// Each row offers several sources at once, so it shows which one wins and that a refused source
// ends the search. The empty file, for example, has "typed" waiting at the prompt, yet the row
// expects no password and 0 prompts.
TEST(PasswordSource, TheFileThenTheEnvironmentThenThePromptAndEachRefusedWithAReason) {
    const velmora::testing::TempDir folder;
    const auto good = passwordFile(folder, "good", "pw&1\r\nsecond line\n", FileReaders::Owner);
    const auto shared = passwordFile(folder, "shared", "pw\n", FileReaders::OwnerAndGroup);
    const auto open = passwordFile(folder, "open", "pw\n", FileReaders::OwnerAndOthers);
    const auto empty = passwordFile(folder, "empty", "", FileReaders::Owner);
    const auto blankFirst = passwordFile(folder, "blank", "\nlater\n", FileReaders::Owner);
    // The group-readable file is missing from this check because a system may have no such
    // readers. The others are dereferenced in the table below and must exist.
    ASSERT_TRUE(good && open && empty && blankFirst);
    constexpr std::string_view kGroupCase = "file the group may read";
    if (!shared) {
        std::cout << "note: this system keeps no group among a file's readers; the case \""
                  << kGroupCase << "\" is left out\n";
    }
    int prompts = 0;
    // Builds a prompt that gives one fixed answer and counts its calls. The answer is captured by
    // copy because the returned lambda outlives this call; the counter is shared by reference.
    auto typed = [&prompts](std::optional<std::string> answer) {
        return [&prompts, answer] {
            ++prompts;
            return answer;
        };
    };

    const struct Case {
        const char* name;
        // An empty path stands for no password file being named, which is different from naming a
        // file that is missing.
        fs::path file;
        // No value means the variable is not set, and the search goes on to the prompt. An empty
        // string means it is set, and is refused without asking.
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
        // Without the skip, the empty path put in for the absent file would count as no file at
        // all, and the row would get "env" instead of a refusal. The comparison is by text, since
        // one side is a string_view.
        if (!shared && c.name == kGroupCase) {
            continue;
        }
        SCOPED_TRACE(c.name);
        // All rows count into the same variable, so it starts again from zero for each.
        prompts = 0;
        const PasswordResult result =
            obtainPassword(PasswordSources{c.file, c.environment, typed(c.answer)});
        EXPECT_EQ(result.password, c.password);
        EXPECT_NE(result.problem.find(c.problem), std::string::npos) << result.problem;
        // A result carries either a password or a problem, never both and never neither. This also
        // covers the rows with an empty expected problem, where the search above matches any text.
        EXPECT_EQ(result.password.has_value(), result.problem.empty()) << result.problem;
        EXPECT_EQ(prompts, c.prompts);
    }
}

// A password file is read only when it is the user's own regular file that no one else may read
// or change, and only as far as its first line of at most 4 KiB: a pipe never blocks the start
// and a huge file without a line end is never loaded.
TEST(PasswordSource, AFileIsReadOnlyWhenItIsTheUsersOwnAndOnlyItsFirstShortLine) {
    const velmora::testing::TempDir folder;
    // Exactly the limit and no line end, so the end of the file has to end the line. The next file
    // has one byte more before its break and must be refused.
    const std::string longest(kMaxSecretLineBytes, 'p');
    const auto atLimit = passwordFile(folder, "at-limit", longest, FileReaders::Owner);
    const auto overLimit =
        passwordFile(folder, "over-limit", longest + "p\nrest\n", FileReaders::Owner);
    // 1 << 20 is 1,048,576 bytes, 256 times the 4096 allowed.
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
    // A vector, because the two rows below are added only where the system and the process's
    // rights allow them.
    std::vector<Case> cases = {
        {"a line of 4 KiB", *atLimit, longest, ""},
        {"a longer first line", *overLimit, std::nullopt, "at most 4096 bytes"},
        {"a megabyte without a line end", *noLineEnd, std::nullopt, "at most 4096 bytes"},
        {"others may change it", *writable, std::nullopt, "may be changed by"},
        {"a folder", folder.path() / "a-folder", std::nullopt, "not a regular file"},
    };
    // Opening a pipe for reading normally waits for a writer, and none ever comes here. A program
    // that opened it that way would hang this test rather than fail it.
    const fs::path pipe = folder.path() / "a-pipe";
    if (test::makeNamedPipe(pipe)) {
        cases.push_back({"a named pipe nobody writes", pipe, std::nullopt, "not a regular file"});
    } else {
        std::cout << "note: this system has no named pipes in its file system\n";
    }
    // The file is first made readable by its owner only, so once given away its owner is the one
    // thing left to refuse.
    if (const auto foreign = passwordFile(folder, "foreign", "pw\n", FileReaders::Owner);
        foreign && test::giveToAnotherUser(*foreign)) {
        cases.push_back({"another user's file", *foreign, std::nullopt, "belongs to another user"});
    } else {
        std::cout << "note: this process cannot give a file to another user; that case is left "
                     "out\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The environment always holds "env", so a refused file that fell through to the next
        // source would return it and fail the row.
        const PasswordResult result = obtainPassword(PasswordSources{c.file, "env", {}});
        EXPECT_EQ(result.password, c.password);
        EXPECT_NE(result.problem.find(c.problem), std::string::npos) << result.problem;
    }
}

// Opens the file anew on each call, so it can be polled while the program is still writing. A file
// that cannot be opened reads as empty.
std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The terminal program in this process against the service simulator, its password typed at a
// scripted prompt: a password the service refuses may be typed again, three tries in all, and one
// from the environment is never asked for again.
TEST(TerminalProgram, ARefusedTypedPasswordMayBeTypedAgainThreeTriesInAll) {
    constexpr const char* kPhone = "13800138000";
    constexpr const char* kPassword = "s3cret";
    const sim::Pki pki = sim::makeTestPki();
    sim::ServiceSim service(pki);
    service.addAccount(kPhone, kPassword);

    // Spare right answers catch a program that asks too often: after three wrong ones a fourth
    // prompt would get the right password and log in. An empty answer counts as a prompt but not
    // as a login, hence 2 prompts and 1 login in the third row.
    const struct Case {
        const char* what;
        std::vector<std::string> typed;  // the answers at the prompt, in order
        std::optional<std::string> environment;
        int exitCode;
        std::size_t logins;   // the service saw
        std::size_t prompts;  // the person saw
    } cases[] = {
        {"right at the third try", {"wrong", "wrong too", kPassword}, std::nullopt, 0, 3, 3},
        {"wrong three times", {"wrong", "wrong", "wrong", kPassword}, std::nullopt, 3, 3, 3},
        {"nothing typed at the second prompt", {"wrong", ""}, std::nullopt, 3, 1, 2},
        {"from the environment: not asked", {kPassword}, "wrong", 3, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        velmora::testing::TempDir folder;
        ASSERT_TRUE(sim::writePem(folder.path() / "ca.pem", pki.caCertPem));
        {
            // The block ends the settings object's life before the client is made for the same
            // folder.
            IniFile ini(folder.path() / "pz.ini");
            ini.writeSetting("net", "service", service.baseUrl());
            ini.writeSetting("net", "ca", pathText(folder.path() / "ca.pem"));
            // No feed to reach: the run is stopped once logged in.
            ini.writeSetting("net", "feed1", "wss://127.0.0.1:1");
            ini.writeSetting("net", "feed2", "wss://127.0.0.1:1");
        }
        // One simulator serves all rows, so its count of logins must start again for each.
        service.clearRequests();
        const fs::path outFile = folder.path() / "out.txt";
        const fs::path errFile = folder.path() / "err.txt";
        std::FILE* out = std::fopen(outFile.string().c_str(), "w");
        std::FILE* err = std::fopen(errFile.string().c_str(), "w");
        ASSERT_TRUE(out && err);

        std::vector<std::string> prompts;
        ProgramSettings settings;
        settings.options.phone = kPhone;
        settings.options.programDir = folder.path();
        settings.version = "test";
        settings.environmentPassword = c.environment;
        settings.out = out;
        settings.err = err;
        settings.askPassword = [&](const std::string& prompt) -> std::optional<std::string> {
            prompts.push_back(prompt);
            // The prompt just recorded is already counted, so the first one takes answer 0. Asking
            // beyond the script gives no answer instead of reading past the end.
            if (prompts.size() > c.typed.size()) {
                return std::nullopt;
            }
            return c.typed[prompts.size() - 1];
        };
        ClientOptions options;
        options.programDir = folder.path();
        // The program works on this client by reference, so the client is declared first and
        // destroyed last.
        const std::unique_ptr<Client> client = makeClient(options);
        TerminalProgram program(*client, settings);
        int exitCode = -1;
        // After a successful login run() does not return by itself, so it needs its own thread
        // while this one waits and then stops it.
        std::thread run([&] { exitCode = program.run(); });
        if (c.exitCode == 0) {
            // Logged in: the run would go on; it is stopped as a service manager stops it.
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            // The deadline keeps a login that never happens from blocking the test: the stop is
            // requested all the same, and the checks below then report what went wrong.
            while (contentOf(outFile).find(" logged in\n") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(20ms);
            }
            program.requestStop(SignalWatcher::Signal::Terminate);
        }
        // The exit code and the recorded prompts are read only after the join, and closing the
        // files writes out what is still buffered before the error text is read.
        run.join();
        std::fclose(out);
        std::fclose(err);

        EXPECT_EQ(exitCode, c.exitCode) << contentOf(errFile);
        EXPECT_EQ(service.requestCount(sim::kLoginPath), c.logins);
        ASSERT_EQ(prompts.size(), c.prompts);
        // Starts at the second prompt, as only repeated ones must show a count: prompts[1] has to
        // contain "(try 2 of 3)".
        for (std::size_t i = 1; i < prompts.size(); ++i) {
            EXPECT_NE(prompts[i].find("(try " + std::to_string(i + 1) + " of 3)"),
                      std::string::npos)
                << prompts[i];
        }
        const std::string said = contentOf(errFile);
        // A second prompt means the first password was refused, which leaves 3 - 1 = 2 tries.
        if (c.prompts >= 2) {
            EXPECT_NE(said.find("refused the login: 账号或密码错误; type the password again (2 "
                                "tries left)"),
                      std::string::npos)
                << said;
        }
        if (c.exitCode == 3) {
            EXPECT_NE(said.find("velmora-cli: the betting service refused the login"),
                      std::string::npos)
                << said;
        }
        // Empty answers are skipped because an empty string is found in any text. The search is
        // for the bare word, so an error message that itself used "wrong" would fail the rows that
        // type it.
        for (const std::string& typed : c.typed) {
            EXPECT_TRUE(typed.empty() || said.find(typed) == std::string::npos)
                << "never printed: " << typed;
        }
    }
}

}  // namespace
}  // namespace velmora::cli
