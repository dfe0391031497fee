#include "baccarat.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velmora::sim {
namespace {

TEST(BaccaratRules, BankerDrawsByThePublishedTable) {
    // Rows: banker points 0..7; columns: player's third card value 0..9. D draws, S stands.
    const char* table[] = {
        "DDDDDDDDDD",  // 0
        "DDDDDDDDDD",  // 1
        "DDDDDDDDDD",  // 2
        "DDDDDDDDSD",  // 3: stands on an 8 only
        "SSDDDDDDSS",  // 4: draws on 2-7
        "SSSSDDDDSS",  // 5: draws on 4-7
        "SSSSSSDDSS",  // 6: draws on 6-7
        "SSSSSSSSSS",  // 7
    };
    for (int banker = 0; banker <= 7; ++banker) {
        for (int third = 0; third <= 9; ++third) {
            EXPECT_EQ(bankerDraws(banker, third), table[banker][third] == 'D')
                << "banker " << banker << ", player's third card " << third;
        }
    }
    // When the player stood, the banker plays like the player: draws on 0-5.
    for (int banker = 0; banker <= 7; ++banker) {
        EXPECT_EQ(bankerDraws(banker, std::nullopt), banker <= 5) << "banker " << banker;
    }
    for (int player = 0; player <= 7; ++player) {
        EXPECT_EQ(playerDraws(player), player <= 5) << "player " << player;
    }
}

TEST(BaccaratRules, CoupsDealtFromAScriptedShoe) {
    struct Case {
        const char* what;
        std::vector<int> ranks;  // in the order they leave the shoe
        std::string pk;
        int player, banker;
        Winner winner;
    };
    const Case cases[] = {
        {"naturals stop the deal", {4, 13, 5, 8}, "1.4,1.13,1.5,1.8,,", 9, 8, Winner::player},
        {"banker natural against player 5",
         {2, 9, 3, 10},
         "1.2,1.9,1.3,1.10,,",
         5,
         9,
         Winner::banker},
        {"player stands on 6, banker draws into the last slot",
         {3, 2, 3, 2, 5},
         "1.3,1.2,1.3,1.2,,1.5",
         6,
         9,
         Winner::banker},
        {"both stand on 7 and 6", {3, 2, 4, 4}, "1.3,1.2,1.4,1.4,,", 7, 6, Winner::player},
        {"banker 3 stands on the player's third 8",
         {1, 1, 1, 2, 8},
         "1.1,1.1,1.1,1.2,1.8,",
         0,
         3,
         Winner::banker},
        {"banker 6 draws on the player's third 6",
         {10, 3, 4, 3, 6, 2},
         "1.10,1.3,1.4,1.3,1.6,1.2",
         0,
         8,
         Winner::banker},
        {"all six cards, a tie",
         {10, 11, 12, 13, 10, 10},
         "1.10,1.11,1.12,1.13,1.10,1.10",
         0,
         0,
         Winner::tie},
    };
    for (const auto& c : cases) {
        std::vector<Card> cards;
        for (int rank : c.ranks) {
            cards.push_back(Card{1, rank});
        }
        // Spare cards behind the round: a wrong rule would draw them.
        for (int i = 0; i < 8; ++i) {
            cards.push_back(Card{4, 7});
        }
        Shoe shoe = Shoe::inOrder(cards);
        const Coup coup = dealCoup(shoe);
        EXPECT_EQ(coup.pkText(), c.pk) << c.what;
        EXPECT_EQ(coup.playerPoints, c.player) << c.what;
        EXPECT_EQ(coup.bankerPoints, c.banker) << c.what;
        EXPECT_EQ(coup.winner, c.winner) << c.what;
        EXPECT_EQ(shoe.remaining(), 8u) << c.what;
    }
}

TEST(BaccaratRules, PkRevealsCardsInDealingOrder) {
    Shoe shoe = Shoe::inOrder({{2, 3},
                               {3, 2},
                               {4, 3},
                               {1, 2},
                               {1, 5},
                               {1, 1},
                               {1, 1},
                               {1, 1},
                               {1, 1},
                               {1, 1},
                               {1, 1},
                               {1, 1}});
    const Coup coup = dealCoup(shoe);  // player stands on 6, banker's third goes to slot 6
    EXPECT_EQ(coup.pkText(0), ",,,,,");
    EXPECT_EQ(coup.pkText(2), "2.3,3.2,,,,");
    EXPECT_EQ(coup.pkText(4), "2.3,3.2,4.3,1.2,,");
    EXPECT_EQ(coup.pkText(5), "2.3,3.2,4.3,1.2,,1.5");
}

TEST(BaccaratShoe, SameSeedSameShoeAndEightFullDecks) {
    const Shoe a(42);
    const Shoe b(42);
    const Shoe c(43);
    EXPECT_EQ(a.cards(), b.cards());
    EXPECT_EQ(a.burned(), b.burned());
    EXPECT_NE(a.cards(), c.cards());

    ASSERT_EQ(a.cards().size(), 8u * 52u);
    std::map<std::pair<int, int>, int> counts;
    for (const Card& card : a.cards()) {
        ++counts[{card.suit, card.rank}];
    }
    EXPECT_EQ(counts.size(), 52u);
    for (const auto& [card, n] : counts) {
        EXPECT_EQ(n, 8) << "suit " << card.first << " rank " << card.second;
    }
    // The burn: the first card and as many more as its face (tens and court cards ten).
    const int face = std::min(a.cards()[0].rank, 10);
    EXPECT_EQ(a.burned(), 1 + face);
    Shoe dealt(42);
    EXPECT_EQ(dealt.draw(), a.cards()[static_cast<std::size_t>(a.burned())]);
}

TEST(BaccaratShoe, CutCardEndsTheShoeAndLeavesRoomForTheLastRound) {
    Shoe shortShoe(7, 8, 10);
    for (int i = 0; i < 9; ++i) {
        shortShoe.draw();
    }
    EXPECT_FALSE(shortShoe.cutCardReached());
    shortShoe.draw();
    EXPECT_TRUE(shortShoe.cutCardReached());

    // A cut card asked for beyond the end is placed where a started round can still finish.
    Shoe oneDeck(7, 1, 1000);
    int rounds = 0;
    while (!oneDeck.cutCardReached()) {
        ASSERT_NO_THROW(dealCoup(oneDeck));
        ++rounds;
    }
    EXPECT_GT(rounds, 5);
    EXPECT_LE(oneDeck.remaining(), static_cast<std::size_t>(Shoe::kMaxCardsPerRound));

    // The standard cut card: a full shoe deals dozens of rounds.
    Shoe full(7);
    rounds = 0;
    while (!full.cutCardReached()) {
        dealCoup(full);
        ++rounds;
    }
    EXPECT_GT(rounds, 70);
    EXPECT_GE(full.remaining(), 10u);
}

}  // namespace
}  // namespace velmora::sim
