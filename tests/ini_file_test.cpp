/*
 * Checks IniFile against exact file bytes and against the values it reads back. Most tests run in
 * a fresh temporary folder: they lay down a file byte for byte, call a read, write or removal,
 * then compare the whole file with the expected text, so a change to an unrelated line shows up
 * too. Many cases run twice, once with LF and once with CRLF line ends, through one conversion
 * helper. Tests for disk faults and for the number of file replacements pass IniFile a fake file
 * system instead, where a fault can be switched on after the file is in place.
 */
#include "text/ini_file.h"

#include "platform/path_text.h"
#include "support/fake_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
protected:
    // The random number together with the test's name keeps the folders of test processes running
    // at the same time apart, so one run does not delete or overwrite the files of another.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("velmora-ini-" + std::to_string(std::random_device{}()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    // The overload with an error code does not throw on a file system error, so a file that cannot
    // be deleted does not fail a test that has otherwise passed.
    void TearDown() override {
        std::error_code error;
        fs::remove_all(dir_, error);
    }

    fs::path iniPath() const { return dir_ / "pz.ini"; }

    // Binary mode matters: text mode on Windows would turn each LF into CRLF, and the LF cases
    // would then test CRLF. The stream closes when the function returns, so the bytes are out
    // before IniFile opens the file.
    static void writeBytes(const fs::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // Also binary, so that a CR the code under test wrote, or failed to write, appears in the
    // comparison. A file that cannot be opened reads as an empty string.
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

    fs::path dir_;
};

// Puts a CR before each LF, so "a\nb" becomes "a\r\nb" and a last line without a break stays
// without one. The input must hold plain LF ends: an existing CRLF would come out as CR CR LF.
std::string withCrlf(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// "\x81\x41" and "\x81\x61" are two different GBK characters whose trail bytes are 'A' and 'a'.
const std::string kFixture =
    "; remembered login\n"
    "[pz]\n"
    "phone = 13800000000   \n"
    "password=\"  secret  \"\n"
    "half=\"abc\n"
    "single='x'\n"
    "empty=\n"
    "dup=first\n"
    "dup=second\n"
    ";commented=1\n"
    "  Indented  =  value with  inner  blanks  \n"
    "url=https://h/?a=b&c=d\n"
    "\x81\x41=upper trail\n"
    "no equals sign\n"
    "[ Table ]\n"
    "Table1={\"Name\":\"\xe7\x99\xbe\",\"Subscr\":\"a-1\"}\n"
    "[pz]\n"
    "late=second section\n";

TEST_F(IniFileTest, ReadsWithTheProfileRules) {
    struct Case {
        const char* section;
        const char* key;
        const char* expected;  // nullptr: missing, the default is returned
    };
    // Names match without regard to ASCII case or outer blanks. One pair of double quotes around a
    // value is dropped and protects the blanks inside, while a lone quote or single quotes stay.
    // The first of two equal keys wins, and so does the first of two equal sections, which is why
    // "late" is missing. Case folding must skip GBK trail bytes: folding 0x41 to 0x61 would make
    // the \x81\x61 case find "upper trail".
    const Case cases[] = {
        {"pz", "phone", "13800000000"},
        {"PZ", "PHONE", "13800000000"},
        {" pz ", "\tphone ", "13800000000"},
        {"pz", "password", "  secret  "},
        {"pz", "half", "\"abc"},
        {"pz", "single", "'x'"},
        {"pz", "empty", ""},
        {"pz", "dup", "first"},
        {"pz", "commented", nullptr},
        {"pz", "indented", "value with  inner  blanks"},
        {"pz", "url", "https://h/?a=b&c=d"},
        {"pz", "\x81\x41", "upper trail"},
        {"pz", "\x81\x61", nullptr},
        {"pz", "no equals sign", nullptr},
        {"table", "TABLE1", "{\"Name\":\"\xe7\x99\xbe\",\"Subscr\":\"a-1\"}"},
        {"pz", "late", nullptr},
        {"pz", "Table1", nullptr},
        {"missing", "phone", nullptr},
    };
    for (const bool crlf : {false, true}) {
        writeBytes(iniPath(), crlf ? withCrlf(kFixture) : kFixture);
        const IniFile ini(iniPath());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(crlf ? "CRLF " : "LF ") + c.section + "/" + c.key);
            EXPECT_EQ(ini.readSetting(c.section, c.key, "<default>"),
                      c.expected ? c.expected : "<default>");
            // lookup tells an empty value from a missing key, which the text alone cannot do when
            // the default is empty: "empty=" has a value, "commented" has none.
            EXPECT_EQ(ini.lookup(c.section, c.key).has_value(), c.expected != nullptr);
        }
    }
}

