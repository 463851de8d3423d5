// Guan Dan combination search over dealt hands: every answer is held in the
// hand, has the type asked for and beats the turn, and four seats that lead
// and follow with the search play dealt games to the end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Classes/common/Random.h"
#include "Classes/guandan/GuanDanAIHelper.h"
#include "common/SoakHarness.h"

namespace {

using soak::Cards;

// Sorts a copy, then writes the wildcards' read values into it in place, so GetCardType and
// CompareCard see what each wildcard stands for. The caller's list is untouched because c is taken
// by value.
Cards Readable(const CGuanDanGameLogic& logic, Cards c) {
  const uint8_t n = static_cast<uint8_t>(c.size());
  logic.SortCardList(c.data(), n, 0);
  logic.SubstituteWildcards(c.data(), n, c.data());
  return c;
}

// Sizes here stay at or below the 27 cards of a dealt hand, so the narrowing does not wrap.
uint8_t N(const Cards& c) { return static_cast<uint8_t>(c.size()); }

// Sets the scripted source's seed before the helper seeds and shuffles the 108-card deck. It then
// cuts the deck into four sorted hands of 27 consecutive cards, and four times 27 covers the whole
// deck.
void Deal(CGuanDanGameLogic& logic, cards::ScriptedRandom& random, uint32_t seed,
          std::vector<Cards>& hands) {
  random.SetSeedWord(seed);
  uint8_t deck[kGuanDanDeckSize];
  std::memcpy(deck, CardDeck108, sizeof deck);
  CGuanDanAIHelper::Seed();
  CGuanDanAIHelper::Shuffle(deck, kGuanDanDeckSize);
  hands.assign(4, Cards());
  for (int s = 0; s < 4; ++s) {
    hands[s] = Cards(deck + 27 * s, deck + 27 * s + 27);
    logic.SortCardList(hands[s].data(), 27, 0);
  }
}

// "" when the answer is held, valid, of the type (0: any) and beats the turn.
std::string Check(const CGuanDanGameLogic& logic, const Cards& hand, const Cards& turn,
                  const OutCardResult& out, uint8_t type) {
  Cards held = hand;
  const Cards play(out.cards, out.cards + out.count);
  if (out.count == 0) return "empty answer";
  // held is a copy, so TakeFrom may consume cards from it without changing the caller's hand.
  if (!soak::TakeFrom(held, play)) return "answer not held";
  // Type and comparison are judged on both lists with their wildcards read.
  const Cards a = Readable(logic, turn), b = Readable(logic, play);
  const uint8_t got = logic.GetCardType(b.data(), N(b));
  if (got == GD_TYPE_INVALID) return "answer has no type";
  // A bomb search may also answer with a straight flush or the four jokers.
  if (type != 0 && got != type && !(type == GD_TYPE_BOMB && got >= GD_TYPE_STRAIGHT_FLUSH)) {
    return "answer of type " + std::to_string(got);
  }
  // The turn goes first and the answer second. The lead checks pass an empty turn, so there
  // CompareCard must accept the play against nothing.
  if (!logic.CompareCard(a.data(), b.data(), N(a), N(b))) return "answer does not beat";
  return "";
}

// The failure with the lists that show it.
std::string Check(const CGuanDanGameLogic& logic, const Cards& hand, const Cards& turn,
                  const OutCardResult& out, uint8_t type, bool) {
  const std::string fault = Check(logic, hand, turn, out, type);
  if (fault.empty()) return fault;
  return fault + ": hand " + soak::Show(hand) + " turn " + soak::Show(turn) + " answer " +
         soak::Show(Cards(out.cards, out.cards + out.count));
}

// For four levels and twelve deals each, every seat meets turns of each type the next seat's hand
// can lead. Every search answer is then checked against that turn.
TEST(GuanDanSearchSoak, EveryAnswerIsHeldAndBeatsTheTurn) {
  CGuanDanGameLogic logic;
  cards::ScriptedRandom random;
  cards::ScopedRandomSource use(random);
  int answers = 0, wildcardAnswers = 0;
  for (uint8_t level : {2, 7, 13, 1}) {
    logic.SetMainValue(level);
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      std::vector<Cards> hands;
      // The deal seed mixes in the level so each level gets its own deals; for example, seed 3 at
      // level 7 deals with 100.
      Deal(logic, random, seed * 31 + level, hands);
      for (int s = 0; s < 4; ++s) {
        // Turns come from the next seat's hand, so each is a play a dealt hand can make; types
        // that hand cannot lead are skipped.
        const Cards& source = hands[(s + 1) % 4];
        for (uint8_t turnType = 1; turnType <= GD_TYPE_BOMB; ++turnType) {
          OutCardResult turnPlay;
          if (!logic.SearchOutCardByType(source.data(), N(source), turnType, true, nullptr, 0,
                                         turnPlay)) {
            continue;
          }
          // The turn is passed with its wildcards already read, the form the searches take from
          // their caller.
          const Cards turn =
              Readable(logic, Cards(turnPlay.cards, turnPlay.cards + turnPlay.count));
          const Cards& hand = hands[s];
          const std::string where = "level " + std::to_string(level) + " seed " +
                                    std::to_string(seed) + " type " + std::to_string(turnType);
          OutCardResult out;
          if (logic.SearchOutCard(hand.data(), N(hand), turn.data(), N(turn), out)) {
            EXPECT_EQ(Check(logic, hand, turn, out, 0, true), "") << where;
            ++answers;
          } else {
            // A failed search must leave no cards in out.
            EXPECT_EQ(out.count, 0) << where;
          }
          for (uint8_t type = 1; type <= GD_TYPE_BOMB; ++type) {
            if (logic.SearchOutCardByType(hand.data(), N(hand), type, false, turn.data(),
                                          N(turn), out)) {
              EXPECT_EQ(Check(logic, hand, turn, out, type, true), "") << where << " by " << +type;
            }
            if (logic.SearchOutCardByType(hand.data(), N(hand), type, true, nullptr, 0, out)) {
              // The lead form has no turn, so its answer is checked against an empty turn.
              EXPECT_EQ(Check(logic, hand, Cards(), out, type, true), "") << where << " lead " << +type;
            }
          }
          // The extractors against the turn's key card.
          const uint8_t key = logic.GetTurnKeyCard(turn.data(), N(turn));
          const uint8_t t = logic.GetCardType(turn.data(), N(turn));
          const auto extracted = [&](bool found, const char* what) {
            if (!found) return;
            // A straight of one colour is a straight flush, which beats it too.
            // Same-value searches may answer with a bomb.
            const uint8_t want = t == GD_TYPE_STRAIGHT || t <= GD_TYPE_TRIPLE ? 0 : t;
            EXPECT_EQ(Check(logic, hand, turn, out, want, true), "") << where << " " << what;
          };
          // The range test relies on the sequence types lying between GD_TYPE_STRAIGHT and
          // GD_TYPE_TRIPLE_STRAIGHT in the numbering.
          if (t >= GD_TYPE_STRAIGHT && t <= GD_TYPE_TRIPLE_STRAIGHT) {
            extracted(logic.SearchSequence(hand.data(), N(hand), key, t, out), "sequence");
            extracted(logic.SearchWildcardSequence(hand.data(), N(hand), key, t, out),
                      "wildcard sequence");
          } else if (t == GD_TYPE_TRIPLE_WITH_PAIR) {
            extracted(logic.SearchTripleWithPair(hand.data(), N(hand), key, out), "triple");
            extracted(logic.SearchWildcardTripleWithPair(hand.data(), N(hand), key, out),
                      "wildcard triple");
          } else if (t == GD_TYPE_STRAIGHT_FLUSH) {
            extracted(logic.SearchStraightFlush(hand.data(), N(hand), key, out), "flush");
            extracted(logic.SearchWildcardStraightFlush(hand.data(), N(hand), key, out),
                      "wildcard flush");
          } else if (t == GD_TYPE_PAIR || t == GD_TYPE_TRIPLE) {
            extracted(logic.SearchWildcardSameValue(hand.data(), N(hand), key, t, out),
                      "wildcard same value");
          }
          if (logic.SearchWildcardOutCard(hand.data(), N(hand), turn.data(), N(turn), out)) {
            EXPECT_EQ(Check(logic, hand, turn, out, 0, true), "") << where << " wildcard";
            ++wildcardAnswers;
          }
        }
      }
    }
  }
  // These floors show the loop really searched: more than 100 answers, and at least one from the
  // wildcard search.
  EXPECT_GT(answers, 100);
  EXPECT_GT(wildcardAnswers, 0);
}

