#pragma once

#include <optional>
#include <string_view>

// The three sides of a baccarat round, and the one mapping between them and every vocabulary the
// feed, the service and the texts use for them.
namespace velmora {

enum class Side { Banker, Player, Tie };

// "庄", "闲", "和": the texts on screen and in the bet log.
std::string_view sideName(Side side);
std::optional<Side> sideFromName(std::string_view name);

// 'B', 'P', 'T': the road letters, the history sent with the ante and the report's letter.
char sideLetter(Side side);
std::optional<Side> sideFromLetter(std::string_view letter);

// 1, 2, 3: the service's "betType" and "lotteryResults".
int sideCode(Side side);
std::optional<Side> sideFromCode(std::string_view code);

// "b1", "b2", "b3": the casino's bet keys.
std::string_view feedBetKey(Side side);

}  // namespace velmora
