#include "text/encodings.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using namespace std::string_literals;

// "微软雅黑" in GBK, the font name the login window hands over as UTF-16.
const std::string kFontGbk = "\xCE\xA2\xC8\xED\xD1\xC5\xBA\xDA";

TEST(Encodings, GbkRoundTripKeepsChineseAndAscii) {
    const std::string utf8 = "微软雅黑 Abc-123 庄闲和";
    const std::string gbk = utf8ToGbk(utf8);
    EXPECT_EQ(gbk.substr(0, 8), kFontGbk);
    EXPECT_EQ(gbk.size(), 8u + 9u + 6u);
    EXPECT_EQ(gbkToUtf8(gbk), utf8);
}

TEST(Encodings, GbkToUtf16HasTerminatingZeroUnit) {
    const std::string font = gbkToUtf16(kFontGbk);
    ASSERT_EQ(font.size(), 10u);
    EXPECT_EQ(font, "\xAE\x5F\x6F\x8F\xC5\x96\xD1\x9E\x00\x00"s);  // U+5FAE U+8F6F U+96C5 U+9ED1
    EXPECT_EQ(gbkToUtf16(""), "\0\0"s);
    EXPECT_EQ(gbkToUtf16("A"), "A\0\0\0"s);
}

TEST(Encodings, InvalidUtf8BecomesReplacementNotFailure) {
    struct Case {
        std::string input;
        std::string utf8Expected;  // answerToText keeps UTF-8 and repairs it
        std::string gbkExpected;   // U+FFFD has no GBK form, so it ends as '?'
    };
    const Case cases[] = {
        {"ok\xFFok", "ok\xEF\xBF\xBDok", "ok?ok"},
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD", "??"},                   // overlong NUL
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "???"},  // surrogate
        {"a\xE5\xBA", "a\xEF\xBF\xBD\xEF\xBF\xBD", "a??"},    // truncated "庄" at the end
        {"\xE5\xBA\x84\x80", "庄\xEF\xBF\xBD", "\xD7\xAF?"},  // stray continuation byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8Expected);
        EXPECT_EQ(answerToText(c.input), c.utf8Expected);
        EXPECT_EQ(utf8ToGbk(c.input), c.gbkExpected);
    }
}

TEST(Encodings, CharactersWithoutGbkFormBecomeDefaultCharacter) {
    // An emoji (outside the BMP) and a Korean syllable have no GBK form; neighbours survive.
    EXPECT_EQ(utf8ToGbk("x😀y한z"), "x?y?z");
    // Tag characters too, though the C library's converter would drop them unseen.
    EXPECT_EQ(utf8ToGbk("x\xF3\xA0\x80\x80y\xF3\xA0\x81\xBFz"), "x?y?z");
    EXPECT_EQ(encodeQueryValue("😀"), "%3F");
}

TEST(Encodings, UndecodableGbkBecomesReplacement) {
    EXPECT_EQ(gbkToUtf8("a\xFF"
                        "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(gbkToUtf8("\xCE"), "\xEF\xBF\xBD");  // lead byte without its trail
    EXPECT_EQ(gbkToUtf16("\xCE"), "\xFD\xFF\0\0"s);
}

TEST(Encodings, LongTextsSurviveOutputGrowth) {
    // Replacements write more bytes than they consume, so the output must grow mid-conversion.
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        expected += "\xEF\xBF\xBD";
    }
    EXPECT_EQ(gbkToUtf8(std::string(5000, '\xFF')), expected);
    EXPECT_EQ(answerToText(std::string(5000, '\xFF')), expected);

    std::string chinese;
    for (int i = 0; i < 3000; ++i) {
        chinese += "庄闲和A";
    }
    EXPECT_EQ(gbkToUtf8(utf8ToGbk(chinese)), chinese);
    EXPECT_EQ(answerToText(chinese), chinese);
    EXPECT_EQ(gbkToUtf16(utf8ToGbk(chinese)).size(), (4u * 3000u + 1u) * 2u);
}

TEST(Encodings, AnswerToTextKeepsChineseAndStopsAtZeroByte) {
    EXPECT_EQ(answerToText(R"({"code":1,"msg":"余额不足"})"), R"({"code":1,"msg":"余额不足"})");
    EXPECT_EQ(answerToText("{\"a\":1}\0garbage"s), "{\"a\":1}");
    EXPECT_EQ(answerToText(""), "");
}

// Conversions run on many threads at once (table workers, the network thread, the simulators).
// Each pass opens and closes its converters, so the code-page modules must not be unloaded and
// loaded again under a concurrent conversion.
TEST(Encodings, ConcurrentConversionsAgree) {
    const std::string utf8 = "微软雅黑 庄闲和 Abc-123";
    const std::string gbk = utf8ToGbk(utf8);
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                if (gbkToUtf8(gbk) != utf8 || utf8ToGbk(utf8) != gbk ||
                    answerToText(utf8) != utf8 || gbkToUtf16(gbk).size() != 2 * 16 + 2) {
                    ++wrong[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(Encodings, UrlDecode) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"1%2C2", "1,2"},   {"1%2c2", "1,2"}, {"a+b", "a+b"}, {"%E5%BA%84", "庄"},
        {"100%", "100%"},    // nothing after the sign
        {"%4", "%4"},        // one digit only
        {"%zz%41", "%zzA"},  // not hexadecimal, then a valid escape
        {"%%41", "%A"},      // the second sign starts the escape
        {"%00x", "\0x"s},    // a decoded zero byte is kept
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(urlDecode(c.input), c.expected);
    }
    EXPECT_EQ(urlDecode("%E5%BA%84", true), "\xD7\xAF");  // UTF-8 bytes turned into GBK
}

TEST(Encodings, EncodeQueryValueSendsGbkBytes) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b&c=d+e/f?", "a%20b%26c%3Dd%2Be%2Ff%3F"},
        {"庄", "%D7%AF"},
        {"%", "%25"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(encodeQueryValue(c.input), c.expected);
    }
}

}  // namespace
}  // namespace velmora