// The object is built before the file exists and is kept throughout. A cached first read would
// return "dflt" or "one" at the last check instead of "two".
TEST_F(IniFileTest, MissingFileGivesTheDefaultAndEveryReadSeesTheFileAnew) {
    const IniFile ini(iniPath());
    EXPECT_EQ(ini.readSetting("pz", "sid", "dflt"), "dflt");
    EXPECT_FALSE(ini.lookup("pz", "sid"));

    writeBytes(iniPath(), "[pz]\nsid=one\n");
    EXPECT_EQ(ini.readSetting("pz", "sid"), "one");
    writeBytes(iniPath(), "[pz]\nsid=two\n");
    EXPECT_EQ(ini.readSetting("pz", "sid"), "two");
}

TEST_F(IniFileTest, WritesKeepEveryOtherLineAndTheFileLineEndings) {
    const std::string before =
        "; top comment\n"
        "[Table]\n"
        "Table1={\"Name\":\"x\"}\n"
        "\n"
        "[pz]\n"
        "  Phone = 1 \n"
        "sid=abc\n"
        "; about the next section\n"
        "\n"
        "[other]\n"
        "k=v";  // no line break at the end
    struct Case {
        const char* name;
        const char* section;
        const char* key;
        const char* value;
        std::string expected;
    };
    // A replaced line is written anew as key=value, so "  Phone = 1 " becomes "Phone=139": the
    // file's spelling of the key stays, the blanks go. A new key goes right after the section's
    // last key, ahead of the comment that belongs to the next section. When the last line "k=v"
    // has no break, it gets one first, otherwise the result would be "k=vk2=v2".
    const Case cases[] = {
        {"replace keeps the key's spelling", "PZ", "phone", "139",
         "; top comment\n[Table]\nTable1={\"Name\":\"x\"}\n\n[pz]\nPhone=139\nsid=abc\n"
         "; about the next section\n\n[other]\nk=v"},
        {"new key after the section's last key", "pz", "password", "p w",
         "; top comment\n[Table]\nTable1={\"Name\":\"x\"}\n\n[pz]\n  Phone = 1 \nsid=abc\n"
         "password=p w\n; about the next section\n\n[other]\nk=v"},
        {"new key in the last section", "other", "k2", "v2",
         "; top comment\n[Table]\nTable1={\"Name\":\"x\"}\n\n[pz]\n  Phone = 1 \nsid=abc\n"
         "; about the next section\n\n[other]\nk=v\nk2=v2\n"},
        {"new section at the end", "net", "ca", "ca.pem",
         "; top comment\n[Table]\nTable1={\"Name\":\"x\"}\n\n[pz]\n  Phone = 1 \nsid=abc\n"
         "; about the next section\n\n[other]\nk=v\n[net]\nca=ca.pem\n"},
    };
    for (const bool crlf : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(crlf ? "CRLF " : "LF ") + c.name);
            // Each case starts from the original text again, because the write before it changed
            // the file.
            writeBytes(iniPath(), crlf ? withCrlf(before) : before);
            IniFile ini(iniPath());
            ASSERT_TRUE(ini.writeSetting(c.section, c.key, c.value));
            EXPECT_EQ(readBytes(iniPath()), crlf ? withCrlf(c.expected) : c.expected);
            EXPECT_EQ(ini.readSetting(c.section, c.key), c.value);
        }
    }
}

