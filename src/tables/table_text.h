#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

// Small text rules of the table updates: card characters, hand points and the history texts.
namespace velmora {

// The card character of a feed rank code: "10" -> "0", "11" -> "J", "12" -> "Q", "13" -> "K";
// any other code is returned unchanged.
std::string cardText(std::string_view rankCode);

// Baccarat points of a hand text: the last digit of the sum of its characters' values ("1".."9"
// count their value, everything else 0). An empty hand gives 0.
int handPoints(std::string_view hand);

// The text after the last occurrence of separator; empty when it does not occur.
std::string textAfterLast(std::string_view text, std::string_view separator);

// Replaces every occurrence of each pair's first text by its second, pair after pair in the given
// order, case-sensitive. Pairs with an empty first text are skipped.
using TextPair = std::pair<std::string_view, std::string_view>;
std::string replacePairs(std::string_view text, std::initializer_list<TextPair> pairs);

}  // namespace velmora
