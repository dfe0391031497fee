/*
 * Translates between Side and the names, letters, codes and bet keys used for it, all from the one
 * table kWords. Going out, wordsOf picks the row of a side; coming in, find returns the side of
 * the first row its predicate accepts, or nothing. Matching is exact, so "b" is no side.
 */
#include "model/side.h"

#include <array>

namespace velmora {
namespace {

struct Words {
    Side side;
    std::string_view name;
    char letter;
    std::string_view code;
    std::string_view betKey;
};

constexpr std::array<Words, 3> kWords{{
    {Side::Banker, "庄", 'B', "1", "b1"},
    {Side::Player, "闲", 'P', "2", "b2"},
    {Side::Tie, "和", 'T', "3", "b3"},
}};

const Words& wordsOf(Side side) {
    for (const Words& words : kWords) {
        if (words.side == side) {
            return words;
        }
    }
    return kWords[0];  // unreachable: every Side is in the table
}

template <typename Match>
std::optional<Side> find(Match&& match) {
    for (const Words& words : kWords) {
        if (match(words)) {
            return words.side;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string_view sideName(Side side) {
    return wordsOf(side).name;
}

std::optional<Side> sideFromName(std::string_view name) {
    return find([&](const Words& words) { return words.name == name; });
}

char sideLetter(Side side) {
    return wordsOf(side).letter;
}

std::optional<Side> sideFromLetter(std::string_view letter) {
    // The size is tested first, so front() is not called on an empty text, and "BP" is refused.
    return find(
        [&](const Words& words) { return letter.size() == 1 && letter.front() == words.letter; });
}

int sideCode(Side side) {
    // Relies on each code being a single digit: for Player, '2' - '0' gives 2.
    return wordsOf(side).code.front() - '0';
}

std::optional<Side> sideFromCode(std::string_view code) {
    return find([&](const Words& words) { return words.code == code; });
}

std::string_view feedBetKey(Side side) {
    return wordsOf(side).betKey;
}

}  // namespace velmora