TEST_F(IniFileTest, RemovingAKeyTakesOnlyItsLinesFromEverySectionOfThatName) {
    // A duplicate key and a second [pz] section would bring the old value back if they stayed.
    const std::string before =
        "; top\n"
        "[pz]\n"
        "phone=1\n"
        "  Password = old \n"
        "password=older\n"
        "[Table]\n"
        "password=not in pz\n"
        "[PZ]\n"
        "sid=abc\n"
        "password=oldest";  // no line break at the end
    // Both spellings in the first section go, and so does the last line of the second one. The
    // break before "password=oldest" belongs to the "sid=abc" line and stays, so the result ends
    // in a line break although the input did not.
    const std::string after =
        "; top\n"
        "[pz]\n"
        "phone=1\n"
        "[Table]\n"
        "password=not in pz\n"
        "[PZ]\n"
        "sid=abc\n";
    for (const bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CRLF" : "LF");
        writeBytes(iniPath(), crlf ? withCrlf(before) : before);
        IniFile ini(iniPath());
        ASSERT_TRUE(ini.removeKey("pz", "password"));
        // The byte comparison also covers the second [PZ] section, which the lookup below does not
        // reach, since reads stop at the first section of a name.
        EXPECT_EQ(readBytes(iniPath()), crlf ? withCrlf(after) : after);
        EXPECT_FALSE(ini.lookup("pz", "password"));
        EXPECT_EQ(ini.readSetting("Table", "password"), "not in pz");
    }

    // Nothing to remove: the file is not rewritten, and a missing file stays missing.
    writeBytes(iniPath(), before);
    // Taken after the file was written and closed, so that a later change of the time can come
    // only from removeKey.
    const auto written = fs::last_write_time(iniPath());
    IniFile ini(iniPath());
    EXPECT_TRUE(ini.removeKey("pz", "token"));
    EXPECT_EQ(readBytes(iniPath()), before);
    EXPECT_EQ(fs::last_write_time(iniPath()), written);
    // Having nothing to remove counts as success, and it must not create an empty file as a side
    // effect.
    IniFile missing(dir_ / "none.ini");
    EXPECT_TRUE(missing.removeKey("pz", "password"));
    EXPECT_FALSE(fs::exists(dir_ / "none.ini"));
}

// A last line ending in a bare CR (its LF lost) reads without the CR, and a write of another key
// neither changes that value nor glues the next line to the CR.
TEST_F(IniFileTest, ABareCrAtTheEndBelongsToTheLineEnd) {
    struct Case {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        const char* value;
        std::string after;
        const char* phone;  // read back afterwards
    };
    // The added lines take the line ending the file already uses: LF after "[pz]\n", CRLF after
    // "[pz]\r\n". With no LF in the file at all, as in the one-line case, CRLF is used. Replacing
    // the last line itself keeps its bare CR, since nothing follows it.
    const Case cases[] = {
        {"another key", "[pz]\nphone=138\r", "pz", "sid", "abc", "[pz]\nphone=138\nsid=abc\n",
         "138"},
        {"another key, CRLF file", "[pz]\r\nphone=138\r", "pz", "sid", "abc",
         "[pz]\r\nphone=138\r\nsid=abc\r\n", "138"},
        {"a new section", "[pz]\nphone=138\r", "net", "ca", "x", "[pz]\nphone=138\n[net]\nca=x\n",
         "138"},
        {"the same key", "[pz]\nphone=138\r", "pz", "phone", "139", "[pz]\nphone=139\r", "139"},
        {"a file of one line", "phone=138\r", "pz", "sid", "abc",
         "phone=138\r\n[pz]\r\nsid=abc\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(iniPath(), c.before);
        IniFile ini(iniPath());
        // In the one-line file phone stands before any section header, so it does not belong to
        // [pz]. It reads as empty there even after the write has added a [pz] section below it.
        if (c.before.starts_with("[pz]")) {
            EXPECT_EQ(ini.readSetting("pz", "phone"), "138");
        }
        ASSERT_TRUE(ini.writeSetting(c.section, c.key, c.value));
        EXPECT_EQ(readBytes(iniPath()), c.after);
        EXPECT_EQ(ini.readSetting("pz", "phone"), c.phone);
        EXPECT_EQ(ini.readSetting(c.section, c.key), c.value);
    }
}

// A last line ending in two CRs keeps one in its value (only the final CR is the line end); a line
// written after it must not turn that CR into part of a CRLF.
TEST_F(IniFileTest, AValueEndingInCrKeepsItWhenALineFollows) {
    for (const std::string& before :
         {std::string("[pz]\nphone=138\r\r"), std::string("[pz]\r\nphone=138\r\r")}) {
        SCOPED_TRACE(::testing::PrintToString(before));
        writeBytes(iniPath(), before);
        IniFile ini(iniPath());
        // The value is taken before the write and compared with itself afterwards. The trap is the
        // LF file: swapping the final CR for an LF turns "138\r\r" into "138\r\n", which reads as
        // a CRLF line, and the value shrinks from "138\r" to "138".
        const std::optional<std::string> phone = ini.lookup("pz", "phone");
        ASSERT_TRUE(phone.has_value());
        ASSERT_TRUE(ini.writeSetting("net", "ca", "x"));
        EXPECT_EQ(ini.lookup("pz", "phone"), phone);
        EXPECT_EQ(ini.lookup("net", "ca"), "x");
    }
}

// The first write creates file and section, the second adds to them. The GBK bytes must come back
// unchanged, so neither direction may convert the text to another encoding.
TEST_F(IniFileTest, WritingCreatesTheFileWithCrlfAndBytesStayUnconverted) {
    IniFile ini(iniPath());
    const std::string gbkValue = "\xce\xa2\xc8\xed";  // GBK bytes, stored as they are
    ASSERT_TRUE(ini.writeSetting("pz", "phone", "138"));
    ASSERT_TRUE(ini.writeSetting("pz", "name", gbkValue));
    EXPECT_EQ(readBytes(iniPath()), "[pz]\r\nphone=138\r\nname=" + gbkValue + "\r\n");
    EXPECT_EQ(ini.readSetting("pz", "name"), gbkValue);
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"pz.ini"}) << "no temporary file is left";
}

