// The robot's play: role dispatch, the six seat strategies, the two overrides that keep a seat
// from going out unopposed early in the game, and the banker's play count. The robot reads every
// stored hand, not only its own.
#include <algorithm>
#include <cstring>

#include "Classes/doudizhu/DouDiZhuGameLogic.h"
#include "Classes/doudizhu/DouDiZhuHeld.h"

namespace GAME_LOGIC_DOUDIZHU {

namespace {

using Logic = CDouDiZhuGameLogic;

// Every strategy compares cards by this logic value alone, so suits never matter. IsJoker treats
// values of 16 and up as jokers, and the code treats 15 and up as a two or joker.
inline int V(uint8_t card) { return cards::StandardLogicValue(card); }
inline bool IsJoker(uint8_t card) { return V(card) >= 16; }
inline bool IsBombType(int t) { return t == CT_BOMB_CARD || t == CT_MISSILE_CARD; }
inline bool IsFourWithTwo(int t) { return t == CT_FOUR_TAKE_ONE || t == CT_FOUR_TAKE_TWO; }
// A type other than invalid and other than four with two.
inline bool PlainValid(int t) { return t != CT_INVALID && !IsFourWithTwo(t); }

// The two jokers in highest-first order, which is the order a sorted hand starts with.
// Play(kRocket, 2) spends them as one play.
constexpr uint8_t kRocket[2] = {cards::kBigJoker, cards::kSmallJoker};

// Writes a play into the result buffer: byte 0 holds the card count and the cards follow it. The
// whole buffer is zeroed first, so a shorter play never leaves cards from an earlier candidate
// behind it.
void Put(uint8_t* result, const uint8_t* play, int n) {
  std::memset(result, 0, kPlayBufferSize);
  result[0] = static_cast<uint8_t>(n);
  std::memcpy(result + 1, play, n);
}

// A hand's cards without `play` (order kept); the count, or -1 when the play is not held.
int Without(const uint8_t* hand, int n, const uint8_t* play, int pn, uint8_t* out) {
  // The whole hand is copied before the removal, and the copy is left partly changed when removal
  // fails. Callers test `rn > 0` or `rn >= 0`, so the -1 result is never used as a length.
  std::memcpy(out, hand, n);
  if (!RemoveHeldCards(play, pn, out, n)) return -1;
  return n - pn;
}

// One seat's view of the table: the stored hands and counts, the banker and the two farmers.
struct Table {
  // Pointers into the logic's stored hands, indexed by seat. They stay valid only while those
  // hands are not changed.
  const uint8_t* hand[kSeatCount];
  int count[kSeatCount];
  int16_t banker, before, after;  // before = the seat that plays just before the banker
  // Reads the first stored card, which the strategies treat as the seat's highest. An empty seat
  // gives 0, which is below any card value.
  int Top(int seat) const { return count[seat] > 0 ? V(hand[seat][0]) : 0; }
};

Table ReadTable(const Logic& g) {
  Table t;
  for (int16_t s = 0; s < kSeatCount; ++s) {
    t.hand[s] = g.GetUserCards(s);
    t.count[s] = g.GetUserCardCount(s);
  }
  t.banker = g.GetBanker();
  // With three seats, the banker's left and right neighbours are found by adding 2 or 1 modulo 3.
  // For example, banker 0 gives after = 1 and before = 2.
  t.before = static_cast<int16_t>((t.banker + 2) % 3);
  t.after = static_cast<int16_t>((t.banker + 1) % 3);
  return t;
}

// The small toolkit every strategy uses, on the public rules of the logic object.
struct Kit {
  // The logic object, the robot's sorted hand with its count, and the caller's result buffer,
  // which Play writes into.
  Logic& g;
  const uint8_t* h;
  int n;
  uint8_t* result;

  // Returns 0 for an empty set instead of asking the logic, so empty leftovers can be tested
  // without a special case.
  int Type(const uint8_t* c, int cn) const {
    return cn > 0 ? static_cast<int>(g.GetCardType(c, static_cast<uint8_t>(cn))) : 0;
  }
  // True when `next` beats `first`; either side being empty gives false. `first` is the play to be
  // beaten, so Beats(turn, ..., hand, ...) asks whether that hand, played whole, answers the turn.
  bool Beats(const uint8_t* first, int fn, const uint8_t* next, int nn) const {
    return nn > 0 && fn > 0 &&
           g.CompareCard(first, next, static_cast<uint8_t>(fn), static_cast<uint8_t>(nn));
  }
  // The logic's play count for the hand with candidate `c` taken into account. Lower is better
  // throughout, and 20 marks an empty shortlist slot.
  int Score(const uint8_t* c, int cn) const {
    return g.MinPlayCount(h, static_cast<uint8_t>(n), c, static_cast<uint8_t>(cn));
  }
  // Own score with the leftover singles (highest first).
  int Own(uint8_t* singles, int& singleCount) const {
    uint8_t sc = 0;
    // With no candidate given, the count is for the hand as it stands. The same call fills
    // `singles` with the cards left as singles.
    const int s = g.MinPlayCount(h, static_cast<uint8_t>(n), nullptr, 0, singles, &sc);
    singleCount = sc;
    return s;
  }
  // Blocks where 4 x fours + 3 x threes + 2 x pairs covers all cards but at most one.
  bool BlockHand(const uint8_t* c, int cn) const {
    CardAnalyseResult r;
    if (!g.AnalyseBlocks(c, static_cast<uint8_t>(cn), r)) return false;
    // Worked example: 7 cards with one four and one pair cover 4 + 2 = 6 = cn - 1, so the hand
    // counts as blocks. If the analysis fails, the result is false.
    const int covered = 4 * r.fourCount + 3 * r.threeCount + 2 * r.pairCount;
    return covered == cn || covered == cn - 1;
  }
  int Bombs(const uint8_t* c, int cn, uint8_t* out) const {
    uint8_t k = 0;
    // The returned count is in cards, not bombs, so it can be passed directly to Without as the
    // number of cards to remove.
    g.CollectBombs(c, static_cast<uint8_t>(cn), out, k);
    return k;
  }
  void Answers(const uint8_t* c, int cn, const uint8_t* turn, int tn,
               OutCardTypeResultSet& t) const {
    // The result tables are shared scratch space, so their counts are cleared before every search.
    // Otherwise entries from an earlier search would mix into this one.
    t.ClearCounts();
    g.SearchAllOutCardTypes(c, static_cast<uint8_t>(cn), turn, static_cast<uint8_t>(tn), t);
  }
  void Leads(const uint8_t* c, int cn, OutCardTypeResultSet& t) const {
    t.ClearCounts();
    g.SearchAllLeadCardTypes(c, static_cast<uint8_t>(cn), t);
  }
  // Always returns true, so strategies can end with `return k.Play(...)`.
  bool Play(const uint8_t* c, int cn) const {
    Put(result, c, cn);
    return true;
  }
};

bool HasAny(const OutCardTypeResultSet& t) {
  // Starts at slot 1, so entries in slot 0 are never counted as an answer.
  for (int k = 1; k < kTypeCount; ++k)
    if (t[k].resultCount > 0) return true;
  return false;
}

// Four candidate slots and the best candidate so far.
struct Shortlist {
  // Every slot starts at 20, so any score of 20 or less is taken into the first free slot. Scores
  // above 20 are never kept.
  int score[4] = {20, 20, 20, 20};
  int type[4] = {0, 0, 0, 0};
  int index[4] = {-1, -1, -1, -1};
  int bestScore = 20, bestType = 0, bestIndex = -1;
  bool kept = false;

  // Replaces the first slot whose score is at least `s`; nothing shifts down. Example: adding 5,
  // then 7, then 3 gives slot scores {3, 7, 20, 20}, because 3 overwrites the 5. The best
  // candidate takes ties, so a later candidate with an equal score wins.
  void Add(int s, int t, int i) {
    for (int k = 0; k < 4; ++k) {
      if (score[k] >= s) {
        score[k] = s;
        type[k] = t;
        index[k] = i;
        kept = true;
        break;
      }
    }
    if (s <= bestScore) {
      bestScore = s;
      bestType = t;
      bestIndex = i;
    }
  }
  // Returns 20 when no slot holds a candidate.
  int MinScore() const {
    int m = 20;
    for (int k = 0; k < 4; ++k)
      if (score[k] < m) m = score[k];
    return m;
  }
  // Among slots of the best type and score, the lowest first card wins.
  void TieBreak(const OutCardTypeResultSet& table) {
    // Only slots whose score equals the best score can take over, because every kept score is at
    // least bestScore. Among those, comparing first-card values favours the lowest lead.
    if (bestIndex < 0) return;
    for (int k = 0; k < 4; ++k) {
      if (index[k] < 0 || type[k] != bestType || score[k] > bestScore) continue;
      if (V(table[type[k]].cardData[index[k]][0]) <
          V(table[bestType].cardData[bestIndex][0])) {
        bestScore = score[k];
        bestIndex = index[k];
      }
    }
  }
  // Needs bestIndex >= 0. The first kept candidate always sets it, so callers check `kept` before
  // calling.
  bool PlayBest(const Kit& k, const OutCardTypeResultSet& table) const {
    return k.Play(table[bestType].cardData[bestIndex], table[bestType].cardCounts[bestIndex]);
  }
};

// Look-ahead answers within one decision, keyed by the play's logic values: plays that differ
// only in suits leave hands that the look-ahead treats alike, so the answer is the same.
class SafeFinishMemo {
 public:
  // The key gives each logic value its own three-bit field and adds one per card. Two plays with
  // the same values, in any suits or order, therefore share a key.
  bool Test(Logic& g, int16_t seat, const uint8_t* play, int n, uint8_t finishing) {
    uint64_t key = 0;
    for (int i = 0; i < n; ++i) key += uint64_t{1} << (3 * (V(play[i]) - 3));
    // A linear scan over stored answers. Once 256 answers are stored, new answers are still
    // computed but are no longer remembered.
    for (int i = 0; i < size_; ++i)
      if (keys_[i] == key) return answers_[i];
    const bool answer = g.SearchSafeFinish(seat, play, static_cast<uint8_t>(n), finishing);
    if (size_ < kSize) {
      keys_[size_] = key;
      answers_[size_++] = answer;
    }
    return answer;
  }

