// Shaped deals played to the end by three plain-search players through the shared soak harness:
// every deal must be a game the rules can play out, with cards conserved.
#include <gtest/gtest.h>

#include <cstring>

#include "Classes/doudizhu/DouDiZhuGameLogic.h"
#include "common/SoakHarness.h"
#include "tests/doudizhu/test_dealer_support.h"

namespace {

using GAME_LOGIC_DOUDIZHU::CDouDiZhuGameLogic;
using soak::Cards;

// Sorts a copy, because the rules calls below are fed sorted cards.
Cards Sorted(const CDouDiZhuGameLogic& logic, Cards c) {
  logic.SortCardList(c.data(), static_cast<uint8_t>(c.size()), 0);
  return c;
}

TEST(DealerSoak, ShapedDealsPlayToTheEnd) {
  CDouDiZhuGameLogic logic;
  cards::ScriptedRandom random;
  cards::ScopedRandomSource use(random);
  soak::Game g;
  g.deal = [&](uint32_t seed, std::vector<Cards>& hands, int& leader) {
    // The deal reseeds from this word, so it changes with every game seed.
    random.SetSeedWord(seed);
    uint8_t deal[54];
    // The banker is at once the favoured seat and the bottom seat, takes the three bottom cards
    // and leads.
    const int banker = static_cast<int>(seed % 3);
    // Seeds cycle through levels 0 to 5 and every pairing of the two switches.
    CDouDiZhuCardDealer::GetInstance()->Deal(deal, static_cast<int32_t>(seed % 6),
                                             static_cast<int8_t>(banker),
                                             static_cast<uint8_t>(banker), seed % 4 != 0,
                                             seed % 2 == 0);
    ASSERT_TRUE(ddz_dealer_test::IsWellFormedDeal(deal));
    for (int s = 0; s < 3; ++s) hands[s] = Cards(deal + 17 * s, deal + 17 * s + 17);
    hands[banker].insert(hands[banker].end(), deal + 51, deal + 54);
    for (Cards& h : hands) h = Sorted(logic, h);
    leader = banker;
  };
  g.play = [&](int, const Cards& hand, const Cards& turn, int) {
    // The search result holds the count at index 0 and the cards after it; zeroing makes an empty
    // count read as a pass.
    uint8_t result[256];
    std::memset(result, 0, sizeof result);
    logic.SearchOutCard(hand.data(), static_cast<uint8_t>(hand.size()), turn.data(),
                        static_cast<uint8_t>(turn.size()), result);
    return Cards(result + 1, result + 1 + result[0]);
  };
  g.validType = [&](const Cards& p) {
    const Cards s = Sorted(logic, p);
    // A type of 0 marks cards that form no legal combination.
    return logic.GetCardType(s.data(), static_cast<uint8_t>(s.size())) != 0;
  };
  g.beats = [&](const Cards& turn, const Cards& p) {
    const Cards s = Sorted(logic, p);
    return logic.CompareCard(turn.data(), s.data(), static_cast<uint8_t>(turn.size()),
                             static_cast<uint8_t>(s.size()));
  };
  // Three hundred games cover every level, seat and switch combination many times over.
  const soak::Result r = soak::Run(g, 300, 1);
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.games, 300);
}

}  // namespace