TEST(GuanDanSearchSoak, FourSeatsLeadAndFollowToTheEnd) {
  CGuanDanGameLogic logic;
  cards::ScriptedRandom random;
  cards::ScopedRandomSource use(random);
  // current mirrors each seat's hand after every play, so a seat can pass the next seat's card
  // count to the search.
  std::vector<Cards> current(4);

  soak::Game g;
  g.seats = 4;
  g.deal = [&](uint32_t seed, std::vector<Cards>& hands, int& leader) {
    // Levels cycle through 1 to 13 with the seed, and seed % 4 picks the first leader.
    logic.SetMainValue(static_cast<uint8_t>(1 + seed % 13));
    Deal(logic, random, seed, hands);
    current = hands;
    leader = static_cast<int>(seed % 4);
  };
  // With turnSeat below zero the seat leads; otherwise it follows the turn. The search's return
  // value is not used: its cards, empty when it finds nothing, are the answer given back.
  g.play = [&](int seat, const Cards& hand, const Cards& turn, int turnSeat) {
    const uint8_t next = N(current[(seat + 1) % 4]);
    OutCardResult r;
    if (turnSeat < 0) {
      logic.SearchLeadPlay(hand.data(), N(hand), next, r);
    } else {
      logic.SearchFollowPlay(hand.data(), N(hand), static_cast<uint16_t>(seat), turn.data(),
                             N(turn), static_cast<uint16_t>(turnSeat), next, r);
    }
    return Cards(r.cards, r.cards + r.count);
  };
  // Both checks read wildcards before typing and comparing, as Check does.
  g.validType = [&](const Cards& p) {
    const Cards c = Readable(logic, p);
    return logic.GetCardType(c.data(), N(c)) != GD_TYPE_INVALID;
  };
  g.beats = [&](const Cards& turn, const Cards& p) {
    const Cards a = Readable(logic, turn), b = Readable(logic, p);
    return logic.CompareCard(a.data(), b.data(), N(a), N(b));
  };
  g.played = [&](int seat, const Cards&, const Cards& after) { current[seat] = after; };
  // A game ends when both seats of one partnership, 0 and 2 or 1 and 3, are out of cards.
  g.over = [](const std::vector<Cards>& h) {
    return (h[0].empty() && h[2].empty()) || (h[1].empty() && h[3].empty());
  };
  // The lead goes to the owner of the last play if it still has cards, else to the partner two
  // seats on, else to the first later seat with cards. For example, owner 1 out and seat 3 out
  // gives seat 2.
  g.nextLeader = [](int owner, const std::vector<Cards>& h) {
    if (!h[owner].empty()) return owner;
    if (!h[(owner + 2) % 4].empty()) return (owner + 2) % 4;
    for (int k = 1; k < 4; ++k) {
      if (!h[(owner + k) % 4].empty()) return (owner + k) % 4;
    }
    return owner;
  };
  // All 60 games must finish without a failure, and at least one pass must occur.
  const soak::Result r = soak::Run(g, 60, 1);
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.games, 60);
  EXPECT_GT(r.passes, 0);
}

}  // namespace
