/*
 * Checks toUtf16le and fromUtf16le against tables of literal bytes, in UTF-8 and in GBK. Both
 * sides of a conversion are held as byte strings, so UTF-16 text is built by units() and compared
 * byte for byte. Each loop names its row in a trace and compares the whole result, so the number
 * and place of the replacements count as much as the characters that survive.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace std::string_literals;

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

// UTF-16LE bytes of the units given.
std::string units(std::initializer_list<char16_t> list) {
    std::string bytes;
    for (const char16_t unit : list) {
        // Low byte first: 0x5E84 becomes 84 5E. Appending byte by byte keeps the zero in 41 00,
        // the form of 'A', where a C string would end.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

const std::string kReplacement16 = units({0xFFFD});
const std::string kReplacement8 = "\xEF\xBF\xBD";

TEST(CodePage, DecodingReplacesEachUndecodableByte) {
    // One U+FFFD is due for each bad byte, not for each bad sequence, so the cut-off E5 BA gives
    // two. The literals are split before a letter such as 'b' because a hex escape swallows every
    // hex digit after it.
    const std::vector<Case> utf8Cases = {
        {"ASCII and Chinese", "A庄", units({u'A', 0x5E84})},
        {"stray byte",
         "a\xFF"
         "b",
         units({u'a', 0xFFFD, u'b'})},
        {"truncated at the end", "\xE5\xBA", kReplacement16 + kReplacement16},
        {"overlong", "\xC0\xAF", kReplacement16 + kReplacement16},
        {"empty", "", ""},
    };
    for (const Case& c : utf8Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toUtf16le(c.input, CodePage::Utf8), c.expected);
    }
    const std::vector<Case> gbkCases = {
        {"Chinese",
         "\xD7\xAF"
         "A",
         units({0x5E84, u'A'})},
        // The byte after a lead byte that cannot be its trail is a character of its own.
        {"lead byte before a blank", "\x81 x", units({0xFFFD, u' ', u'x'})},
        {"lead byte at the end", "A\xCE", units({u'A', 0xFFFD})},
        {"byte that starts nothing",
         "\xFF"
         "A",
         units({0xFFFD, u'A'})},
    };
    for (const Case& c : gbkCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toUtf16le(c.input, CodePage::Gbk), c.expected);
    }
}

TEST(CodePage, EncodingReplacesWhatTheTargetCannotHold) {
    // A stray last byte counts as one bad unit: 41 00 42 gives "A" and a single replacement.
    const std::vector<Case> utf8Cases = {
        {"Chinese", units({0x5E84}), "庄"},
        {"surrogate pair", units({0xD83D, 0xDE00}), "😀"},
        // The character after a lone surrogate must survive.
        {"lone high surrogate", units({0xD800, u'A'}), kReplacement8 + "A"},
        {"lone low surrogate", units({u'A', 0xDC00, u'B'}), "A" + kReplacement8 + "B"},
        {"high surrogate at the end", units({u'A', 0xD800}), "A" + kReplacement8},
        {"odd byte at the end", units({u'A'}) + "B", "A" + kReplacement8},
    };
    for (const Case& c : utf8Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fromUtf16le(c.input, CodePage::Utf8), c.expected);
    }
    const std::vector<Case> gbkCases = {
        {"Chinese", units({0x5E84, u'A'}),
         "\xD7\xAF"
         "A"},
        {"pair without a GBK form is one character", units({0xD83D, 0xDE00, u'x'}), "?x"},
        {"Korean syllable", units({0xD55C}), "?"},
        {"lone high surrogate", units({0xD800, u'A'}), "?A"},
        {"odd byte at the end", units({u'A'}) + "B", "A?"},
    };
    for (const Case& c : gbkCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fromUtf16le(c.input, CodePage::Gbk), c.expected);
    }
}

}  // namespace
}  // namespace velmora