 private:
  static constexpr int kSize = 256;
  uint64_t keys_[kSize];
  bool answers_[kSize];
  int size_ = 0;
};

// Safe finish over a table: the candidate after which the seat goes out unopposed, the least
// costly one (leftover singles plus a penalty for spending bombs and, when leading, high cards;
// ties go to the later candidate in table order).
bool SafeFinish(const Kit& k, int16_t seat, const OutCardTypeResultSet& table, bool leading) {
  // The cheap tests come first and the look-ahead runs from the best candidate down, so the
  // first one that passes is the pick. None of the tests changes what another reads.
  struct Candidate {
    // Candidates point into the search table, so the table must not be refilled until the pick has
    // been played.
    const uint8_t* cards;
    int count, score, order;
  };
  // Each type contributes at most kMaxTypeCandidates entries, so the list cannot overflow.
  static constexpr int kMost = kTypeCount * kMaxTypeCandidates;
  Candidate list[kMost];
  int size = 0, order = 0;
  // The loop walks the type range in enum order. `order` counts every entry seen, skipped ones
  // included, and serves as the tie-break key in the sort.
  for (int t = CT_SINGLE; t <= CT_MISSILE_CARD; ++t) {
    const OutCardTypeResult& e = table[t];
    for (int c = 0; c < e.resultCount; ++c, ++order) {
      const uint8_t* cand = e.cardData[c];
      const int cn = e.cardCounts[c];
      // The look-ahead fails at once for a play that an opponent beats, unless it ends a lead.
      if (!(leading && cn == k.g.GetUserCardCount(seat)) &&
          !k.g.IsUnbeatable(seat, cand, static_cast<uint8_t>(cn)))
        continue;
      // A score of 20 or more is never worth the look-ahead, so such candidates are dropped before
      // any cost penalty is added.
      int s = k.Score(cand, cn);
      if (s >= 20) continue;
      const int ct = k.Type(cand, cn);
      // Example: a bomb with score 2 costs 6. When leading, a single two with score 1 costs 3.
      if (ct == CT_BOMB_CARD) s += 4;
      if (ct == CT_MISSILE_CARD) s += 5;
      if (leading) {
        if (V(cand[0]) == 15) s += 2;
        if (V(cand[0]) >= 16) s += 3;
      }
      list[size++] = {cand, cn, s, order};
    }
  }
  // Sorts by cost ascending, with equal costs put in descending `order`, so the later table entry
  // is tried first.
  std::sort(list, list + size, [](const Candidate& x, const Candidate& y) {
    return x.score != y.score ? x.score < y.score : x.order > y.order;
  });
  // A fresh memo for each call. When leading, finishing = 1 is passed, which may let the
  // look-ahead count going out on this very play.
  SafeFinishMemo memo;
  for (int i = 0; i < size; ++i)
    if (memo.Test(k.g, seat, list[i].cards, list[i].count, leading ? 1 : 0))
      return k.Play(list[i].cards, list[i].count);
  return false;
}

// Shape test of a lead candidate: true when it takes high cards out of an awkward hand.
bool ShapeRejects(const Kit& k, const uint8_t* c, int cn, int type) {
  const int n = k.n;
  // Lines, pairs and three-with-kickers are the only types tested. A play of the whole hand, or a
  // hand under three cards, is never rejected.
  if (type < CT_SINGLE_LINE || type > CT_THREE_TAKE_TWO || cn == n || n < 3) return false;
  int low = 99;
  for (int i = 0; i < cn; ++i)
    if (V(c[i]) < low) low = V(c[i]);
  const int first = V(c[0]);
  // The hand is sorted highest first, so these are the second- and third-lowest cards by position.
  const int secondLowest = V(k.h[n - 2]);
  const int thirdLowest = V(k.h[n - 3]);
  // The candidate is examined further only if its lowest card is above the hand's second-lowest,
  // or if it is led by a value of 11 or more.
  if (!(low > secondLowest || first >= 11)) return false;
  uint8_t rest[kMaxCards];
  const int rn = Without(k.h, n, c, cn, rest);
  // If the cards left after the play form one valid play, the shape is fine. If the candidate is
  // not held, rn is -1 and this test is skipped.
  if (rn > 0 && k.Type(rest, rn) != CT_INVALID) return false;
  // Example: a three-with-one led by 12, in a hand whose third-lowest card is 8, is rejected.
  if ((type == CT_THREE_TAKE_ONE || type == CT_THREE_TAKE_TWO) && first >= 11 && cn <= 5 &&
      first > thirdLowest)
    return true;
  if (type == CT_SINGLE_LINE && cn <= 6 && first >= 12 && low > thirdLowest) return true;
  if ((type == CT_DOUBLE_LINE || type == CT_THREE_LINE) && cn <= 8 && first >= 12 &&
      low > thirdLowest)
    return true;
  return false;
}

// The farmers' lead shortlist: the best-scoring combination that neither breaks an awkward hand's
// shape, nor spends a two or joker before the last play, nor lets a banker holding one play of the
// same type finish over it. It is played unless the singles argue for waiting (a score 3 above
// them while the banker holds more than four cards).
bool PlayFarmerLeadShortlist(const Kit& k, const OutCardTypeResultSet& lead, const Table& tb, int own) {
  const int n = k.n;
  const int16_t b = tb.banker;
  const int bankerType = k.Type(tb.hand[b], tb.count[b]);
  Shortlist sl;
  // The range from CT_SINGLE_LINE to CT_FOUR_TAKE_TWO relies on the type enum order. Singles,
  // pairs and threes are never shortlisted here.
  for (int type = CT_SINGLE_LINE; type <= CT_FOUR_TAKE_TWO; ++type) {
    const OutCardTypeResult& e = lead[type];
    for (int c = 0; c < e.resultCount; ++c) {
      const uint8_t* cand = e.cardData[c];
      const int cn = e.cardCounts[c];
      if (ShapeRejects(k, cand, cn, type)) continue;
      // Any card of value 14 or more disqualifies a candidate unless the candidate is the whole
      // hand.
      if (cn != n) {
        bool high = false;
        for (int i = 0; i < cn; ++i) high |= V(cand[i]) >= 14;
        if (high) continue;
      }
      // Skipped when the banker's whole hand is one play of the same type and size with a higher
      // top, because the banker could finish on it.
      if (cn == tb.count[b] && bankerType == type && tb.Top(b) > V(cand[0])) continue;
      sl.Add(k.Score(cand, cn), type, c);
    }
  }
  // Example: with own score 2, a best score of 5 and a banker holding 6 cards, the function
  // returns false and the fallback search runs instead.
  if (!sl.kept || (sl.bestScore >= own + 3 && tb.count[b] > 4)) return false;
  sl.TieBreak(lead);
  sl.PlayBest(k, lead);
  return true;
}

// Fallback table: the lead table without the leading twos and jokers when two cards remain.
void FallbackTable(const Kit& k, OutCardTypeResultSet& table) {
  // Skips the leading run of cards valued 15 and up. Example: a hand of two, two, king leaves only
  // one card, so the full hand is searched.
  int s = 0;
  while (s < k.n && V(k.h[s]) >= 15) ++s;
  if (k.n - s >= 2)
    k.Leads(k.h + s, k.n - s, table);
  else
    k.Leads(k.h, k.n, table);
}

enum class Pick { kLowest, kSecondLowest, kHighest };

// Last single: one of the leftover singles, or the lowest card when there is none.
bool LastSingle(const Kit& k, Pick pick) {
  uint8_t singles[kMaxCards];
  int sc = 0;
  k.Own(singles, sc);
  // With no leftover singles, the last card is played, and that is the lowest because the hand is
  // sorted highest first.
  if (sc == 0) return k.Play(k.h + k.n - 1, 1);
  if (pick == Pick::kHighest) return k.Play(singles, 1);
  // Singles are listed highest first, so index sc - 1 is the lowest and sc - 2 the second-lowest.
  // With only one single, kSecondLowest falls back to it.
  if (pick == Pick::kSecondLowest && sc >= 2) return k.Play(singles + sc - 2, 1);
  return k.Play(singles + sc - 1, 1);
}

// One-card opponents: the lowest single, walking down from the top, that none of them beats.
bool SingleAgainstOneCard(const Kit& k, const OutCardTypeResult& singles, const Table& tb,
                          const int16_t* opponents, int opponentCount) {
  // The bar is the highest top card among opponents holding exactly one card. If there is no such
  // opponent, nothing is played.
  int bar = 0;
  for (int i = 0; i < opponentCount; ++i)
    if (tb.count[opponents[i]] == 1 && tb.Top(opponents[i]) > bar) bar = tb.Top(opponents[i]);
  if (bar == 0) return false;
  int remembered = -1;
  // Singles are walked from the top down, and the walk stops at the first one below the bar. A
  // single equal to the bar still counts. Example: bar 9 and singles 13, 10, 9, 5 → the 9 is
  // played.
  for (int c = 0; c < singles.resultCount; ++c) {
    if (V(singles.cardData[c][0]) < bar) break;
    remembered = c;
  }
  return remembered >= 0 && k.Play(singles.cardData[remembered], 1);
}

// The hand's straight, three-straight or pair-straight cards when they are all but one card.
bool OneShortOfALine(const Kit& k) {
  uint8_t buf[kMaxCards];
  uint8_t bn = 0;
  const uint8_t n = static_cast<uint8_t>(k.n);
  // Each extractor overwrites `buf` and `bn`, so the three shapes are tried in turn. The first one
  // that leaves exactly one card out and forms a single play of its type is played.
  k.g.GetAllLineCard(k.h, n, buf, bn);
  if (bn + 1 == k.n && k.Type(buf, bn) == CT_SINGLE_LINE) return k.Play(buf, bn);
  k.g.CollectTriples(k.h, n, buf, bn);
  if (bn + 1 == k.n && k.Type(buf, bn) == CT_THREE_LINE) return k.Play(buf, bn);
  k.g.CollectPairs(k.h, n, buf, bn);
  if (bn + 1 == k.n && k.Type(buf, bn) == CT_DOUBLE_LINE) return k.Play(buf, bn);
  return false;
}

bool StartsWithRocket(const Kit& k) {
  // This relies on the sorted hand putting the big joker and then the small joker first.
  return k.n >= 2 && k.h[0] == cards::kBigJoker && k.h[1] == cards::kSmallJoker;
}

// The rocket when the rest of the hand then goes in one play.
bool RocketFirst(const Kit& k) {
  // Needs more than two cards. The rest must be one plain play, so the rocket wins the lead and
  // the rest can follow.
  return k.n > 2 && StartsWithRocket(k) && PlainValid(k.Type(k.h + 2, k.n - 2)) &&
         k.Play(kRocket, 2);
}

// Lowest pair of the pair extractor (pairs are listed highest first).
int Pairs(const Kit& k, const uint8_t* c, int cn, uint8_t* out) {
  // The count is in cards, two per pair and highest first. The lowest pair therefore starts at pn
  // - 2, and pairs[pn - 1] holds its value.
  uint8_t pn = 0;
  k.g.CollectPairs(c, static_cast<uint8_t>(cn), out, pn);
  return pn;
}

// The banker's low single: its second-lowest leftover single if below `limit`, else its lowest
// if below `limit`, else 0.
int LowSingle(const uint8_t* singles, int sc, int limit) {
  // Example: singles valued 13, 9, 6 with limit 10 → the second-lowest, 9, is below 10 and is
  // returned.
  if (sc >= 2 && V(singles[sc - 2]) < limit) return V(singles[sc - 2]);
  if (sc >= 1 && V(singles[sc - 1]) < limit) return V(singles[sc - 1]);
  return 0;
}

// The bomb answer with the lowest first card (the first of equals); its index or -1.
int LowestBomb(const OutCardTypeResultSet& a) {
  const OutCardTypeResult& e = a[CT_BOMB_CARD];
  int pick = -1;
  // The comparison is strict, so among bombs with equal first cards the earliest one is kept.
  for (int c = 0; c < e.resultCount; ++c)
    if (pick < 0 || V(e.cardData[c][0]) < V(e.cardData[pick][0])) pick = c;
  return pick;
}

// The answer of the turn's type with the lowest score (ties go to the later answer).
bool LowestScoreAnswer(const Kit& k, const OutCardTypeResult& e) {
  int best = -1, bestScore = 0;
  for (int c = 0; c < e.resultCount; ++c) {
    const int s = k.Score(e.cardData[c], e.cardCounts[c]);
    // Uses `<=`, so a later answer with an equal score replaces the earlier one.
    if (best < 0 || s <= bestScore) {
      best = c;
      bestScore = s;
    }
  }
  return best >= 0 && k.Play(e.cardData[best], e.cardCounts[best]);
}

// Lowest two or joker that beats a single turn card.
bool LowestHighSingle(const Kit& k, int turnValue) {
  // Walks from the lowest card upward, so the first card valued 15 or more that exceeds the turn
  // is the cheapest such card.
  for (int i = k.n - 1; i >= 0; --i)
    if (V(k.h[i]) >= 15 && V(k.h[i]) > turnValue) return k.Play(k.h + i, 1);
  return false;
}

// The first bomb answer when it is the whole hand (and beats a bomb turn).
bool WholeHandBomb(const Kit& k, const OutCardTypeResultSet& a, const uint8_t* turn, int t) {
  const OutCardTypeResult& e = a[CT_BOMB_CARD];
  // Only the first bomb answer is examined, and it must use every card in the hand.
  if (e.resultCount == 0 || e.cardCounts[0] != k.n) return false;
  if (IsBombType(t) && V(e.cardData[0][0]) <= V(turn[0])) return false;
  return k.Play(e.cardData[0], e.cardCounts[0]);
}

// Answer walk over the slots of the turn's type (banker follow and the farmer before the banker
// against the banker). Returns true when it played. `outSeat` is the seat that played the turn;
// `watch` are the seats whose top cards may cancel the bomb for jokers.
bool WalkAnswers(const Kit& k, const Shortlist& sl, const OutCardTypeResultSet& a, int t,
                 const uint8_t* turn, int own, int scoreBound, int outSeat, const Table& tb,
                 const int16_t* watch, int watchCount) {
  // minScore and the starting bound of 18 limit the walk to the best-scoring slots. Their leading
  // cards must be below 18.
  const int minScore = sl.MinScore();
  const int turnFirst = V(turn[0]);
  const int outTop = tb.Top(outSeat);
  int bound = 18;
  int pick = -1, pickScore = 0;
  for (int s = 0; s < 4; ++s) {
    if (sl.index[s] < 0) continue;
    const int score = sl.score[s];
    // `scoreBound` is 3 for the banker and 4 for a farmer answering the banker. Slots scoring at
    // least own plus that bound are skipped.
    if (score >= own + scoreBound) continue;
    // Only slots at the minimum score pass. Against a three-with-kicker turn, a slot one above the
    // minimum is also allowed.
    if (score > minScore &&
        !(score == minScore + 1 && (t == CT_THREE_TAKE_ONE || t == CT_THREE_TAKE_TWO)))
      continue;
    const uint8_t* c = a[t].cardData[sl.index[s]];
    const int cn = a[t].cardCounts[sl.index[s]];
    const bool whole = cn == k.n;
    // A multi-card answer led by a two or joker is held back against a low turn while the seat
    // that played still has 4 or more cards and this hand has 5 or more. Ending the hand overrides
    // this.
    if (tb.count[outSeat] >= 4 && k.n >= 5 && cn >= 2 && V(c[0]) >= 15 && turnFirst < 13 &&
        turnFirst < outTop && !whole)
      continue;
    bool highKicker = false;
    // Positions from index 3 on are the kicker cards. Spending a two or joker there is refused
    // unless the answer ends the hand.
    for (int i = 3; i < cn; ++i) highKicker |= V(c[i]) >= 15;
    if (cn > 3 && highKicker && !whole) continue;
    // Among the remaining slots, the one with the lowest leading card wins.
    if (V(c[0]) < bound) {
      bound = V(c[0]);
      pick = s;
      pickScore = score;
    }
  }
  if (pick < 0) return false;
  const uint8_t* c = a[t].cardData[sl.index[pick]];
  const int cn = a[t].cardCounts[sl.index[pick]];
  bool mayPlay = true;
  // A joker answer to a turn of 14 or below, when that turn is under the player's top card, is
  // only played when the hand has 5 or fewer cards.
  if (turnFirst < outTop && turnFirst <= 14 && IsJoker(c[0])) mayPlay = k.n <= 5;
  // When the pick is a joker and the hand holds the rocket, the last bomb answer may be played
  // instead. This happens if the rest is one play, if 1 to 4 cards led by 14 or more remain, or if
  // the score is at most 1 with the rest led by 11 or more.
  if (IsJoker(c[0]) && StartsWithRocket(k)) {
    const uint8_t* rest = k.h + 2;
    const int rn = k.n - 2;
    const bool restWhole = k.Type(rest, rn) != CT_INVALID;
    const int restTop = rn > 0 ? V(rest[0]) : 0;
    bool useBomb = restWhole || (rn >= 1 && rn <= 4 && restTop >= 14) ||
                   (pickScore <= 1 && restTop >= 11);
    bool highWatch = false;
    for (int i = 0; i < watchCount; ++i) highWatch |= tb.Top(watch[i]) > 10;
    // When the rest is low, is not one play, and any watched seat has a top card above 10, the
    // bomb is not used.
    if (restTop <= 10 && !restWhole && highWatch) useBomb = false;
    const OutCardTypeResult& bombs = a[CT_BOMB_CARD];
    if (useBomb && bombs.resultCount > 0)
      return k.Play(bombs.cardData[bombs.resultCount - 1], bombs.cardCounts[bombs.resultCount - 1]);
  }
  return mayPlay && k.Play(c, cn);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Entry

bool CDouDiZhuGameLogic::SearchOutCardEx(const uint8_t* hand, uint8_t count, const uint8_t* turn,
                                         uint8_t turnCount, int16_t outSeat, int16_t robotSeat,
                                         uint8_t* result) {
  // A null buffer returns at once, and nothing is searched.
  if (result == nullptr) return true;
  std::memset(result, 0, kPlayBufferSize);
  // The stored hands hold still for the whole decision, so its look-aheads share one memo.
  struct Decision {
    CDouDiZhuGameLogic& g;
    explicit Decision(CDouDiZhuGameLogic& logic) : g(logic) { g.BeginDecision(); }
    ~Decision() { g.EndDecision(); }
  } decision(*this);
  // Invalid seats or cards leave the zeroed buffer, which means a pass. The function still reports
  // true.
  if (!IsValidSeat(m_wBankerUser) || !IsValidSeat(robotSeat) || count == 0 ||
      !cards::AreValidCards(hand, count, kMaxCards) ||
      !cards::AreValidCards(turn, turnCount, kMaxCards))
    return true;
  // A turn that is not a valid play is treated like invalid input, so the robot passes.
  if (turnCount > 0 && (!IsValidSeat(outSeat) || TypeOf(turn, turnCount) == CT_INVALID))
    return true;
  // The strategies rely on the highest-first order, so take a sorted copy.
  uint8_t h[kMaxCards];
  std::memcpy(h, hand, count);
  SortCards(h, count);
  // The turn keeps its order: its first card is the one the strategies compare.
  const uint8_t* t = turn;

  const int16_t b = m_wBankerUser;
  // The same seat arithmetic as ReadTable, so the strategy picked here matches the seats the
  // strategies compute.
  const int16_t before = static_cast<int16_t>((b + 2) % 3);
  const int16_t after = static_cast<int16_t>((b + 1) % 3);
  if (turnCount == 0) {
    if (robotSeat == b) BankerLead(h, count, result);
    else if (robotSeat == before) BeforeBankerLead(h, count, robotSeat, result);
    else AfterBankerLead(h, count, robotSeat, result);
  } else {
    if (robotSeat == b) BankerFollow(h, count, outSeat, t, turnCount, result);
    else if (robotSeat == before) BeforeBankerFollow(h, count, outSeat, t, turnCount, result);
    else AfterBankerFollow(h, count, outSeat, t, turnCount, result);

    // True once the result holds a play that beats the turn. The second check below re-reads it,
    // so it is skipped once the first check has already forced a play.
    auto beaten = [&] { return result[0] > 0 && Beats(t, turnCount, result + 1, result[0]); };
    auto forced = [&] {
      // Refills table 0, which the strategy has finished with. The last same-type answer is played
      // unless the turn is a bare three; otherwise the last bomb answer is played. If neither
      // exists, the result stays as the strategy left it.
      OutCardTypeResultSet& a = RobotTable(0);
      AllOutTypes(h, count, t, turnCount, a);
      const int type = TypeOf(t, turnCount);
      const OutCardTypeResult& same = a[type];
      const OutCardTypeResult& bombs = a[CT_BOMB_CARD];
      if (same.resultCount > 0 && type != CT_THREE) {
        Put(result, same.cardData[same.resultCount - 1], same.cardCounts[same.resultCount - 1]);
      } else if (bombs.resultCount > 0) {
        Put(result, bombs.cardData[bombs.resultCount - 1], bombs.cardCounts[bombs.resultCount - 1]);
      }
    };
    // The seat that played could go out next, while the banker has played once.
    if (TypeOf(m_cbAllCardData[outSeat], m_cbUserCardCount[outSeat]) != CT_INVALID &&
        m_lBankerOutCardCount == 1 && !beaten())
      forced();
    // Neither farmer has played and the banker could go out.
    if (TypeOf(m_cbAllCardData[b], m_cbUserCardCount[b]) != CT_INVALID && !beaten() &&
        m_cbUserCardCount[before] == 17 && m_cbUserCardCount[after] == 17)
      forced();
  }
  // Counts only the banker's non-empty plays. The first override and BankerFollow's bomb test read
  // this count when it equals 1.
  if (robotSeat == b && result[0] > 0) ++m_lBankerOutCardCount;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Banker

void CDouDiZhuGameLogic::BankerLead(const uint8_t* hand, uint8_t count, uint8_t* result) {
  std::memset(result, 0, kPlayBufferSize);
  if (count == 0 || !IsValidSeat(m_wBankerUser)) return;
  const Kit k{*this, hand, count, result};
  const Table tb = ReadTable(*this);
  const int n = count;
  const uint8_t* h = hand;
  const int16_t farmers[2] = {tb.before, tb.after};
  OutCardTypeResultSet& lead = RobotTable(0);
  k.Leads(h, n, lead);

  // A lead that goes out unopposed comes before every other rule.
  if (SafeFinish(k, tb.banker, lead, true)) return;
  for (int16_t f : farmers) {
    if (n == 4 && h[1] == cards::kSmallJoker && tb.count[f] == 1 && V(h[2]) < tb.Top(f)) {
      k.Play(h + 2, 1);
      return;
    }
    // The four-with-two search is tried against each farmer's hand. It writes the result itself
    // and reports whether it played.
    if (SearchFourWithTwoSingles(h, count, tb.hand[f], static_cast<uint8_t>(tb.count[f]), result))
      return;
  }
  if (OneShortOfALine(k)) return;
  if (RocketFirst(k)) return;
  // With two or three cards starting with the rocket, the rocket goes first.
  if ((n == 2 || n == 3) && StartsWithRocket(k)) {
    k.Play(kRocket, 2);
    return;
  }
  if (PlainValid(k.Type(h, n))) {
    k.Play(h, n);
    return;
  }

  uint8_t singles[kMaxCards];
  int sc = 0;
  const int own = k.Own(singles, sc);

  if (n >= 2) {
    // Example: for 5 cards, t0 is the type of the top four cards and t1 the type of the bottom
    // four.
    const int t0 = k.Type(h, n - 1);      // without the lowest card
    const int t1 = k.Type(h + 1, n - 1);  // without the top card
    uint8_t bombs[kMaxCards];
    const int bn = k.Bombs(h, n, bombs);
    bool skip = false;
    // When the hand holds a bomb or its top n-1 cards form a three-with-kicker, the rest after
    // removing bombs is led if it is one play. Otherwise the split tests below are skipped.
    if (bn > 0 || t0 == CT_THREE_TAKE_ONE || t0 == CT_THREE_TAKE_TWO) {
      uint8_t rest[kMaxCards];
      const int rn = Without(h, n, bombs, bn, rest);
      if (rn > 0 && k.Type(rest, rn) != CT_INVALID) {
        k.Play(rest, rn);
        return;
      }
      skip = true;
    }
    if (!skip) {
      const bool ok0 = PlainValid(t0), ok1 = PlainValid(t1);
      // Tables 2 to 5 hold each farmer's answers to the two splits. They are cleared first, so a
      // split that is not a plain type reads as unanswered.
      OutCardTypeResultSet* x0[2] = {&RobotTable(2), &RobotTable(3)};
      OutCardTypeResultSet* x1[2] = {&RobotTable(4), &RobotTable(5)};
      for (int i = 0; i < 2; ++i) {
        x0[i]->ClearCounts();
        x1[i]->ClearCounts();
        if (ok0) k.Answers(tb.hand[farmers[i]], tb.count[farmers[i]], h, n - 1, *x0[i]);
        if (ok1) k.Answers(tb.hand[farmers[i]], tb.count[farmers[i]], h + 1, n - 1, *x1[i]);
      }
      // Only bombs against the split without the top card are considered, and they block both
      // split plays.
      const bool bomb1 = (*x1[0])[CT_BOMB_CARD].resultCount > 0 ||
                         (*x1[1])[CT_BOMB_CARD].resultCount > 0;
      // If neither farmer can answer the cards below the top, those are led and the top card is
      // kept for last.
      if (ok1 && (*x1[0])[t1].resultCount == 0 && (*x1[1])[t1].resultCount == 0 && !bomb1) {
        k.Play(h + 1, n - 1);
        return;
      }
      if (ok0 && (*x0[0])[t0].resultCount == 0 && (*x0[1])[t0].resultCount == 0 && !bomb1) {
        k.Play(h, n - 1);
        return;
      }
      // When the top card is at least each farmer's top, it is led alone. Otherwise the cards
      // below it are led anyway, as long as no farmer bomb answers them.
      const bool topHolds = V(h[0]) >= tb.Top(tb.before) && V(h[0]) >= tb.Top(tb.after);
      if (topHolds) {
        if (ok1 && !bomb1) {
          k.Play(h, 1);
          return;
        }
      } else if (ok1 && !bomb1) {
        k.Play(h + 1, n - 1);
        return;
      }
    }
  }

  // First search: pairs and the longer plays, with the farmers' answers in view.
  {
    CardAnalyseResult blocks;
    AnalyseBlocks(h, count, blocks);
    // True when the hand is made of threes plus singles and nothing else. A pair cut from one of
    // those threes is then skipped.
    const bool threesAndSingles =
        blocks.threeCount > 0 && 3 * blocks.threeCount + blocks.singleCount == n;
    OutCardTypeResultSet* fa[2] = {&RobotTable(2), &RobotTable(3)};
    Shortlist sl;
    for (int type = CT_DOUBLE; type <= CT_FOUR_TAKE_TWO; ++type) {
      if (type == CT_THREE) continue;
      const OutCardTypeResult& e = lead[type];
      int lastCount = -1;
      for (int c = 0; c < e.resultCount; ++c) {
        const uint8_t* cand = e.cardData[c];
        const int cn = e.cardCounts[c];
        if (type == CT_DOUBLE && threesAndSingles) {
          bool inThree = false;
          for (int i = 0; i < blocks.threeCount; ++i)
            inThree |= V(blocks.threeCards[3 * i]) == V(cand[0]);
          if (inThree) continue;
        }
        if (cn != lastCount) {
          for (int i = 0; i < 2; ++i)
            k.Answers(tb.hand[farmers[i]], tb.count[farmers[i]], cand, cn, *fa[i]);
          lastCount = cn;
        }
        if (ShapeRejects(k, cand, cn, type)) continue;
        // A pair led by 11 or more is held back while the hand's second-lowest leftover single is
        // below 10.
        if (type == CT_DOUBLE && V(cand[0]) >= 11 && sc >= 2 && V(singles[sc - 2]) < 10) continue;
        bool nearlyOut = false;
        // A candidate is dropped if a farmer's first answer of the same type would leave that
        // farmer with at most one card.
        for (int i = 0; i < 2; ++i) {
          const OutCardTypeResult& fe = (*fa[i])[type];
          if (fe.resultCount > 0 && fe.cardCounts[0] + 1 >= tb.count[farmers[i]]) nearlyOut = true;
        }
        if (nearlyOut) continue;
        // Unless the candidate ends the hand, anything holding a two or joker is skipped. Non-line
        // types led by 14 are also skipped.
        if (cn != n) {
          bool high = false;
          for (int i = 0; i < cn; ++i) high |= V(cand[i]) >= 15;
          if (high) continue;
          if (type != CT_SINGLE_LINE && type != CT_DOUBLE_LINE && V(cand[0]) == 14) continue;
        }
        sl.Add(k.Score(cand, cn), type, c);
      }
    }
    // The shortlist is played unless its best score is 3 above own and both farmers still hold 4
    // or more cards.
    if (sl.kept && !(sl.bestScore >= own + 3 && tb.count[tb.before] >= 4 &&
                     tb.count[tb.after] >= 4)) {
      sl.TieBreak(lead);
      if ((n == 2 || n == 3) && StartsWithRocket(k)) {
        k.Play(kRocket, 2);
        return;
      }
      sl.PlayBest(k, lead);
      return;
    }
  }

  // With a farmer on one card, the single is chosen from those the farmer cannot beat.
  if ((tb.count[tb.before] == 1 || tb.count[tb.after] == 1) &&
      SingleAgainstOneCard(k, lead[CT_SINGLE], tb, farmers, 2))
    return;

  // Second search over the fallback table.
  {
    OutCardTypeResultSet& fb = RobotTable(1);
    FallbackTable(k, fb);
    Shortlist sl;
    for (int type = CT_SINGLE; type <= CT_FOUR_TAKE_TWO; ++type) {
      if (type == CT_THREE) continue;
      const OutCardTypeResult& e = fb[type];
      for (int c = 0; c < e.resultCount; ++c) {
        const uint8_t* cand = e.cardData[c];
        const int cn = e.cardCounts[c];
        // A candidate is dropped if either farmer could beat it by playing their whole hand at
        // once.
        if (k.Beats(cand, cn, tb.hand[tb.before], tb.count[tb.before]) ||
            k.Beats(cand, cn, tb.hand[tb.after], tb.count[tb.after]))
          continue;
        if (ShapeRejects(k, cand, cn, type)) continue;
        sl.Add(k.Score(cand, cn), type, c);
      }
    }
    if (sl.kept) {
      sl.TieBreak(fb);
      if ((n == 2 || n == 3) && StartsWithRocket(k)) {
        k.Play(kRocket, 2);
        return;
      }
      sl.PlayBest(k, fb);
      return;
    }
  }
  const bool oneCardFarmer = tb.count[tb.before] == 1 || tb.count[tb.after] == 1;
  // The last resort is a leftover single. The second-lowest is used when a farmer has one card
  // left.
  LastSingle(k, oneCardFarmer ? Pick::kSecondLowest : Pick::kLowest);
}

void CDouDiZhuGameLogic::BankerFollow(const uint8_t* hand, uint8_t count, int16_t outSeat,
                                      const uint8_t* turn, uint8_t turnCount, uint8_t* result) {
  std::memset(result, 0, kPlayBufferSize);
  if (count == 0 || turnCount == 0 || !IsValidSeat(m_wBankerUser) || !IsValidSeat(outSeat)) return;
  const Kit k{*this, hand, count, result};
  const Table tb = ReadTable(*this);
  const int n = count;
  const uint8_t* h = hand;
  // The turn's type selects the answer slot a[t] and the bomb rules below.
  const int t = k.Type(turn, turnCount);
  OutCardTypeResultSet& a = RobotTable(0);
  k.Answers(h, n, turn, turnCount, a);

  if (WholeHandBomb(k, a, turn, t)) return;
  if (RocketFirst(k)) return;

  uint8_t bombs[kMaxCards];
  const int bn = k.Bombs(h, n, bombs);
  if (bn > 0) {
    uint8_t rest[kMaxCards];
    const int rn = Without(h, n, bombs, bn, rest);
    // Bombs are spent first when the rest is one play, or when two cards remain and their top
    // beats both farmers' tops.
    const bool restWhole = rn > 0 && k.Type(rest, rn) != CT_INVALID;
    bool go = restWhole || (rn == 2 && V(rest[0]) > tb.Top(tb.before) &&
                            V(rest[0]) > tb.Top(tb.after));
    // Against a bomb turn, only bombs[0], the first listed bomb, is compared with the turn.
    if (go && IsBombType(t)) go = V(bombs[0]) > V(turn[0]);
    // When an answer of the turn's own type exists, a bomb is used only if the rest then goes in
    // one play.
    if (go && a[t].resultCount > 0) go = restWhole;
    if (go) {
      if (IsJoker(bombs[0])) {
        k.Play(kRocket, 2);
        return;
      }
      // If the rest cannot beat the turn by itself, the four-card bomb is played now.
      if (!k.Beats(turn, turnCount, rest, rn)) {
        k.Play(bombs, 4);
        return;
      }
      // A farmer without a bomb counts as lower than any card.
      uint8_t fb[2][kMaxCards];
      const int fbn[2] = {k.Bombs(tb.hand[tb.before], tb.count[tb.before], fb[0]),
                          k.Bombs(tb.hand[tb.after], tb.count[tb.after], fb[1])};
      // A farmer with no bomb counts as lower. The bomb is played when it tops both farmers' first
      // bombs, or when only the after farmer holds a bomb.
      const bool higher = (fbn[0] == 0 || V(bombs[0]) > V(fb[0][0])) &&
                          (fbn[1] == 0 || V(bombs[0]) > V(fb[1][0]));
      if ((fbn[0] == 0 && fbn[1] > 0) || higher) {
        k.Play(bombs, 4);
        return;
      }
    }
  }

  if (SafeFinish(k, tb.banker, a, false)) return;

  uint8_t singles[kMaxCards];
  int sc = 0;
  const int own = k.Own(singles, sc);
  Shortlist sl;
  // Every same-type answer goes through the shortlist; only the first four slots and the best
  // survive.
  const OutCardTypeResult& same = a[t];
  for (int c = 0; c < same.resultCount; ++c)
    sl.Add(k.Score(same.cardData[c], same.cardCounts[c]), t, c);
  const int minScore = sl.MinScore();

  if (same.resultCount > 0 && minScore < 20) {
    const int16_t farmers[2] = {tb.before, tb.after};
    if (WalkAnswers(k, sl, a, t, turn, own, 3, outSeat, tb, farmers, 2)) return;
    // Example: the seat that played has top 13 and the turn single is 11. Since 11 < 12, the
    // lowest two or joker above 11 is tried.
    if (t == CT_SINGLE) {
      const int o = tb.Top(outSeat);
      const int v = V(turn[0]);
      if ((v == 14 || v >= o || v < o - 1 || (v == o - 1 && tb.count[outSeat] <= 5)) &&
          LowestHighSingle(k, v))
        return;
    }
    // This branch never passes. Any same-type answer not taken above is played here by lowest
    // score.
    LowestScoreAnswer(k, same);
    return;
  }

  const int pick = LowestBomb(a);
  if (pick < 0) return;
  const uint8_t* bomb = a[CT_BOMB_CARD].cardData[pick];
  const int bc = a[CT_BOMB_CARD].cardCounts[pick];
  uint8_t rest[kMaxCards];
  const int rn = Without(h, n, bomb, bc, rest);
  const int restTop = rn > 0 ? V(rest[0]) : 0;
  const int score = k.Score(bomb, bc);
  // `other` is the farmer who did not play the turn.
  const int16_t other = outSeat == tb.before ? tb.after : tb.before;
  const int outType = k.Type(tb.hand[outSeat], tb.count[outSeat]);
  // The lowest bomb is played only in the following cases. The rest is one play. The bomb scores 0
  // and the rest tops the other farmer. The player's hand is one play below 15 while the rest tops
  // both farmers. The banker has played once. A high rest of 1 to 4 cards tops the player. Or the
  // player has one card left and the rest is blocks.
  const bool play =
      (rn > 0 && k.Type(rest, rn) != CT_INVALID) || (score == 0 && restTop > tb.Top(other)) ||
      (outType >= CT_SINGLE && outType <= CT_THREE_TAKE_TWO && tb.Top(outSeat) < 15 &&
       score < 2 && restTop >= tb.Top(tb.before) && restTop >= tb.Top(tb.after)) ||
      (outType != CT_INVALID && m_lBankerOutCardCount == 1) ||
      (rn >= 1 && rn <= 4 && restTop != V(bomb[0]) && restTop > tb.Top(outSeat) &&
       restTop >= 15) ||
      (tb.count[outSeat] == 1 && k.BlockHand(rest, rn));
  if (play) k.Play(bomb, bc);
}

// ---------------------------------------------------------------------------------------------
// Farmer leads

void CDouDiZhuGameLogic::BeforeBankerLead(const uint8_t* hand, uint8_t count, int16_t robotSeat,
                                          uint8_t* result) {
  std::memset(result, 0, kPlayBufferSize);
  if (count == 0 || !IsValidSeat(m_wBankerUser) || !IsValidSeat(robotSeat)) return;
  const Kit k{*this, hand, count, result};
  const Table tb = ReadTable(*this);
  const int n = count;
  const uint8_t* h = hand;
  const int16_t b = tb.banker, p = tb.after;

  // The whole hand is played at once when it is one plain play.
  if (PlainValid(k.Type(h, n))) {
    k.Play(h, n);
    return;
  }
  // With the banker on one card and this seat on three, a pair is led, so a single cannot answer
  // it.
  if (tb.count[b] == 1 && n == 3) {
    if (V(h[0]) == V(h[1])) {
      k.Play(h, 2);
      return;
    }
    if (V(h[1]) == V(h[2])) {
      k.Play(h + 1, 2);
      return;
    }
  }
  uint8_t pairs[kMaxCards];
  const int pn = Pairs(k, h, n, pairs);
  if (n > 2 && StartsWithRocket(k)) {
    if (RocketFirst(k)) return;
    // With four cards starting with the rocket, the third card is led alone.
    if (n == 4) {
      k.Play(h + 2, 1);
      return;
    }
  }
  uint8_t bombs[kMaxCards];
  const int bn = k.Bombs(h, n, bombs);
  if (bn > 0) {
    uint8_t rest[kMaxCards];
    const int rn = Without(h, n, bombs, bn, rest);
    if (rn > 0 && k.Type(rest, rn) != CT_INVALID) {
      k.Play(rest, rn);
      return;
    }
  }
  if (SearchFourWithTwoSingles(h, count, tb.hand[b], static_cast<uint8_t>(tb.count[b]), result))
    return;
  // Feed the partner its last card or last pair.
  if (tb.count[p] == 1 && V(h[n - 1]) < tb.Top(p)) {
    k.Play(h + n - 1, 1);
    return;
  }
  // The partner holds one pair: the lowest own pair is led if it is below the partner's pair.
  if (tb.count[p] == 2 && k.Type(tb.hand[p], 2) == CT_DOUBLE && pn > 0 &&
      V(pairs[pn - 1]) < tb.Top(p)) {
    k.Play(pairs + pn - 2, 2);
    return;
  }
  if (OneShortOfALine(k)) return;

  if (n >= 2) {
    const int t0 = k.Type(h, n - 1), t1 = k.Type(h + 1, n - 1);
    if (t0 != CT_THREE_TAKE_ONE && t0 != CT_THREE_TAKE_TWO) {
      OutCardTypeResultSet& x0 = RobotTable(2);
      OutCardTypeResultSet& x1 = RobotTable(3);
      x0.ClearCounts();
      x1.ClearCounts();
      // Only the banker's answers are searched here, because the banker is the seat that plays
      // next.
      if (t0 != CT_INVALID) k.Answers(tb.hand[b], tb.count[b], h, n - 1, x0);
      if (t1 != CT_INVALID) k.Answers(tb.hand[b], tb.count[b], h + 1, n - 1, x1);
      // The cards below the top are led when the banker cannot answer them, except when the top is
      // the big joker, which is then led alone.
      if (PlainValid(t1) && x1[t1].resultCount == 0) {
        if (h[0] == cards::kBigJoker)
          k.Play(h, 1);
        else
          k.Play(h + 1, n - 1);
        return;
      }
      if (PlainValid(t0) && x0[t0].resultCount == 0 && x1[CT_BOMB_CARD].resultCount == 0) {
        k.Play(h, n - 1);
        return;
      }
    }
  }

  // The lead table uses slot 0; tables 2 and 3 above are separate, so the split results are not
  // overwritten.
  OutCardTypeResultSet& lead = RobotTable(0);
  k.Leads(h, n, lead);
  if (SafeFinish(k, robotSeat, lead, true)) return;

  // Partner pairs: the banker is down to one card and the partner holds blocks.
  if (tb.count[b] == 1 && n >= 2 && tb.count[p] >= 2 && k.BlockHand(tb.hand[p], tb.count[p]) &&
      pn > 0) {
    uint8_t partnerPairs[kMaxCards];
    const int ppn = Pairs(k, tb.hand[p], tb.count[p], partnerPairs);
    if (ppn > 0 && V(pairs[pn - 1]) < 14 && V(pairs[pn - 1]) < V(partnerPairs[0])) {
      k.Play(pairs + pn - 2, 2);
      return;
    }
  }

  uint8_t singles[kMaxCards];
  int sc = 0;
  const int own = k.Own(singles, sc);
  if (PlayFarmerLeadShortlist(k, lead, tb, own)) return;
  {
    OutCardTypeResultSet& fb = RobotTable(1);
    FallbackTable(k, fb);
    Shortlist sl;
    for (int type = CT_SINGLE; type <= CT_FOUR_TAKE_TWO; ++type) {
      // Singles are excluded while the banker has one card, and leads of 11 or more are always
      // skipped.
      if (type == CT_THREE || (type == CT_SINGLE && tb.count[b] == 1)) continue;
      const OutCardTypeResult& e = fb[type];
      for (int c = 0; c < e.resultCount; ++c) {
        if (V(e.cardData[c][0]) >= 11) continue;
        sl.Add(k.Score(e.cardData[c], e.cardCounts[c]), type, c);
      }
    }
    if (sl.kept) {
      const int16_t opponents[1] = {b};
      // Against a one-card banker, a single the banker cannot beat is tried before the shortlist
      // pick.
      if (tb.count[b] == 1 && fb[CT_SINGLE].resultCount > 0 &&
          SingleAgainstOneCard(k, fb[CT_SINGLE], tb, opponents, 1))
        return;
      sl.TieBreak(fb);
      sl.PlayBest(k, fb);
      return;
    }
  }
  LastSingle(k, Pick::kLowest);
}

void CDouDiZhuGameLogic::AfterBankerLead(const uint8_t* hand, uint8_t count, int16_t robotSeat,
                                         uint8_t* result) {
  std::memset(result, 0, kPlayBufferSize);
  if (count == 0 || !IsValidSeat(m_wBankerUser) || !IsValidSeat(robotSeat)) return;
  const Kit k{*this, hand, count, result};
  const Table tb = ReadTable(*this);
  const int n = count;
  const uint8_t* h = hand;
  const int16_t b = tb.banker, p = tb.before;

  if (PlainValid(k.Type(h, n))) {
    k.Play(h, n);
    return;
  }
  uint8_t singles[kMaxCards];
  int sc = 0;
  const int own = k.Own(singles, sc);
  if (tb.count[b] == 1) {
    // With the banker on one card and a score equal to the card count, the highest card is led.
    if (own == n) {
      k.Play(h, 1);
      return;
    }
    if (n == 3) {
      if (V(h[0]) == V(h[1])) {
        k.Play(h, 2);
        return;
      }
      if (V(h[1]) == V(h[2])) {
        k.Play(h + 1, 2);
        return;
      }
    }
  }
  uint8_t pairs[kMaxCards];
  const int pn = Pairs(k, h, n, pairs);
  OutCardTypeResultSet& lead = RobotTable(0);
  k.Leads(h, n, lead);
  if (SafeFinish(k, robotSeat, lead, true)) return;
  if (n > 2 && StartsWithRocket(k)) {
    if (RocketFirst(k)) return;
    if (n == 4) {
      k.Play(h + 2, 1);
      return;
    }
  }
  if (SearchFourWithTwoSingles(h, count, tb.hand[b], static_cast<uint8_t>(tb.count[b]), result))
    return;
  if (OneShortOfALine(k)) return;
  uint8_t bombs[kMaxCards];
  const int bn = k.Bombs(h, n, bombs);
  if (bn > 0) {
    uint8_t rest[kMaxCards];
    const int rn = Without(h, n, bombs, bn, rest);
    if (rn > 0 && k.Type(rest, rn) != CT_INVALID) {
      k.Play(rest, rn);
      return;
    }
  }
  if (n >= 2) {
    const int t0 = k.Type(h, n - 1), t1 = k.Type(h + 1, n - 1);
    // The split tests are skipped when the top n-1 cards form a three-with-kicker, or when the
    // bottom n-1 form four with two.
    if (t0 != CT_THREE_TAKE_ONE && t0 != CT_THREE_TAKE_TWO && !IsFourWithTwo(t1)) {
      OutCardTypeResultSet& x0 = RobotTable(2);
      OutCardTypeResultSet& x1 = RobotTable(3);
      x0.ClearCounts();
      x1.ClearCounts();
      if (t0 != CT_INVALID) k.Answers(tb.hand[b], tb.count[b], h, n - 1, x0);
      if (t1 != CT_INVALID) k.Answers(tb.hand[b], tb.count[b], h + 1, n - 1, x1);
      // Unlike the seat before the banker, this seat leads the cards below the top whenever the
      // banker lacks a bomb answer, even if the banker holds a same-type answer.
      if (t1 != CT_INVALID && x1[CT_BOMB_CARD].resultCount == 0) {
        if (h[0] == cards::kBigJoker)
          k.Play(h, 1);
        else
          k.Play(h + 1, n - 1);
        return;
      }
      if (t0 != CT_INVALID && x0[t0].resultCount == 0 && x1[CT_BOMB_CARD].resultCount == 0) {
        k.Play(h, n - 1);
        return;
      }
    }
  }
  if (tb.count[b] == 1 && n >= 2 && tb.count[p] >= 2 && k.BlockHand(tb.hand[p], tb.count[p]) &&
      pn > 0) {
    uint8_t partnerPairs[kMaxCards];
    const int ppn = Pairs(k, tb.hand[p], tb.count[p], partnerPairs);
    if (ppn > 0 && V(pairs[pn - 1]) < 14 && V(pairs[pn - 1]) < V(partnerPairs[0])) {
      k.Play(pairs + pn - 2, 2);
      return;
    }
  }
  if (PlayFarmerLeadShortlist(k, lead, tb, own)) return;
  {
    uint8_t bs[kMaxCards];
    uint8_t bsc = 0;
    // The banker's leftover singles give a floor of 10. Own singles below the banker's low single
    // are not led, since the banker could beat them.
    MinPlayCount(tb.hand[b], static_cast<uint8_t>(tb.count[b]), nullptr, 0, bs, &bsc);
    const int low = LowSingle(bs, bsc, 10);
    OutCardTypeResultSet& fb = RobotTable(1);
    FallbackTable(k, fb);
    Shortlist sl;
    for (int type = CT_SINGLE; type <= CT_FOUR_TAKE_TWO; ++type) {
      if (type == CT_THREE || (type == CT_SINGLE && tb.count[b] == 1)) continue;
      const OutCardTypeResult& e = fb[type];
      for (int c = 0; c < e.resultCount; ++c) {
        const int first = V(e.cardData[c][0]);
        // Example: banker singles valued 13, 8, 5 give low = 8, so a led single of 6 is skipped.
        if (type == CT_SINGLE && bsc > 0 && first < low) continue;
        if (first >= 11) continue;
        sl.Add(k.Score(e.cardData[c], e.cardCounts[c]), type, c);
      }
    }
    if (sl.kept) {
      const int16_t opponents[1] = {b};
      if (tb.count[b] == 1 && fb[CT_SINGLE].resultCount > 0 &&
          SingleAgainstOneCard(k, fb[CT_SINGLE], tb, opponents, 1))
        return;
      sl.TieBreak(fb);
      sl.PlayBest(k, fb);
      return;
    }
  }
  // The highest leftover single is played while the banker has one card left; otherwise the
  // lowest.
  LastSingle(k, tb.count[b] == 1 ? Pick::kHighest : Pick::kLowest);
}

// ---------------------------------------------------------------------------------------------
// Farmer follows

namespace {

// The steps the two farmer follows share, with the seat's differences as flags.
struct FarmerFollow {
  // Shared state for one follow decision. Results go through `k`, and the three tables are
  // RobotTable 0, 1 and 2, lent by the caller.
  Logic& g;
  const Kit& k;
  const Table& tb;
  int16_t self, partner, outSeat;
  const uint8_t* turn;
  int turnCount;
  bool beforeBanker;  // the seat that plays just before the banker
  OutCardTypeResultSet& a;
  OutCardTypeResultSet& partnerLeads;
  // This table is reused for the partner's answers, the banker's answers and the banker's leads.
  // Each search clears it first, so only the latest one is valid.
  OutCardTypeResultSet& other;  // banker's or partner's answers, banker's leads

  void Run() {
    const uint8_t* h = k.h;
    const int n = k.n;
    const int16_t b = tb.banker;
    const int t = k.Type(turn, turnCount);
    const int turnFirst = V(turn[0]);
    uint8_t singles[kMaxCards];
    int sc = 0;
    const int own = k.Own(singles, sc);

    // The seat after the banker, facing a single while the banker has one card and scoring its
    // card count, plays its top card if that beats the turn.
    if (!beforeBanker && tb.count[b] == 1 && t == CT_SINGLE && own == n && V(h[0]) > turnFirst) {
      k.Play(h, 1);
      return;
    }
    k.Answers(h, n, turn, turnCount, a);
    if (WholeHandBomb(k, a, turn, t)) return;
    if (RocketFirst(k)) return;

    uint8_t bombs[kMaxCards];
    const int bn = k.Bombs(h, n, bombs);
    // These bomb rules apply only when the banker played the turn.
    if (outSeat == b && bn > 0) {
      uint8_t rest[kMaxCards];
      const int rn = Without(h, n, bombs, bn, rest);
      const bool restWhole = rn > 0 && k.Type(rest, rn) != CT_INVALID;
      if (beforeBanker) {
        bool go = restWhole || (rn == 2 && V(rest[0]) > tb.Top(b));
        if (go && IsBombType(t)) go = V(bombs[0]) > turnFirst;
        if (go && a[t].resultCount > 0) go = restWhole;
        if (go) {
          if (IsJoker(bombs[0])) {
            k.Play(kRocket, 2);
            return;
          }
          uint8_t bankerBombs[kMaxCards];
          const int bbn = k.Bombs(tb.hand[b], tb.count[b], bankerBombs);
          // The bomb is held only when the rest can already beat the turn and the banker holds a
          // bomb at least as high.
          const bool hold = k.Beats(turn, turnCount, rest, rn) && bbn > 0 &&
                            V(bombs[0]) <= V(bankerBombs[0]);
          if (!hold) {
            k.Play(bombs, 4);
            return;
          }
        }
      } else if (restWhole) {
        // The rest must also beat the turn to be played on it.
        if (k.Type(rest, rn) == t && V(rest[0]) > turnFirst && tb.count[b] != turnCount &&
            k.Beats(turn, turnCount, rest, rn)) {
          k.Play(rest, rn);
          return;
        }
        // Otherwise a bomb is spent, unless it fails to top a bomb turn.
        if (!(IsBombType(t) && V(bombs[0]) <= turnFirst)) {
          if (IsJoker(bombs[0]))
            k.Play(kRocket, 2);
          else
            k.Play(bombs, 4);
          return;
        }
      }
    }

    const OutCardTypeResult& bombAnswers = a[CT_BOMB_CARD];
    // The seat before the banker bombs to take the lead when the partner has one card, or has one
    // pair and this seat's lowest pair is 10 or below. It plays the last bomb answer.
    if (beforeBanker && bombAnswers.resultCount > 0) {
      const OutCardTypeResult& e = bombAnswers;
      uint8_t pairs[kMaxCards];
      const int pn = Pairs(k, h, n, pairs);
      const bool partnerSingle = tb.count[partner] == 1;
      const bool partnerPair = tb.count[partner] == 2 &&
                               k.Type(tb.hand[partner], 2) == CT_DOUBLE && pn > 0 &&
                               V(pairs[pn - 1]) <= 10;
      if (partnerSingle || partnerPair) {
        k.Play(e.cardData[e.resultCount - 1], e.cardCounts[e.resultCount - 1]);
        return;
      }
    }
    // The whole hand is played when it beats the turn, unless it is four with two.
    if (k.Beats(turn, turnCount, h, n) && !IsFourWithTwo(k.Type(h, n))) {
      k.Play(h, n);
      return;
    }
    if (tb.count[b] == 1 && n >= 2 && t == CT_DOUBLE && k.BlockHand(h, n)) {
      uint8_t pairs[kMaxCards];
      const int pn = Pairs(k, h, n, pairs);
      // The walk runs from the lowest pair upward and plays the first pair above the turn. If none
      // is found, the last four is played.
      for (int i = pn - 2; i >= 0; i -= 2) {
        if (V(pairs[i]) > turnFirst) {
          k.Play(pairs + i, 2);
          return;
        }
      }
      CardAnalyseResult blocks;
      g.AnalyseBlocks(h, static_cast<uint8_t>(n), blocks);
      if (blocks.fourCount > 0) {
        k.Play(blocks.fourCards + 4 * (blocks.fourCount - 1), 4);
        return;
      }
    }
    if (outSeat == partner) {
      // The robot passes on the partner's turn when the partner's hand is blocks, or when removing
      // one of its lines leaves blocks.
      if (k.BlockHand(tb.hand[partner], tb.count[partner])) return;
      k.Leads(tb.hand[partner], tb.count[partner], partnerLeads);
      for (int type : {CT_SINGLE_LINE, CT_DOUBLE_LINE}) {
        const OutCardTypeResult& e = partnerLeads[type];
        for (int c = 0; c < e.resultCount; ++c) {
          uint8_t rest[kMaxCards];
          const int rn = Without(tb.hand[partner], tb.count[partner], e.cardData[c],
                                 e.cardCounts[c], rest);
          if (rn >= 0 && k.BlockHand(rest, rn)) return;
        }
      }
      // If the banker can neither beat the turn with its whole hand nor answer it, the robot
      // passes when any partner lead would go out unopposed.
      if (!k.Beats(turn, turnCount, tb.hand[b], tb.count[b])) {
        k.Answers(tb.hand[b], tb.count[b], turn, turnCount, other);
        if (!HasAny(other)) {
          SafeFinishMemo memo;
          for (int type = CT_SINGLE; type <= CT_MISSILE_CARD; ++type) {
            const OutCardTypeResult& e = partnerLeads[type];
            for (int c = 0; c < e.resultCount; ++c) {
              const int cn = e.cardCounts[c];
              // The look-ahead fails at once for a play the banker beats.
              if (cn != tb.count[partner] && !g.IsUnbeatable(partner, e.cardData[c], cn)) continue;
              if (memo.Test(g, partner, e.cardData[c], cn, 1)) return;
            }
          }
        }
      }
    }
    const bool partnerBeats = k.Beats(turn, turnCount, tb.hand[partner], tb.count[partner]);
    // The seat before the banker passes whenever the partner could beat the turn. The seat after
    // passes only if the banker could not beat it too.
    if (beforeBanker ? partnerBeats
                     : partnerBeats && !k.Beats(turn, turnCount, tb.hand[b], tb.count[b]))
      return;
    if (SafeFinish(k, self, a, false)) return;

    uint8_t bs[kMaxCards];
    uint8_t bsc = 0;
    // The banker's leftover singles feed CloseToTheEnd and the low-single floor below.
    g.MinPlayCount(tb.hand[b], static_cast<uint8_t>(tb.count[b]), nullptr, 0, bs, &bsc);
    const OutCardTypeResult& same = a[t];
    if (!beforeBanker && CloseToTheEnd(t, bs, bsc, singles, sc)) return;

    Shortlist sl;
    for (int c = 0; c < same.resultCount; ++c)
      sl.Add(k.Score(same.cardData[c], same.cardCounts[c]), t, c);
    const int minScore = sl.MinScore();

    if (outSeat == partner) {
      // On the partner's turn, the robot passes when the partner can go out in one play, when it
      // has no answer, when the turn is a bomb, or, before the banker, when no answer scores under
      // 20.
      if (k.Type(tb.hand[partner], tb.count[partner]) != CT_INVALID || same.resultCount == 0 ||
          IsBombType(t) || (beforeBanker && minScore == 20))
        return;
      const int low = LowSingle(bs, bsc, 11);
      int bound = 18, pick = -1;
      for (int s = 0; s < 4; ++s) {
        if (sl.index[s] < 0) continue;
        const uint8_t* c = same.cardData[sl.index[s]];
        const int cn = same.cardCounts[sl.index[s]];
        const int score = sl.score[s];
        const int first = V(c[0]);
        // Type values of CT_THREE and up are compared by enum order. For those types, answers of 5
        // cards or fewer led by 7 or more are skipped.
        if (first >= 7 && cn <= 5 && t >= CT_THREE) continue;
        bool highKicker = false;
        for (int i = 3; i < cn; ++i) highKicker |= V(c[i]) >= 15;
        const bool kickerFails = cn > 3 && highKicker && cn != n;
        // After the banker, a single turn below 14 may be answered with a single at or above the
        // banker's low single when that improves own score, the banker's top is above the turn,
        // and the single is the lowest so far.
        if (!beforeBanker && t == CT_SINGLE && turnFirst < 14 && bsc > 0 && first >= low &&
            score < own && tb.Top(b) > turnFirst && first < bound) {
          if (!kickerFails) {
            bound = first;
            pick = s;
          }
          continue;
        }
        // A main pick needs more than 5 cards, a score at the minimum and under own + 3, and a
        // lead of at most 11, or at most 13 when it improves own score.
        const bool main =
            score < own + 3 &&
            (score <= minScore ||
             (score == minScore + 1 && (t == CT_THREE_TAKE_ONE || t == CT_THREE_TAKE_TWO))) &&
            (first <= 11 || (score < own && first <= 13)) && first < bound && n > 5;
        if (main) {
          if (kickerFails) continue;
          bound = first;
          pick = s;
        } else if (n < 5 && score < own + 4 && score <= minScore && first < bound &&
                   !(IsJoker(c[0]) && turnFirst >= 15)) {
          bound = first;
          pick = s;
        }
      }
      if (pick >= 0) {
        k.Play(same.cardData[sl.index[pick]], same.cardCounts[sl.index[pick]]);
        return;
      }
      // With more than 5 cards and no pick, the partner's turn is left alone.
      if (n > 5) return;
      int best = -1;
      // For short hands, the minimum-score answer with the lowest lead up to 14 is played.
      for (int s = 0; s < 4; ++s) {
        if (sl.index[s] < 0 || sl.score[s] >= 20 || sl.score[s] > minScore) continue;
        const int first = V(same.cardData[sl.index[s]][0]);
        if (first > 14) continue;
        if (best < 0 || first < V(same.cardData[sl.index[best]][0])) best = s;
      }
      if (best >= 0) k.Play(same.cardData[sl.index[best]], same.cardCounts[sl.index[best]]);
      return;
    }
    // Past this point only the banker's turns are answered; any other seat's turn is passed.
    if (outSeat != b) return;

    if (same.resultCount > 0 && minScore < 20) {
      const int16_t watch[1] = {b};
      if (WalkAnswers(k, sl, a, t, turn, own, 4, b, tb, watch, 1)) return;
      if (t == CT_SINGLE) {
        const int o = tb.Top(b);
        if ((turnFirst == 14 || turnFirst >= o || turnFirst < o - 1 ||
             (turnFirst == o - 1 && tb.count[b] <= 5)) &&
            LowestHighSingle(k, turnFirst))
          return;
      }
      // Before the banker, with the banker on 4 cards or fewer, the lowest-score answer is played
      // when the partner has no same-type answer.
      if (beforeBanker && tb.count[b] <= 4) {
        k.Answers(tb.hand[partner], tb.count[partner], turn, turnCount, other);
        if (other[t].resultCount == 0 && LowestScoreAnswer(k, same)) return;
      }
    }
    const int pick = LowestBomb(a);
    if (pick < 0) return;
    const uint8_t* bomb = bombAnswers.cardData[pick];
    const int bc = bombAnswers.cardCounts[pick];
    uint8_t rest[kMaxCards];
    const int rn = Without(h, n, bomb, bc, rest);
    const int restTop = rn > 0 ? V(rest[0]) : 0;
    const int score = k.Score(bomb, bc);
    const int bankerType = k.Type(tb.hand[b], tb.count[b]);
    // The lowest bomb is played when either of the following holds. Neither farmer has played and
    // the banker could go out. Or one of the banker's own bomb rules holds, here measured against
    // the banker's top card.
    const bool play =
        (tb.count[tb.before] == 17 && tb.count[tb.after] == 17 && bankerType != CT_INVALID) ||
        (rn > 0 && k.Type(rest, rn) != CT_INVALID) || (score == 0 && restTop > tb.Top(b)) ||
        (bankerType >= CT_SINGLE && bankerType <= CT_THREE_TAKE_TWO && tb.Top(b) < 15 &&
         score < 2 && restTop >= tb.Top(b)) ||
        (rn >= 1 && rn <= 4 && restTop != V(bomb[0]) && restTop > tb.Top(b) && restTop >= 15) ||
        (tb.count[b] == 1 && k.BlockHand(rest, rn));
    if (play) k.Play(bomb, bc);
  }

  // The seat after the banker, with the banker near its end: answer with the turn's type, then
  // spend singles against the banker's low leftover singles. True when it played.
  bool CloseToTheEnd(int t, const uint8_t* bs, int bsc, const uint8_t* singles, int sc) {
    const int16_t b = tb.banker;
    const int turnFirst = V(turn[0]);
    const OutCardTypeResult& same = a[t];
    // These rules apply when the banker has 5 cards or fewer, a same-type answer exists, and the
    // turn is not a bomb.
    if (tb.count[b] <= 5 && same.resultCount > 0 && t != CT_BOMB_CARD) {
      bool applies = outSeat == b;
      int bankerFirst = 0;
      // The banker's leads are searched when the banker played or the turn is below 10.
      // bankerFirst is the leading card of the banker's first lead of this type, and stays 0 when
      // there is none.
      if (outSeat == b || turnFirst < 10) {
        k.Leads(tb.hand[b], tb.count[b], other);
        if (other[t].resultCount > 0) bankerFirst = V(other[t].cardData[0][0]);
        applies = applies || other[t].resultCount > 0;
      }
      if (applies) {
        // Answers are listed highest first. When even the highest is below the banker's lead, a
        // single turn gets that highest answer; other types get the last one.
        if (V(same.cardData[0][0]) < bankerFirst) {
          const int c = t == CT_SINGLE ? 0 : same.resultCount - 1;
          return k.Play(same.cardData[c], same.cardCounts[c]);
        }
        int best = 0;
        int bestScore = k.Score(same.cardData[0], same.cardCounts[0]);
        // Otherwise the scan covers the answers at or above the banker's lead. The lowest score
        // wins, with ties going to the later answer.
        for (int c = 1; c < same.resultCount && V(same.cardData[c][0]) >= bankerFirst; ++c) {
          const int s = k.Score(same.cardData[c], same.cardCounts[c]);
          if (s <= bestScore) {
            best = c;
            bestScore = s;
          }
        }
        return k.Play(same.cardData[best], same.cardCounts[best]);
      }
    }
    // Example: banker singles valued 12, 8, 5. Since 8 ≤ 10, the lowest own single above the turn
    // that is at least 8 and at most 15 is played. If there is none, the floor drops to 5.
    if (t == CT_SINGLE && same.resultCount > 0 && sc > 0 && bsc > 0 && V(bs[bsc - 1]) <= 10) {
      auto lowestAtLeast = [&](int floor) {
        for (int i = sc - 1; i >= 0; --i) {
          const int v = V(singles[i]);
          if (v > turnFirst && v >= floor && v <= 15) return i;
        }
        return -1;
      };
      int i = -1;
      if (bsc >= 2 && V(bs[bsc - 2]) <= 10) i = lowestAtLeast(V(bs[bsc - 2]));
      if (i < 0) i = lowestAtLeast(V(bs[bsc - 1]));
      if (i >= 0) return k.Play(singles + i, 1);
    }
    return false;
  }
};

}  // namespace

void CDouDiZhuGameLogic::BeforeBankerFollow(const uint8_t* hand, uint8_t count, int16_t outSeat,
                                            const uint8_t* turn, uint8_t turnCount,
                                            uint8_t* result) {
  std::memset(result, 0, kPlayBufferSize);
  if (count == 0 || turnCount == 0 || !IsValidSeat(m_wBankerUser) || !IsValidSeat(outSeat)) return;
  const Kit k{*this, hand, count, result};
  const Table tb = ReadTable(*this);
  // The seat before the banker passes itself as self, the after seat as partner, and true as the
  // flag. Tables 0, 1 and 2 become the answers, the partner's leads and the shared table.
  FarmerFollow f{*this, k, tb, tb.before, tb.after, outSeat, turn, turnCount, true,
                 RobotTable(0), RobotTable(1), RobotTable(2)};
  f.Run();
}

void CDouDiZhuGameLogic::AfterBankerFollow(const uint8_t* hand, uint8_t count, int16_t outSeat,
                                           const uint8_t* turn, uint8_t turnCount,
                                           uint8_t* result) {
  std::memset(result, 0, kPlayBufferSize);
  if (count == 0 || turnCount == 0 || !IsValidSeat(m_wBankerUser) || !IsValidSeat(outSeat)) return;
  const Kit k{*this, hand, count, result};
  const Table tb = ReadTable(*this);
  // The seat after the banker passes the mirror roles with the flag false, and lends the same
  // three tables.
  FarmerFollow f{*this, k, tb, tb.after, tb.before, outSeat, turn, turnCount, false,
                 RobotTable(0), RobotTable(1), RobotTable(2)};
  f.Run();
}

}  // namespace GAME_LOGIC_DOUDIZHU
