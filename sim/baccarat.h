#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::sim {

// A playing card as the feed spells it: "suit.rank", suit 1..4, rank 1 (ace) .. 13 (king).
struct Card {
    int suit = 0;
    int rank = 0;
    bool operator==(const Card&) const = default;
};

// Baccarat value of a rank: ace 1, two to nine their face, ten and court cards 0.
int cardValue(int rank);

// Points of a set of card values: their sum modulo 10.
int handPoints(const std::vector<int>& values);

// Standard third-card rules (Punto Banco). The player draws on 0-5 unless either side has a
// natural; the banker's decision depends on his points and on the player's third card, if any.
bool playerDraws(int playerPoints);
bool bankerDraws(int bankerPoints, std::optional<int> playerThirdValue);

// A shuffled multi-deck shoe with a burn and a cut card. The order depends on the seed only, so
// the same seed gives the same shoe on every platform (no std::shuffle or std distributions,
// whose results are implementation-defined).
class Shoe {
public:
    static constexpr int kStandardCutFromEnd = 16;
    static constexpr int kMaxCardsPerRound = 6;

    // cardsBeforeCut: cards dealt after the burn until the cut card comes out; 0 places it
    // kStandardCutFromEnd cards from the end. Clamped so that a started round can always finish.
    explicit Shoe(std::uint64_t seed, int decks = 8, int cardsBeforeCut = 0);

    // A shoe dealt in exactly this order, without burn; the cut card sits kMaxCardsPerRound
    // cards from the end. For scripted rounds.
    static Shoe inOrder(std::vector<Card> cards);

    Card draw();
    bool cutCardReached() const { return next_ >= cutIndex_; }
    std::size_t remaining() const { return cards_.size() - next_; }
    int burned() const { return burned_; }
    const std::vector<Card>& cards() const { return cards_; }

private:
    Shoe() = default;

    std::vector<Card> cards_;
    std::size_t next_ = 0;
    std::size_t cutIndex_ = 0;
    int burned_ = 0;
};

// Side that won a coup: the letters of the result history.
enum class Winner : char { player = 'P', banker = 'B', tie = 'T' };

// One round's cards in the feed's slot order: player 1, banker 1, player 2, banker 2,
// player 3, banker 3. dealOrder lists the slots in the order the cards left the shoe.
struct Coup {
    std::array<std::optional<Card>, 6> slots;
    std::vector<int> dealOrder;
    int playerPoints = 0;
    int bankerPoints = 0;
    Winner winner = Winner::tie;

    // The feed's "pk" text after the first `dealt` cards of dealOrder: six comma-separated
    // entries, "suit.rank" or empty.
    std::string pkText(std::size_t dealt) const;
    std::string pkText() const { return pkText(dealOrder.size()); }
};

// Deals one coup from the shoe with the third-card rules.
Coup dealCoup(Shoe& shoe);

// A deterministic 64-bit mix (splitmix64), used to derive independent seeds.
std::uint64_t mixSeed(std::uint64_t value);

}  // namespace velmora::sim
