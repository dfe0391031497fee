/*
 * Checks the table text helpers with literal inputs and no shared state, so each test stands
 * alone; in the case tables the streamed input names the row that failed.
 */
#include "tables/table_text.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

// Ten becomes the single character 0, so a hand can be summed character by character; codes
// outside the mapping, such as 14 or empty text, come back unchanged.
TEST(TableText, CardTextMapsCourtCardsAndTenOnly) {
    const struct {
        const char* code;
        const char* card;
    } cases[] = {{"1", "1"},  {"9", "9"},  {"10", "0"},  {"11", "J"},
                 {"12", "Q"}, {"13", "K"}, {"14", "14"}, {"", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(cardText(c.code), c.card) << c.code;
    }
}

// Court letters, 0 and unknown characters add nothing: 99 sums to 18 and gives 8, x5 gives 5.
TEST(TableText, HandPointsAreTheLastDigitOfTheSum) {
    const struct {
        const char* hand;
        int points;
    } cases[] = {
        {"10", 1}, {"KQ", 0}, {"99", 8}, {"7", 7},   {"K2", 2}, {"63", 9},
        {"54", 9}, {"K9", 9}, {"", 0},   {"J0Q", 0}, {"x5", 5}, {"555", 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(handPoints(c.hand), c.points) << c.hand;
    }
}

TEST(TableText, TextAfterLastSeparator) {
    EXPECT_EQ(textAfterLast("20240101-3-10", "-"), "10");
    EXPECT_EQ(textAfterLast("7-1", "-"), "1");
    EXPECT_EQ(textAfterLast("7-", "-"), "");
    // A missing separator gives empty text, not the whole input, just like a trailing one.
    EXPECT_EQ(textAfterLast("no separator", "-"), "");
    EXPECT_EQ(textAfterLast("a::b::c", "::"), "c");
}

TEST(TableText, ReplacePairsRunsPairAfterPairOnTheResult) {
    EXPECT_EQ(replacePairs("3121", {{"3", "T"}, {"1", "B"}, {"2", "P"}}), "TBPB");
    // A later pair sees what an earlier one wrote.
    EXPECT_EQ(replacePairs("ab", {{"a", "b"}, {"b", "c"}}), "cc");
    EXPECT_EQ(replacePairs("PBT", {{"P", "闲"}, {"B", "庄"}, {"T", "和"}}), "闲庄和");
    EXPECT_EQ(replacePairs("pP", {{"P", "闲"}}), "p闲");  // case-sensitive
    // Matches run left to right without overlap: the first two letters become b, the third is left
    // over.
    EXPECT_EQ(replacePairs("aaa", {{"aa", "b"}}), "ba");
    EXPECT_EQ(replacePairs("", {{"a", "b"}}), "");
}

}  // namespace
}  // namespace velmora
