/*
 * Most tests write raw bytes to pz.ini in a temporary folder, build a Settings on that folder and
 * compare what it reads; the last test swaps the disk for an in-memory file system. The file mixes
 * encodings, so the tests work at byte level: GBK in the "pz" values, UTF-8 in the table entries.
 * They also pin how bad input is treated, which differs by section: a bad limit or bet mode is
 * reported as a fault, a bad timeout falls back to its default, and a bad table key is emptied
 * while its table stays.
 */
#include "model/settings.h"

#include "build_config.h"
#include "platform/path_text.h"
#include "support/fake_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number keeps two runs of the same test apart, and the test's name keeps apart
        // tests that run side by side in different processes.
        dir_ = fs::temp_directory_path() /
               ("velmora-settings-" + std::to_string(std::random_device{}()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a file that is still held open cannot
        // turn cleanup into a failure.
        std::error_code error;
        fs::remove_all(dir_, error);
    }

    // Each call replaces the whole file. Binary mode matters on Windows, where text mode would
    // turn "\n" into "\r\n" and the tests could no longer choose the line ending.
    void writeIni(const std::string& bytes) const {
        std::ofstream out(dir_ / "pz.ini", std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string readIni() const {
        std::ifstream in(dir_ / "pz.ini", std::ios::binary);
        // A missing file yields an empty string, since reading from a stream that failed to open
        // ends at once.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

// "微软雅黑" in GBK, as the program writes the "pz" values.
const std::string kGbkWeiRuan = "\xce\xa2\xc8\xed\xd1\xc5\xba\xda";

TEST_F(SettingsTest, PzValuesAreGbkInTheFileAndUtf8InTheProgram) {
    // One object serves the whole test while the file changes underneath it, so a value cached
    // from an earlier read would fail here.
    Settings settings(dir_);
    EXPECT_EQ(settings.readPz("sid", kDefaultFeedToken), kDefaultFeedToken) << "no file yet";
    // A default is returned as given, even with a character that GBK cannot hold.
    EXPECT_EQ(settings.readPz("phone", "\xf0\x9f\x98\x80"), "\xf0\x9f\x98\x80");

    ASSERT_TRUE(settings.writePz("password", "微软雅黑"));
    // Comparing the whole file pins the section header, the "\r\n" endings and the lack of spaces
    // around "=", for a file that the write had to create.
    EXPECT_EQ(readIni(), "[pz]\r\npassword=" + kGbkWeiRuan + "\r\n");
    EXPECT_EQ(settings.readPz("password"), "微软雅黑");

    // The upper-case section name and bare "\n" endings must be accepted too, although the program
    // itself writes neither.
    writeIni("[PZ]\nphone=" + kGbkWeiRuan + "\nsid=\n");
    EXPECT_EQ(settings.readPz("phone"), "微软雅黑");
    EXPECT_EQ(settings.readPz("sid", kDefaultFeedToken), "") << "a present empty key is no default";
}

TEST_F(SettingsTest, TableListStopsAtTheFirstEntryWithoutAName) {
    // Table entries are written by another program in UTF-8, inside a file whose "pz" values
    // are GBK.
    const std::string pz = "[pz]\r\nphone=" + kGbkWeiRuan + "\r\n";
    // The names expected are those from Table1 up to the first entry that gives no name. With
    // Table1 "A", Table2 unreadable and Table3 "C", the result is just "A": later entries are not
    // moved up to fill the gap.
    struct Case {
        const char* name;
        std::string tableSection;
        std::vector<std::string> names;
    };
    // The second row also writes "table2" in lower case and puts Subscr before Name, so neither
    // the case of the key nor the order of the JSON members may matter. The loop after this table
    // uses that row again by its index 1, so rows must not be inserted before it.
    const Case cases[] = {
        {"no section", "", {}},
        {"UTF-8 names and a missing Subscr",
         "[Table]\nTable1={\"Name\":\"百家乐A\",\"Subscr\":\"2-1\"}\n"
         "table2={\"Subscr\":\"2-2\",\"Name\":\"B2\",\"x\":[1]}\nTable3={\"Name\":\"C\"}\n",
         {"百家乐A", "B2", "C"}},
        {"Table1 and Table3 without Table2",
         "[Table]\nTable1={\"Name\":\"A\"}\nTable3={\"Name\":\"C\"}\n",
         {"A"}},
        {"empty name",
         "[Table]\nTable1={\"Name\":\"A\"}\nTable2={\"Name\":\"\"}\n"
         "Table3={\"Name\":\"C\"}\n",
         {"A"}},
        {"missing name",
         "[Table]\nTable1={\"Name\":\"A\"}\nTable2={\"Subscr\":\"x\"}\n"
         "Table3={\"Name\":\"C\"}\n",
         {"A"}},
        {"not JSON",
         "[Table]\nTable1={\"Name\":\"A\"}\nTable2={Name:'B'}\n"
         "Table3={\"Name\":\"C\"}\n",
         {"A"}},
        {"name null", "[Table]\nTable1={\"Name\":null}\n", {}},
        {"no Table1", "[Table]\nTable2={\"Name\":\"B\"}\n", {}},
        {"entry in another section", "[Other]\nTable1={\"Name\":\"A\"}\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The GBK section stands in front of every table section, so a reader that decoded the
        // whole file as one encoding would spoil either the phone or the names.
        writeIni(pz + c.tableSection);
        const auto tables = Settings(dir_).loadTableList();
        // Collecting the names first lets one comparison check count, order and text, and print
        // both lists when they differ.
        std::vector<std::string> names;
        for (const auto& table : tables) {
            names.push_back(table.name);
        }
        EXPECT_EQ(names, c.names);
    }

    writeIni(pz + cases[1].tableSection);
    const auto tables = Settings(dir_).loadTableList();
    // This must be an ASSERT, because the lines below index the vector.
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(tables[0].tableKey, "2-1");
    EXPECT_EQ(tables[1].tableKey, "2-2");
    EXPECT_EQ(tables[2].tableKey, "");
}

// A bet frame names its table by the key's two numbers: a key that is not exactly two plain
// numbers would name another table, or none. Such a table keeps its place (the service's table
// numbers count places) without a key, and is reported.
TEST_F(SettingsTest, TableKeysThatAreNotTwoPlainNumbersAreLeftOutInTheirPlace) {
    // Each value breaks the form in its own way: letters, a missing half, a third part, a leading
    // zero, a sign, a space, a fraction, an exponent, hex, or a number too large for 64 bits. The
    // last one holds quotes that would add a second member if the key were pasted unescaped into
    // JSON.
    const std::vector<std::string> bad = {
        "bac-1",          "2-",   "-5",   "2-5-1", "02-5",
        "2-05",           "+2-5", "2 -5", "2-5 ",  "2.0-5",
        "2e1-5",          "2",    "",     "0x2-5", "2-99999999999999999999",
        "2-1\",\"x\":\"1"};
    std::string ini = "[Table]\nTable1={\"Name\":\"好\",\"Subscr\":\"2-5\"}\n";
    for (std::size_t i = 0; i < bad.size(); ++i) {
        std::string key;
        for (const char c : bad[i]) {
            // Quotes and backslashes are escaped so that the JSON parser hands back exactly the
            // bad value. Without this the last entry would parse as a good key "2-1" beside
            // another member "x".
            key += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        }
        // The numbering must have no gap, because reading stops at the first missing entry. Table1
        // is the good one, so bad[0] becomes Table2 and the sixteenth bad value becomes Table17.
        ini += "Table" + std::to_string(i + 2) + "={\"Name\":\"T" + std::to_string(i + 2) +
               "\",\"Subscr\":\"" + key + "\"}\n";
    }
    // A good entry after the bad ones, here Table18, proves that they did not end the list. Its
    // "0-12" also shows that a lone zero is a plain number, unlike the leading zero in "02-5".
    ini += "Table" + std::to_string(bad.size() + 2) + "={\"Name\":\"last\",\"Subscr\":\"0-12\"}\n";
    writeIni(ini);

    std::vector<LeftOutTable> leftOut;
    const auto tables = Settings(dir_).loadTableList(&leftOut);
    ASSERT_EQ(tables.size(), bad.size() + 2);
    EXPECT_EQ(tables.front().tableKey, "2-5");
    EXPECT_EQ(tables.back().tableKey, "0-12");
    ASSERT_EQ(leftOut.size(), bad.size());
    for (std::size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(bad[i]);
        // The list counts from 0 and the entries from 1, with the good table in front: for i = 0,
        // "bac-1" is at tables[1], named "T2" and reported as number 2. The report carries the key
        // as it was written, while the table itself has an empty one.
        EXPECT_EQ(tables[i + 1].tableKey, "");
        EXPECT_EQ(tables[i + 1].name, "T" + std::to_string(i + 2));
        EXPECT_EQ(leftOut[i],
                  (LeftOutTable{static_cast<int>(i) + 2, "T" + std::to_string(i + 2), bad[i]}));
    }
}

TEST_F(SettingsTest, EntriesBeyondThirtyAreRead) {
    std::string ini = "[Table]\n";
    // One entry more than thirty, so a loop with a fixed bound of thirty would lose the last.
    for (int n = 1; n <= 31; ++n) {
        ini += "Table" + std::to_string(n) + "={\"Name\":\"T" + std::to_string(n) +
               "\",\"Subscr\":\"7-" + std::to_string(n) + "\"}\n";
    }
    writeIni(ini);
    const auto tables = Settings(dir_).loadTableList();
    ASSERT_EQ(tables.size(), 31u);
    EXPECT_EQ(tables[16].name, "T17");
    EXPECT_EQ(tables[16].tableKey, "7-17");
    EXPECT_EQ(tables[30].name, "T31");
}

TEST_F(SettingsTest, NetSectionOverridesTheBuildDefaults) {
    Settings settings(dir_);
    NetSettings net = settings.net();
    EXPECT_EQ(net.serviceUrl, build::kServiceUrl);
    EXPECT_EQ(net.feed1Url, build::kFeed1Url);
    EXPECT_EQ(net.feed2Url, build::kFeed2Url);
    EXPECT_EQ(net.caFile, "");

    // An absolute path must come back unchanged, whereas the relative one further down is joined
    // to the folder.
    const fs::path absoluteCa = dir_ / "certs" / "abs.pem";
    // The feed2 line has spaces on both sides of "=" and after the value; all of them must be
    // trimmed, or the address would not compare equal.
    writeIni(
        "[net]\nservice=https://127.0.0.1:4431\nfeed1=\nfeed2 = wss://127.0.0.1:4432 \n"
        "ca=" +
        pathText(absoluteCa) + "\n");
    net = settings.net();
    EXPECT_EQ(net.serviceUrl, "https://127.0.0.1:4431");
    EXPECT_EQ(net.feed1Url, build::kFeed1Url) << "an empty value keeps the default";
    EXPECT_EQ(net.feed2Url, "wss://127.0.0.1:4432");
    EXPECT_EQ(net.caFile, pathText(absoluteCa));

    writeIni("[net]\nca=certs/ca.pem\n");
    // Comparing as paths rather than as text lets "certs/ca.pem" match whichever separator the
    // platform prefers.
    EXPECT_EQ(fs::path(settings.net().caFile), dir_ / "certs" / "ca.pem")
        << "a relative CA path is taken from the program folder";
}

TEST_F(SettingsTest, LimitsAreOffUnlessPzIniSetsThem) {
    Settings settings(dir_);
    EXPECT_EQ(settings.limits(), PlayLimits{});
    EXPECT_TRUE(settings.readLimits().faults.empty());

    // takeProfit=0 means that this limit is off, which is not a fault: the expected value leaves
    // takeProfit untouched and still has to compare equal.
    writeIni("[limits]\nstopLoss=500\ntakeProfit=0\nmaxLosingStreak=4\n");
    PlayLimits expected;
    expected.stopLoss = Money::fromUnits(500);
    expected.maxLosingStreak = 4;
    EXPECT_EQ(settings.limits(), expected);
    EXPECT_TRUE(settings.readLimits().faults.empty());

    // 80050 hundredths are 800.5 units, which checks that fractions survive being written and
    // read. This write also has to replace the takeProfit=0 already in the file.
    expected.takeProfit = Money::fromHundredths(80050);
    expected.maxStake = Money::fromUnits(1000);
    ASSERT_TRUE(settings.writeLimits(expected));
    EXPECT_EQ(settings.limits(), expected);
    EXPECT_TRUE(settings.readLimits().faults.empty());
    EXPECT_NE(readIni().find("takeProfit=800.5"), std::string::npos) << readIni();
}

// A limit that cannot be read is a fault, never a limit that is off without a word; the same
// grammar as the command line's. An overridden key is not read at all.
TEST_F(SettingsTest, LimitValuesThatCannotBeReadAreFaults) {
    const std::string yuanGbk = "500\xd4\xaa";  // "500元" as a Chinese Windows editor saves it
    // An amount is plain digits with at most two decimals, and digits on both sides of the point:
    // "500.005", "500." and ".5" all fail. Signs, grouping commas, exponents, units and an empty
    // value fail as well, as does a number beyond 64 bits.
    const std::vector<std::string> badAmounts = {yuanGbk,
                                                 "1,000",
                                                 "+5",
                                                 "-1",
                                                 "-0",
                                                 "500.005",
                                                 "1e3",
                                                 "0x10",
                                                 "",
                                                 "NaN",
                                                 "inf",
                                                 "500.",
                                                 ".5",
                                                 "5 00",
                                                 "500 元",
                                                 "1/2",
                                                 "\xa3\xb5\xa3\xb0\xa3\xb0",
                                                 "99999999999999999999"};
    // A count must be whole, so "2.5" fails here although it would do as an amount. The last value
    // does not fit in 32 bits.
    const std::vector<std::string> badCounts = {"2.5", "+3",  "-1",  "-0",         "3次",
                                                "",    "1e2", "0x3", "99999999999"};
    for (const std::string& value : badAmounts) {
        for (const char* key : {"stopLoss", "takeProfit", "maxStake"}) {
            SCOPED_TRACE(std::string(key) + "=" + value);
            // The good maxLosingStreak in front shows that a fault in one key does not keep its
            // neighbours from being read.
            writeIni(std::string("[limits]\nmaxLosingStreak=3\n") + key + "=" + value + "\n");
            const Settings::LimitsReading reading = Settings(dir_).readLimits();
            ASSERT_EQ(reading.faults.size(), 1u);
            EXPECT_EQ(reading.faults[0].section, "limits");
            EXPECT_EQ(reading.faults[0].key, key);
            EXPECT_EQ(reading.faults[0].expected, SettingFault::Expected::Amount);
            EXPECT_EQ(reading.limits.maxLosingStreak, 3);
        }
    }
    for (const std::string& value : badCounts) {
        SCOPED_TRACE("maxLosingStreak=" + value);
        writeIni("[limits]\nmaxLosingStreak=" + value + "\n");
        const Settings::LimitsReading reading = Settings(dir_).readLimits();
        ASSERT_EQ(reading.faults.size(), 1u);
        EXPECT_EQ(reading.faults[0].expected, SettingFault::Expected::Count);
    }

    writeIni("[limits]\nstopLoss=" + yuanGbk + "\n");
    // The file holds GBK bytes, but the fault carries UTF-8, ready to be displayed.
    EXPECT_EQ(Settings(dir_).readLimits().faults.at(0).value, "500元")
        << "the value is shown as the person wrote it";

    // What the command line sets in its place is not read.
    writeIni("[limits]\nstopLoss=abc\nmaxStake=x\n");
    LimitOverrides overrides;
    overrides.stopLoss = Money::fromUnits(200);
    // Both values in the file are unreadable, yet one fault is expected: the override supplies
    // stopLoss, so "abc" is not looked at, and 200 units come back as the limit.
    const Settings::LimitsReading reading = Settings(dir_).readLimits(overrides);
    ASSERT_EQ(reading.faults.size(), 1u);
    EXPECT_EQ(reading.faults[0].key, "maxStake");
    EXPECT_EQ(reading.limits.stopLoss, Money::fromUnits(200));
}

// The remembered bet mode: "1" and "0" only. Anything else is neither, and must not be taken
// for real play.
TEST_F(SettingsTest, TheRememberedBetModeIsOneOrZero) {
    struct Case {
        const char* ini;
        bool simulated;
        bool fault;
    };
    // Rows with a fault also give simulated = false, the same as real play. A caller therefore has
    // to check the fault before it relies on the flag. A missing key is no fault, but a present
    // empty one is.
    const Case cases[] = {{"", false, false},
                          {"[play]\nsimulate=1\n", true, false},
                          {"[play]\nsimulate = 0 \n", false, false},
                          {"[play]\nsimulate=true\n", false, true},
                          {"[play]\nsimulate=yes\n", false, true},
                          {"[play]\nsimulate=2\n", false, true},
                          {"[play]\nsimulate=\n", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        writeIni(c.ini);
        const Settings::SimulateReading reading = Settings(dir_).readSimulate();
        EXPECT_EQ(reading.simulated, c.simulated);
        EXPECT_EQ(reading.fault.has_value(), c.fault);
    }
}

TEST_F(SettingsTest, ServiceTimeoutIsSecondsWithinBounds) {
    using std::chrono::milliseconds;
    Settings settings(dir_);
    EXPECT_EQ(settings.net().serviceTimeout, milliseconds(20000)) << "no file";
    // Seconds may have a fraction, so "2.25" is 2250 ms. A value out of range is not moved to the
    // nearest bound: "4000" gives the default 20000 ms rather than 3600000, and "0.01" gives it
    // too.
    const struct {
        const char* value;
        milliseconds expected;
    } cases[] = {
        {"5", milliseconds(5000)},      {"0.5", milliseconds(500)},
        {" 2.25 ", milliseconds(2250)}, {"3600", milliseconds(3600000)},
        {"", milliseconds(20000)},      {"0", milliseconds(20000)},
        {"0.01", milliseconds(20000)},  {"-3", milliseconds(20000)},
        {"4000", milliseconds(20000)},  {"5s", milliseconds(20000)},
        {"1e1", milliseconds(20000)},   {"nan", milliseconds(20000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        writeIni(std::string("[net]\ntimeout=") + c.value + "\n");
        EXPECT_EQ(settings.net().serviceTimeout, c.expected);
    }
}

// A pz.ini that cannot be used is said so, with the reason; one that is missing or merely unusual
// text (GBK sections, UTF-8 table entries) is fine.
TEST_F(SettingsTest, APzIniThatCannotBeUsedIsToldWithItsReason) {
    const struct {
        const char* name;
        // Bytes that contain zeros need an explicit length, because a string built from a plain
        // literal would end at the first zero.
        std::string bytes;    // empty name: no file at all
        const char* problem;  // a part of it; empty: none
    } cases[] = {
        {"missing", "", ""},
        {"GBK and UTF-8",
         "[pz]\r\nphone=" + kGbkWeiRuan +
             "\r\n[Table]\r\nTable1={\"Name\":\"百家乐1\",\"Subscr\":\"2-1\"}\r\n",
         ""},
        {"UTF-16", std::string("\xFF\xFE[\0p\0z\0]\0", 10), "UTF-16"},
        {"UTF-16 without its mark", std::string("[\0p\0z\0]\0", 8), "不是文本文件"},
        {"binary",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0",
                     10),
         "不是文本文件"},
        {"a folder", "", "文件夹"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row may have left a file or a folder under this name; remove_all deletes
        // either one and accepts that nothing is there.
        fs::remove_all(dir_ / "pz.ini");
        // The folder row is recognised by its name, so renaming it would turn it into a second
        // "missing" row. A row without bytes leaves no file at all.
        if (std::string_view(c.name) == "a folder") {
            fs::create_directories(dir_ / "pz.ini");
        } else if (!c.bytes.empty()) {
            writeIni(c.bytes);
        }
        const auto problem = Settings(dir_).readProblem();
        if (*c.problem == '\0') {
            // The streamed text is evaluated when the check fails, so the empty optional is not
            // dereferenced on the passing path.
            EXPECT_FALSE(problem) << *problem;
        } else {
            ASSERT_TRUE(problem);
            EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
        }
    }
}

// No fixture is used, since nothing here may touch a real folder.
TEST(SettingsOnAnotherFileSystem, EveryReadAndWriteGoesThroughIt) {
    testing::FakeFileSystem files;
    files.setFile("/program/pz.ini",
                  "[Table]\r\nTable1={\"Name\":\"A\",\"Subscr\":\"7-1\"}\r\n"
                  "[net]\r\nservice=https://127.0.0.1:4431\r\nca=ca.pem\r\n");
    Settings settings("/program", files);
    const auto tables = settings.loadTableList();
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].tableKey, "7-1");
    EXPECT_EQ(settings.net().serviceUrl, "https://127.0.0.1:4431");
    EXPECT_EQ(fs::path(settings.net().caFile), fs::path("/program/ca.pem"));

    // The file has no "pz" section yet, so the write has to add one beside the sections already
    // there.
    ASSERT_TRUE(settings.writePz("phone", "微软雅黑"));
    EXPECT_NE(files.file("/program/pz.ini")->find("phone=" + kGbkWeiRuan + "\r\n"),
              std::string::npos);
    // The service client and the composition root keep copies of the settings.
    const Settings copy = settings;
    // The copy must see what the original wrote, which shows that it reads from the same fake and
    // not from the disk.
    EXPECT_EQ(copy.readPz("phone"), "微软雅黑");

    files.setReadOnly("/program");
    // A refused write is reported by the return value, and the next read must still give the
    // default, so the new value may not linger in memory.
    EXPECT_FALSE(settings.writePz("sid", "new"));
    EXPECT_EQ(settings.readPz("sid", "default"), "default");
    EXPECT_FALSE(fs::exists("/program/pz.ini")) << "the real disk is not touched";
}

}  // namespace
}  // namespace velmora