TEST_F(IniFileTest, RefusedOrFailedWritesLeaveTheOldFile) {
    const std::string before = "[pz]\r\nsid=abc\r\n";
    writeBytes(iniPath(), before);
    IniFile ini(iniPath());
    // The first value would end the sid line and add a password line of its own. The bad names
    // could not be read back as written: "a=b" would split at its first equals sign, and ";k=v"
    // would be a comment.
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Each of these would break the file's structure or inject another key.
    for (const Case& c : {Case{"pz", "sid", "x\r\n[pz]\r\npassword=1"}, Case{"pz", "sid", "x\ny"},
                          Case{"pz", "a=b", "v"}, Case{"pz", "", "v"}, Case{"", "k", "v"},
                          Case{"p]z", "k", "v"}, Case{"pz", ";k", "v"}, Case{"p\nz", "k", "v"}}) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_FALSE(ini.writeSetting(c.section, c.key, c.value));
        EXPECT_EQ(readBytes(iniPath()), before);
    }

    // The temporary file beside a file with a 250-character name exceeds the name limit, so the
    // write fails after the file was read: the old file must stay whole.
    const fs::path longPath = dir_ / (std::string(250 - 4, 'n') + ".ini");
    // The name is 246 letters plus ".ini", 250 characters, which still fits the usual limit of
    // 255, so the file itself can be created. Only the longer temporary name fails.
    writeBytes(longPath, before);
    IniFile longIni(longPath);
    EXPECT_FALSE(longIni.writeSetting("pz", "sid", "new"));
    EXPECT_EQ(readBytes(longPath), before);

    // A write creates a missing file but not a missing folder.
    IniFile nowhere(dir_ / "missing-folder" / "pz.ini");
    EXPECT_FALSE(nowhere.writeSetting("pz", "sid", "new"));
    EXPECT_FALSE(fs::exists(dir_ / "missing-folder"));
}

