// The plain lowest-sufficient search the scripts call, and the robot's bid.
#include <cstring>

#include "Classes/doudizhu/DouDiZhuGameLogic.h"

namespace GAME_LOGIC_DOUDIZHU {

namespace {

// Maps a card to the value that every comparison in this file uses; the code treats 14 as the ace,
// 15 as the two, and 16 and 17 as the small and big joker.
inline uint8_t Logic(uint8_t card) { return cards::StandardLogicValue(card); }

bool ValidList(const uint8_t* list, int count) {
  return cards::AreValidCards(list, count, kMaxCards);
}

// Fills a result buffer: the card count goes in byte 0 and the cards follow from byte 1, so a
// buffer that stays zero reads as no play.
void Write(uint8_t* result, const uint8_t* play, int n) {
  result[0] = static_cast<uint8_t>(n);
  std::memcpy(result + 1, play, n);
}

}  // namespace

// Finds the lowest play from `hand` that answers `turn`. The hand is first sorted with values
// falling, so lower values sit at higher indexes and each scan moves from the end toward the
// front. It tries the turn's own type, then the lowest bomb, then the rocket.
bool CDouDiZhuGameLogic::SearchOutCard(const uint8_t* hand, uint8_t n, const uint8_t* turn,
                                       uint8_t m, uint8_t* result) const {
  if (result == nullptr) return false;
  std::memset(result, 0, kPlayBufferSize);
  // An empty hand has no lowest card to lead and nothing to answer with.
  if (n == 0 || !ValidList(hand, n) || !ValidList(turn, m)) return false;
  uint8_t h[kMaxCards];
  std::memcpy(h, hand, n);
  SortCards(h, n);
  const uint8_t T = TypeOf(turn, m);
  const uint8_t v = m > 0 ? Logic(turn[0]) : 0;
  uint8_t play[kMaxCards];

  // A turn with no type gets a lead instead. The last card of the sorted hand is the lowest value,
  // and every card of that value is played, so a hand ending in 3 3 leads the pair.
  if (T == CT_INVALID) {  // lead the lowest value, all of its cards
    const uint8_t u = Logic(h[n - 1]);
    int k = 0;
    while (k < n && Logic(h[n - 1 - k]) == u) {
      play[k] = h[n - 1 - k];
      ++k;
    }
    Write(result, play, k);
    return true;
  }

  switch (T) {
    case CT_SINGLE:
    case CT_DOUBLE:
    case CT_THREE: {
      CardAnalyseResult r;
      AnalyseBlocks(h, n, r);
      // Smaller blocks are tried first so that larger ones stay whole. Against a single 7, with
      // singles K and 5 and a pair of 9s, the 5 is too low and the K is played, so the pair is not
      // broken.
      if (m < 2)
        for (int i = r.singleCount - 1; i >= 0; --i)
          if (Logic(r.singleCards[i]) > v) {
            Write(result, r.singleCards + i, 1);
            return true;
          }
      if (m < 3)
        for (int i = r.pairCount - 1; i >= 0; --i)
          if (Logic(r.pairCards[2 * i]) > v) {
            Write(result, r.pairCards + 2 * i, m);
            return true;
          }
      if (m < 4)
        for (int i = r.threeCount - 1; i >= 0; --i)
          if (Logic(r.threeCards[3 * i]) > v) {
            Write(result, r.threeCards + 3 * i, m);
            return true;
          }
      break;
    }
    case CT_SINGLE_LINE:
    case CT_DOUBLE_LINE: {
      if (m > n) break;
      const int g = T == CT_SINGLE_LINE ? 1 : 2;
      // `pos` is the highest card of a candidate line and moves toward higher values. The inner
      // loop then collects `g` cards of each value t, t-1, … and skips extra copies of a value it
      // has already taken. With a hand of 9 9 8 7 6 5 against a line topped by 8, it yields 9 8 7
      // 6 5.
      for (int pos = n - m; pos >= 0; --pos) {
        const int t = Logic(h[pos]);
        // The search stops once the top value reaches the two or a joker, because a line in this
        // code never includes them.
        if (t > 14) break;
        if (t <= v) continue;
        int taken = 0;
        int k = 0;
        for (int i = pos; i + g - 1 < n && taken < m;) {
          const int want = t - k;
          const int here = Logic(h[i]);
          if (here > want) {
            ++i;  // more cards of a value already taken
          } else if (here == want && (g == 1 || Logic(h[i + 1]) == want)) {
            std::memcpy(play + taken, h + i, g);
            taken += g;
            i += g;
            ++k;
          } else {
            // A missing value breaks the run, so this top is given up.
            break;
          }
        }
        if (taken == m) {
          Write(result, play, m);
          return true;
        }
      }
      break;
    }
    case CT_THREE_LINE:
    case CT_THREE_TAKE_ONE:
    case CT_THREE_TAKE_TWO: {
      int q = 0;
      // `q` is the value of the first run of three equal values found in the turn; the threes to
      // answer with must be higher than it.
      for (int i = 0; i + 2 < m; ++i)
        if (Logic(turn[i]) == Logic(turn[i + 1]) && Logic(turn[i]) == Logic(turn[i + 2])) {
          q = Logic(turn[i]);
          break;
        }
      // `w` is the number of threes: a line of threes takes 3 cards per three, three-with-one
      // takes 4 and three-with-two takes 5.
      const int w = T == CT_THREE_LINE ? m / 3 : T == CT_THREE_TAKE_ONE ? m / 4 : m / 5;
      if (w < 1 || 3 * w > n) break;  // a hand shorter than the threes has no top to try
      for (int pos = n - 3 * w; pos >= 0; --pos) {
        const int t = Logic(h[pos]);
        // A lone three may be of twos, but a run of two or more threes stops before the two.
        if (w > 1 && t > 14) break;
        if (t <= q) continue;
        int taken = 0;
        int k = 0;
        for (int i = pos; i + 2 < n && taken < 3 * w;) {
          const int want = t - k;
          const int here = Logic(h[i]);
          if (here > want) {
            ++i;
          } else if (here == want && Logic(h[i + 1]) == want && Logic(h[i + 2]) == want) {
            std::memcpy(play + taken, h + i, 3);
            taken += 3;
            i += 3;
            ++k;
          } else {
            break;
          }
        }
        if (taken != 3 * w) continue;
        if (T == CT_THREE_LINE) {
          Write(result, play, taken);
          return true;
        }
        uint8_t left[kMaxCards];
        std::memcpy(left, h, n);
        cards::RemoveCards(play, taken, left, n, kMaxCards);
        CardAnalyseResult r;
        AnalyseBlocks(left, static_cast<uint8_t>(n - taken), r);
        int at = taken;
        // Single kickers are taken one card at a time, lowest first, and pairs, threes and fours
        // are broken only when there are not enough singles. Double kickers are two cards each,
        // taken from pairs, then threes, then fours.
        if (T == CT_THREE_TAKE_ONE) {
          for (int i = r.singleCount - 1; i >= 0 && at < m; --i) play[at++] = r.singleCards[i];
          for (int i = 2 * r.pairCount - 1; i >= 0 && at < m; --i) play[at++] = r.pairCards[i];
          for (int i = 3 * r.threeCount - 1; i >= 0 && at < m; --i) play[at++] = r.threeCards[i];
          for (int i = 4 * r.fourCount - 1; i >= 0 && at < m; --i) play[at++] = r.fourCards[i];
        } else {
          for (int i = r.pairCount - 1; i >= 0 && at < m; --i) {
            play[at++] = r.pairCards[2 * i];
            play[at++] = r.pairCards[2 * i + 1];
          }
          for (int i = r.threeCount - 1; i >= 0 && at < m; --i) {
            play[at++] = r.threeCards[3 * i];
            play[at++] = r.threeCards[3 * i + 1];
          }
          for (int i = r.fourCount - 1; i >= 0 && at < m; --i) {
            play[at++] = r.fourCards[4 * i];
            play[at++] = r.fourCards[4 * i + 1];
          }
        }
        if (at != m) continue;
        // Kickers taken from the rest of a four would make the play a four with cards, which
        // does not answer the turn: such a top fails like one without kickers.
        uint8_t sorted[kMaxCards];
        std::memcpy(sorted, play, m);
        SortCards(sorted, m);
        if (!Beats(turn, m, sorted, m)) continue;
        Write(result, play, m);
        return true;
      }
      break;
    }
    default:
      break;
  }

  // This step is reached when no play of the turn's type was found. Any four of a kind answers a
  // non-bomb turn, since `b` is 0; against a bomb the four must be of a higher value.
  if (T != CT_MISSILE_CARD && n > 3) {
    const int b = T == CT_BOMB_CARD ? v : 0;
    for (int pos = n - 4; pos >= 0; --pos) {
      const int here = Logic(h[pos]);
      if (here > b && Logic(h[pos + 1]) == here && Logic(h[pos + 2]) == here &&
          Logic(h[pos + 3]) == here) {
        Write(result, h + pos, 4);
        return true;
      }
    }
  }
  // Sorting puts the jokers first, so the big joker followed by the small joker at the front of
  // the hand makes the rocket.
  if (n > 1 && h[0] == cards::kBigJoker && h[1] == cards::kSmallJoker) {
    Write(result, h, 2);
    return true;
  }
  return false;
}

// Gives the robot's bid from 0 to 3, and returns 0 for a bid at or above the current `score`.
// `big` counts the leading twos and jokers of the land-score cards. The hand counts as strong when
// the seat holds a bomb, a triple or a line, or when those cards go out in 4 plays or fewer. For
// example, a strong hand with big 3 and score 1 returns 2.
uint8_t CDouDiZhuGameLogic::LandScore(int16_t seat, uint8_t score) const {
  if (!IsValidSeat(seat)) return 0;
  int big = 0;
  while (big < kMaxCards && Logic(m_cbLandScoreCardData[big]) >= 15 &&
         cards::IsValidCard(m_cbLandScoreCardData[big]))
    ++big;
  const uint8_t* hand = m_cbAllCardData[seat];
  const uint8_t count = m_cbUserCardCount[seat];
  uint8_t out[kMaxCards];
  uint8_t b = 0, t = 0, l = 0;
  CollectBombs(hand, count, out, b);
  CollectTriples(hand, count, out, t);
  GetAllLineCard(hand, count, out, l);
  const uint8_t left = MinPlayCount(m_cbLandScoreCardData, kMaxCards, nullptr, 0);
  const bool strong = b > 0 || t > 0 || l > 0 || left <= 4;
  if (big >= 4) {
    if (strong) return 3;
    if (score <= 1) return 2;
  }
  if (big < 2) return 0;
  if (strong) return score <= 1 ? 2 : 0;
  return score == 0 ? 1 : 0;
}

// Looks for a four of a kind made from both lists together: it is the lowest value above
// `minimum`, and at least 3, that both lists hold in all four colours between them.
bool CDouDiZhuGameLogic::SearchSplitBomb(const uint8_t* first, uint8_t firstCount,
                                         const uint8_t* second, uint8_t secondCount, uint8_t* out,
                                         uint8_t& outCount, uint8_t minimum) const {
  outCount = 0;
  if (out == nullptr || !ValidList(first, firstCount) || !ValidList(second, secondCount))
    return false;
  if (firstCount < 4) return false;
  bool held[4][15] = {};
  auto count = [&](const uint8_t* list, int n) {
    for (int i = 0; i < n; ++i) {
      const int v = Logic(list[i]);
      // The colour index is the card's high nibble. Twos and jokers are never recorded, so no four
      // of them is ever returned.
      if (v < 15) held[cards::CardColor(list[i]) >> 4][v] = true;
    }
  };
  count(first, firstCount);
  count(second, secondCount);
  for (int v = minimum + 1 < 3 ? 3 : minimum + 1; v <= 14; ++v) {
    if (!(held[0][v] && held[1][v] && held[2][v] && held[3][v])) continue;
    const int face = v == 14 ? 1 : v;
    // Each card is rebuilt as colour × 16 + face, with the ace's face written as 1.
    for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>(c * 16 + face);
    outCount = 4;
    return true;
  }
  return false;
}

// Answers `turn` with cards pooled from two lists. A single may come only from `second`, a pair
// from either list, and any longer play is rebuilt from counts per value and colour. When no play
// of the turn's type is found, a four split across the lists is offered.
void CDouDiZhuGameLogic::SearchOutCardFromTwoLists(const uint8_t* first, uint8_t firstCount,
                                                   const uint8_t* second, uint8_t secondCount,
                                                   const uint8_t* turn, uint8_t turnCount,
                                                   uint8_t* result) const {
  if (result == nullptr) return;
  std::memset(result, 0, kPlayBufferSize);
  if (turnCount == 0 || !ValidList(first, firstCount) || !ValidList(second, secondCount) ||
      !ValidList(turn, turnCount) || firstCount + secondCount > kMaxCards)
    return;
  const uint8_t T = TypeOf(turn, turnCount);
  if (T < CT_SINGLE || T > CT_THREE_TAKE_TWO) return;
  auto fallback = [&] {
    uint8_t four[4];
    uint8_t fc = 0;
    if (SearchSplitBomb(first, firstCount, second, secondCount, four, fc, 0)) Write(result, four, 4);
  };
  uint8_t both[kMaxCards];
  std::memcpy(both, first, firstCount);
  std::memcpy(both + firstCount, second, secondCount);
  const int bn = firstCount + secondCount;
  SortCards(both, bn);
  const int tv = Logic(turn[0]);

  if (T == CT_SINGLE) {
    uint8_t s[kMaxCards];
    std::memcpy(s, second, secondCount);
    SortCards(s, secondCount);
    for (int i = secondCount - 1; i >= 0; --i)
      if (Logic(s[i]) > tv) {
        Write(result, s + i, 1);
        return;
      }
    fallback();
    return;
  }
  if (T == CT_DOUBLE) {
    // A pair needs at least two cards in `first`. Without them the function returns here, without
    // even offering a split four.
    if (firstCount < 2) return;
    for (int i = bn - 2; i >= 0; --i)
      if (Logic(both[i]) > tv && Logic(both[i + 1]) == Logic(both[i])) {
        Write(result, both + i, 2);
        return;
      }
    fallback();
    return;
  }
  if (firstCount < turnCount) {
    fallback();
    return;
  }
  // Counted cards per logic value and colour; cards are rebuilt colour 0 to 3.
  int held[18][5] = {};
  int per[18] = {};
  for (int i = 0; i < bn; ++i) {
    const int v = Logic(both[i]);
    ++held[v][cards::CardColor(both[i]) >> 4];
    ++per[v];
  }
  uint8_t ts[kMaxCards];
  std::memcpy(ts, turn, turnCount);
  SortCards(ts, turnCount);
  CardAnalyseResult tr;
  AnalyseBlocks(ts, turnCount, tr);
  int need = 3, len = 1, low = 0;
  switch (T) {
    case CT_THREE: need = 3; len = 1; low = Logic(ts[0]); break;
    case CT_SINGLE_LINE: need = 1; len = turnCount; low = Logic(ts[turnCount - 1]); break;
    case CT_DOUBLE_LINE: need = 2; len = turnCount / 2; low = Logic(ts[turnCount - 1]); break;
    default:
      need = 3;
      len = tr.threeCount;
      // For a line of threes and for three-with-kickers, `low` is the value of the lowest three in
      // the turn, and `len` is the number of threes.
      low = Logic(tr.threeCards[3 * (tr.threeCount - 1)]);
      break;
  }
  // A single three may be of twos (value 15); a run of more than one stops at the ace.
  const int top = (len == 1) ? 15 : 14;
  auto take = [&](int v, int k, uint8_t* out) {
    int o = 0;
    for (int c = 0; c < 4 && o < k; ++c)
      while (held[v][c] > 0 && o < k) {
        --held[v][c];
        --per[v];
        const int face = v == 14 ? 1 : v == 15 ? 2 : v;
        out[o++] = static_cast<uint8_t>(c * 16 + face);
      }
    return o;
  };
  // The lowest run above the turn that has `need` cards of every value wins. The run is written
  // from its highest value down, to match the falling order used elsewhere.
  for (int start = low + 1; start + len - 1 <= top; ++start) {
    bool ok = true;
    for (int v = start; v < start + len && ok; ++v) ok = per[v] >= need;
    if (!ok) continue;
    uint8_t play[kMaxCards];
    int at = 0;
    for (int v = start + len - 1; v >= start; --v) at += take(v, need, play + at);
    if (T == CT_THREE_TAKE_ONE || T == CT_THREE_TAKE_TWO) {
      const int k = T == CT_THREE_TAKE_ONE ? 1 : 2;
      // Kicker values are taken from lowest up and skip the run itself. A joker is used only as a
      // single kicker, and only one pair is taken per value. A single kicker may take several
      // cards of one value while cards remain and more are needed.
      for (int v = 3; v <= 17 && at < turnCount; ++v) {
        if (v >= start && v < start + len) continue;
        while (per[v] >= k && at < turnCount) {
          if (v >= 16) {  // jokers: colour 4
            if (k != 1) break;
            --per[v];
            held[v][4] = 0;
            play[at++] = v == 16 ? cards::kSmallJoker : cards::kBigJoker;
          } else {
            at += take(v, k, play + at);
            if (k == 2) break;  // one pair per value
          }
        }
      }
      // When the kickers run short, a higher run would not find more of them, so the search ends
      // here and falls back to the split four.
      if (at != turnCount) break;
    }
    Write(result, play, at);
    return;
  }
  fallback();
}

}  // namespace GAME_LOGIC_DOUDIZHU
