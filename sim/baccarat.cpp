/*
 * Shuffles a shoe from a seed and deals baccarat rounds from it by the fixed drawing rules. Shoe
 * holds the cards and the position of the next one; dealCoup draws from it, applies the rules to
 * the hand points and fills a Coup, whose pkText writes the cards out as far as they have been
 * dealt. The same seed gives the same shoe, and rounds must be dealt in sequence, because each one
 * moves the shoe's position on.
 */
#include "baccarat.h"

#include <algorithm>
#include <limits>
#include <random>
#include <stdexcept>

namespace velmora::sim {

namespace {

// Uniform integer in [0, bound) by rejection, so that the result is the same everywhere.
std::uint64_t uniformBelow(std::mt19937_64& rng, std::uint64_t bound) {
    // The largest multiple of bound that fits. Values from there up are drawn again, since the
    // remainder would favour small results: for bound 10 the top six values are rejected. The
    // bound must not be 0.
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() -
                                std::numeric_limits<std::uint64_t>::max() % bound;
    std::uint64_t x = rng();
    while (x >= limit) {
        x = rng();
    }
    return x % bound;
}

// These number the places in Coup::slots and also fix the order in which pkText writes the cards.
constexpr int kSlotPlayer1 = 0;
constexpr int kSlotBanker1 = 1;
constexpr int kSlotPlayer2 = 2;
constexpr int kSlotBanker2 = 3;
constexpr int kSlotPlayer3 = 4;
constexpr int kSlotBanker3 = 5;

}  // namespace

// Spreads the bits, so that neighbouring seeds such as 1 and 2 start unrelated shuffles. Each step
// can be undone, so different seeds never fall together.
std::uint64_t mixSeed(std::uint64_t value) {
    std::uint64_t z = value + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

int cardValue(int rank) {
    return rank >= 1 && rank <= 9 ? rank : 0;
}

// Only the last digit counts: 7 and 8 make 15, which is 5 points. An empty hand has 0.
int handPoints(const std::vector<int>& values) {
    int sum = 0;
    for (int v : values) {
        sum += v;
    }
    return sum % 10;
}

bool playerDraws(int playerPoints) {
    return playerPoints <= 5;
}

bool bankerDraws(int bankerPoints, std::optional<int> playerThirdValue) {
    // The player stood, so the banker follows the player's own rule.
    if (!playerThirdValue) {
        return bankerPoints <= 5;
    }
    // The value of the third card decides, not the player's new total: a banker with 3 stands only
    // against an 8.
    const int p = *playerThirdValue;
    switch (bankerPoints) {
        case 0:
        case 1:
        case 2:
            return true;
        case 3:
            return p != 8;
        case 4:
            return p >= 2 && p <= 7;
        case 5:
            return p >= 4 && p <= 7;
        case 6:
            return p == 6 || p == 7;
        default:
            return false;
    }
}

Shoe::Shoe(std::uint64_t seed, int decks, int cardsBeforeCut) {
    if (decks < 1) {
        throw std::invalid_argument("a shoe needs at least one deck");
    }
    cards_.reserve(static_cast<std::size_t>(decks) * 52);
    for (int d = 0; d < decks; ++d) {
        for (int suit = 1; suit <= 4; ++suit) {
            for (int rank = 1; rank <= 13; ++rank) {
                cards_.push_back(Card{suit, rank});
            }
        }
    }
    std::mt19937_64 rng(mixSeed(seed));
    // Shuffled by hand because std::shuffle may give another order with another standard library.
    // The deck check above keeps size() - 1 from wrapping.
    for (std::size_t i = cards_.size() - 1; i > 0; --i) {
        std::swap(cards_[i], cards_[uniformBelow(rng, i + 1)]);
    }

    // Burn: the first card is shown and as many cards as its face (court cards and tens
    // count ten) are discarded with it.
    const int face = std::min(cards_[0].rank, 10);
    // The shown card is included: a 5 burns 6 cards, a king 11.
    burned_ = 1 + face;
    next_ = static_cast<std::size_t>(burned_);

    const std::size_t lastCut = cards_.size() - kMaxCardsPerRound;
    std::size_t cut = cardsBeforeCut > 0 ? next_ + static_cast<std::size_t>(cardsBeforeCut)
                                         : cards_.size() - kStandardCutFromEnd;
    // Keeps the cut behind the first playable card and leaves enough cards after it for a full
    // round.
    cutIndex_ = std::clamp(cut, next_ + 1, lastCut);
}

// Takes the cards as given, without shuffling or burning, so a chosen round can be dealt.
Shoe Shoe::inOrder(std::vector<Card> cards) {
    Shoe shoe;
    shoe.cards_ = std::move(cards);
    shoe.cutIndex_ =
        shoe.cards_.size() > kMaxCardsPerRound ? shoe.cards_.size() - kMaxCardsPerRound : 0;
    return shoe;
}

Card Shoe::draw() {
    if (next_ >= cards_.size()) {
        throw std::logic_error("shoe exhausted");
    }
    return cards_[next_++];
}

std::string Coup::pkText(std::size_t dealt) const {
    std::array<bool, 6> shown{};
    // With two cards dealt, a 5 of suit 1 and a queen of suit 3 give "1.5,3.12,,,,"; empty slots
    // keep their commas.
    for (std::size_t i = 0; i < dealt && i < dealOrder.size(); ++i) {
        shown[static_cast<std::size_t>(dealOrder[i])] = true;
    }
    std::string text;
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        if (slot > 0) {
            text += ',';
        }
        if (shown[slot] && slots[slot]) {
            text += std::to_string(slots[slot]->suit);
            text += '.';
            text += std::to_string(slots[slot]->rank);
        }
    }
    return text;
}

Coup dealCoup(Shoe& shoe) {
    Coup coup;
    auto put = [&](int slot) {
        const Card card = shoe.draw();
        coup.slots[static_cast<std::size_t>(slot)] = card;
        coup.dealOrder.push_back(slot);
        return cardValue(card.rank);
    };
    const int p1 = put(kSlotPlayer1);
    const int b1 = put(kSlotBanker1);
    const int p2 = put(kSlotPlayer2);
    const int b2 = put(kSlotBanker2);
    std::vector<int> player{p1, p2};
    std::vector<int> banker{b1, b2};

    // 8 or 9 points in either hand ends the round with four cards.
    const bool natural = handPoints(player) >= 8 || handPoints(banker) >= 8;
    if (!natural) {
        std::optional<int> playerThird;
        if (playerDraws(handPoints(player))) {
            playerThird = put(kSlotPlayer3);
            player.push_back(*playerThird);
        }
        // Must follow the player's draw. Player 2 and 3 draws an 8 and has 3; a banker with 3 then
        // stands, and the round is a tie.
        if (bankerDraws(handPoints(banker), playerThird)) {
            banker.push_back(put(kSlotBanker3));
        }
    }
    coup.playerPoints = handPoints(player);
    coup.bankerPoints = handPoints(banker);
    coup.winner = coup.playerPoints > coup.bankerPoints   ? Winner::player
                  : coup.playerPoints < coup.bankerPoints ? Winner::banker
                                                          : Winner::tie;
    return coup;
}

}  // namespace velmora::sim
