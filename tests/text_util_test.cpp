#include "text/text_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace velmora {
namespace {

TEST(TextBetween, FindsTextBetweenMarkers) {
    struct Case {
        std::string text, left, right;
        std::size_t start;
        bool ignoreCase;
        std::string expected;
    };
    const std::string userInfo = R"({"credit":"1520.5","userID":88123,"nick":"x"})";
    const Case cases[] = {
        // The feed's balance and user id, with quotes spelt "#引号".
        {userInfo, "credit#引号:#引号", "#引号", 1, false, "1520.5"},
        {userInfo, "userID#引号:", ",", 1, false, "88123"},
        {"https://host.example:8443/api", "https://", "/", 1, false, "host.example:8443"},
        {"a[1]b[2]", "[", "]", 1, false, "1"},
        {"a[1]b[2]", "[", "]", 4, false, "2"},  // 1-based: position 4 is the "]"
        {"a[1]b[2]", "[", "]", 2, false, "1"},  // the marker at the start position counts
        {"a[1]b[2]", "[", "]", 0, false, "1"},
        {"a[1]", "[", "]", 99, false, ""},  // start past the end
        {"a[1", "[", "]", 1, false, ""},    // right marker missing
        {"a1]", "[", "]", 1, false, ""},    // left marker missing
        {"a[]", "[", "]", 1, false, ""},    // present but nothing between
        {"a[1]", "", "]", 1, false, ""},    // an empty marker is never found
        {"ID：TABLE*-*-value\r\nnext", "ID：table*-*-", "\r\n", 1, true, "value"},
        {"ID：TABLE*-*-value\r\nnext", "ID：table*-*-", "\r\n", 1, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " | " + c.left + " | " + std::to_string(c.start));
        EXPECT_EQ(textBetween(c.text, c.left, c.right, c.start, c.ignoreCase), c.expected);
    }
}

TEST(LeadingInteger, ReadsLikeAtoi) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const std::pair<std::string, std::int64_t> cases[] = {
        {"406", 406},
        {"", 0},
        {"\"abc\"", 0},
        {"\"12\"", 0},  // a JSON string is not a number
        {"120.9", 120},
        {"-40", -40},
        {"+7x", 7},
        {" \t\n12", 12},
        {"- 5", 0},
        {"--5", 0},
        {"9223372036854775807", kMax},
        {"9223372036854775808", kMax},
        {"-9223372036854775808", kMin},
        {"-99999999999999999999", kMin},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(leadingInteger(text), expected);
    }
}

}  // namespace
}  // namespace velmora