// Each write reads the whole file, changes one line and puts the file back. If two writers
// overlapped, the later one would put back a copy without the other's key. The 3 threads make 15
// writes each, so all 45 values must be there at the end.
TEST_F(IniFileTest, ConcurrentWritersLoseNoUpdate) {
    constexpr int kWriters = 3;
    constexpr int kKeys = 15;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // w is captured by value because the loop goes on changing it while the threads run. Each
        // thread has its own IniFile, so the writers must be kept apart by something that works
        // across objects with the same path.
        writers.emplace_back([this, w] {
            IniFile ini(iniPath());
            for (int k = 0; k < kKeys; ++k) {
                EXPECT_TRUE(ini.writeSetting("w" + std::to_string(w), "k" + std::to_string(k),
                                             std::to_string(w * 100 + k)));
            }
        });
    }
    for (auto& t : writers) {
        t.join();
    }
    const IniFile ini(iniPath());
    for (int w = 0; w < kWriters; ++w) {
        for (int k = 0; k < kKeys; ++k) {
            // w * 100 + k differs for every pair, for example 214 for writer 2 and key 14, so a
            // value stored under the wrong key is noticed as well.
            EXPECT_EQ(ini.readSetting("w" + std::to_string(w), "k" + std::to_string(k)),
                      std::to_string(w * 100 + k));
        }
    }
}

// A disk that refuses the write in one of the ways a real one can: every time the old file must
// stay as it was, and the value must not read back.
TEST(IniFileOnAFailingDisk, AWriteThatCannotHappenLeavesTheOldContent) {
    const fs::path path = "/program/pz.ini";
    const std::string before = "[pz]\r\nphone=138\r\nsid=abc\r\n";
    struct Case {
        const char* name;
        std::function<void(testing::FakeFileSystem&)> fault;
    };
    // The new content is 26 bytes long, so the 8 free bytes of the full disk cannot hold it.
    const Case cases[] = {
        {"read-only folder", [&](auto& files) { files.setReadOnly(path.parent_path()); }},
        {"full disk", [](auto& files) { files.setFreeBytes(8); }},
        // Writing without having read the file would drop every other setting in it.
        {"unreadable file", [&](auto& files) { files.setUnreadable(path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeFileSystem files;
        files.setFile(path, before);
        // The fault comes after setFile, so that it hits the write under test and not the
        // preparation.
        c.fault(files);
        IniFile ini(path, files);
        EXPECT_FALSE(ini.writeSetting("pz", "sid", "new"));
        EXPECT_EQ(files.file(path), before);
        // Not compared with "abc", because the unreadable file cannot give the old value back
        // either.
        EXPECT_NE(ini.readSetting("pz", "sid"), "new");
    }

    // The control run: without a fault the same write succeeds, so the refusals above come from
    // the faults and not from the path or the arguments.
    testing::FakeFileSystem files;
    files.setFile(path, before);
    IniFile ini(path, files);
    ASSERT_TRUE(ini.writeSetting("pz", "sid", "new")) << "the same write on a sound disk";
    EXPECT_EQ(files.file(path), "[pz]\r\nphone=138\r\nsid=new\r\n");
}

// Several keys go in with one replace of the file, all or none, so that a reader never sees
// some of them written and others not (a table list half written).
TEST(IniFileSettings, SeveralKeysAreWrittenInOneReplaceAllOrNone) {
    // Counts each call and passes it on, so the content is still stored and can be compared.
    struct CountingFiles : testing::FakeFileSystem {
        int replaces = 0;
        bool replaceFile(const fs::path& path, std::string_view content) override {
            ++replaces;
            return FakeFileSystem::replaceFile(path, content);
        }
    };
    const fs::path path = "/program/pz.ini";
    CountingFiles files;
    files.setFile(path, "[net]\r\nservice=old\r\n");
    IniFile ini(path, files);
    // The existing key is replaced where it stands. The missing [Table] section is added once and
    // takes both keys in the order given.
    ASSERT_TRUE(ini.writeSettings(
        {{"net", "service", "https://a"}, {"Table", "Table1", "x"}, {"Table", "Table2", "y"}}));
    EXPECT_EQ(files.replaces, 1);
    EXPECT_EQ(files.file(path),
              "[net]\r\nservice=https://a\r\n[Table]\r\nTable1=x\r\nTable2=y\r\n");

    // Table3 alone would be accepted, but the equals sign in the second key refuses the whole
    // batch. The count staying at 1 shows that the refusal comes before any replace.
    EXPECT_FALSE(ini.writeSettings({{"Table", "Table3", "z"}, {"Table", "bad=key", "v"}}));
    EXPECT_EQ(files.replaces, 1);
    EXPECT_EQ(ini.lookup("Table", "Table3"), std::nullopt);
}

}  // namespace
}  // namespace velmora
