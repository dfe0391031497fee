/*
 * Pins down how money is written, parsed and calculated as whole hundredths, and how a side
 * translates to its name, letter, code and bet key. Most checks are tables of cases run in a loop.
 * Expected amounts are integers or exact texts, so no comparison needs a tolerance.
 */
#include "model/money.h"
#include "model/side.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora {
namespace {

// Trailing zeros are dropped, so 14250 gives "142.5" and 10000 gives "100". For -5 the whole part
// is 0 and can't carry the sign, yet the text must still start with a minus.
TEST(Money, TextAsTheScreenShowsIt) {
    const struct {
        std::int64_t hundredths;
        const char* text;
    } cases[] = {
        {0, "0"},      {10000, "100"}, {14250, "142.5"},   {-8650, "-86.5"},      {5, "0.05"},
        {-5, "-0.05"}, {9, "0.09"},    {490050, "4900.5"}, {1234567, "12345.67"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Money::fromHundredths(c.hundredths).text(), c.text) << c.hundredths;
    }
}

TEST(Money, ParsesOnlyPlainDecimals) {
    const struct {
        const char* text;
        std::optional<std::int64_t> hundredths;
    } cases[] = {
        {"100", 10000},
        {"4900.50", 490050},
        {"-86.5", -8650},
        {"0.05", 5},
        {"007", 700},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"1.", std::nullopt},
        {".5", std::nullopt},
        {"1.234", std::nullopt},  // a third decimal would be rounded away
        {"1e3", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1,000", std::nullopt},
        {"92233720368547758", std::nullopt},  // beyond the hundredths' range
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<Money> money = Money::parse(c.text);
        // Once this holds, a parsed amount implies an expected one, so the dereference of
        // c.hundredths below has a value to read.
        ASSERT_EQ(money.has_value(), c.hundredths.has_value()) << c.text;
        if (money) {
            EXPECT_EQ(money->hundredths(), *c.hundredths) << c.text;
        }
    }
}

TEST(Money, ArithmeticIsExact) {
    // Ten tenths make one exactly, as binary fractions would not.
    Money sum;
    for (int i = 0; i < 10; ++i) {
        sum += *Money::parse("0.1");
    }
    EXPECT_EQ(sum, Money::fromUnits(1));
    // The banker's win: 95 percent of an odd stake keeps its two decimals.
    EXPECT_EQ(Money::fromUnits(13).percent(95).text(), "12.35");
    // In hundredths the product is 214748364700 * 95 = 20401094646500 before the division by 100,
    // far beyond 32 bits.
    EXPECT_EQ(Money::fromUnits(2147483647).percent(95).text(), "2040109464.65");
    EXPECT_EQ((-Money::fromUnits(100)).text(), "-100");
    EXPECT_EQ(Money::fromUnits(3).wholeUnits(), 3);
    // 3.01 has no whole-unit value, and the result is empty rather than cut down to 3.
    EXPECT_EQ(Money::fromHundredths(301).wholeUnits(), std::nullopt);
}

TEST(Side, EveryVocabularyMapsBothWays) {
    const struct {
        Side side;
        const char* name;
        const char* letter;
        const char* code;
        const char* betKey;
    } cases[] = {
        {Side::Banker, "庄", "B", "1", "b1"},
        {Side::Player, "闲", "P", "2", "b2"},
        {Side::Tie, "和", "T", "3", "b3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sideName(c.side), c.name);
        EXPECT_EQ(sideFromName(c.name), c.side);
        EXPECT_EQ(std::string(1, sideLetter(c.side)), c.letter);
        EXPECT_EQ(sideFromLetter(c.letter), c.side);
        EXPECT_EQ(std::to_string(sideCode(c.side)), c.code);
        EXPECT_EQ(sideFromCode(c.code), c.side);
        EXPECT_EQ(feedBetKey(c.side), c.betKey);
    }
    // Each text goes through all three lookups. "0" and "4" lie just outside the codes 1 to 3,
    // while "BB", "12" and "庄闲" start with a valid entry and would expose a match on the prefix
    // alone.
    for (const char* unknown : {"", "无", "BB", "b", "0", "4", "12", "庄闲"}) {
        EXPECT_EQ(sideFromName(unknown), std::nullopt) << unknown;
        EXPECT_EQ(sideFromLetter(unknown), std::nullopt) << unknown;
        EXPECT_EQ(sideFromCode(unknown), std::nullopt) << unknown;
    }
}

}  // namespace
}  // namespace velmora
