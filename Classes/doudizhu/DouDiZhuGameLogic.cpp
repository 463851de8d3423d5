/*
 * Implements the rule side of the class: typing, comparing, sorting and removing card lists, the
 * deals, and the stored seat hands. Typing goes through TypeAndKey, which reads each card once
 * through a compile-time table and builds masks of how often each logic value occurs. A list
 * sorted highest first is typed from those masks; any other list is typed by walking its runs with
 * AnalyseValues and TypeOfBlocks. Public entries check their lists with FitsList and flag non-card
 * bytes, while TypeOf and Beats skip the checks. Deals draw from cards::Rand, and each stored hand
 * is re-sorted after every change.
 */
#include "Classes/doudizhu/DouDiZhuGameLogic.h"

#include <cstring>

#include "Classes/common/Random.h"
#include "Classes/doudizhu/DouDiZhuHeld.h"

namespace GAME_LOGIC_DOUDIZHU {

namespace {

inline uint8_t Logic(uint8_t card) { return cards::StandardLogicValue(card); }

bool ValidList(const uint8_t* list, int count, int limit = kMaxCards) {
  return cards::AreValidCards(list, count, limit);
}

// Logic values of the blocks of a sorted list (highest block first), for typing without copying.
struct BlockValues {
  // Block counts by size; each value array is filled in list order, so a list sorted highest first
  // yields each block size's values highest first.
  int four = 0, three = 0, pair = 0, single = 0;
  uint8_t fourValue[kMaxCards];
  uint8_t threeValue[kMaxCards];
  uint8_t pairValue[kMaxCards];
  uint8_t singleValue[kMaxCards];
};

// Walks runs of adjacent equal logic values, and the run length picks the array, e.g. values
// 9,9,9,6,4,4 give three=[9], single=[6], pair=[4]. Equal values that are not adjacent count as
// separate runs.
void AnalyseValues(const uint8_t* cards, int count, BlockValues& b) {
  for (int i = 0; i < count;) {
    const uint8_t v = Logic(cards[i]);
    int s = 1;
    while (i + s < count && Logic(cards[i + s]) == v) ++s;
    switch (s) {
      case 1: b.singleValue[b.single++] = v; break;
      case 2: b.pairValue[b.pair++] = v; break;
      case 3: b.threeValue[b.three++] = v; break;
      case 4: b.fourValue[b.four++] = v; break;
      default: break;  // longer runs cannot occur with one deck
    }
    i += s;
  }
}

// Values v, v-1, v-2, .. with v below the two.
bool Consecutive(const uint8_t* values, int n) {
  if (values[0] >= 15) return false;
  // Each later value must be exactly k below the first: 9,8,7 passes, while 9,8,6 fails at k=2.
  for (int k = 1; k < n; ++k)
    if (values[k] != values[0] - k) return false;
  return true;
}

}  // namespace

CDouDiZhuGameLogic::CDouDiZhuGameLogic()
    : m_cbAllCardData{},
      m_cbLandScoreCardData{},
      m_cbUserCardCount{},
      m_wBankerUser(kNoBanker),
      m_lBankerOutCardCount(0) {
  // Per the header's rule, only the thread's first object actually fills its pool.
  PrepareThreadWorkspace();
}

CDouDiZhuGameLogic::CDouDiZhuGameLogic(const CDouDiZhuGameLogic& other)
    : m_wBankerUser(other.m_wBankerUser),
      m_lBankerOutCardCount(other.m_lBankerOutCardCount) {
  std::memcpy(m_cbAllCardData, other.m_cbAllCardData, sizeof m_cbAllCardData);
  std::memcpy(m_cbLandScoreCardData, other.m_cbLandScoreCardData, sizeof m_cbLandScoreCardData);
  std::memcpy(m_cbUserCardCount, other.m_cbUserCardCount, sizeof m_cbUserCardCount);
}

CDouDiZhuGameLogic& CDouDiZhuGameLogic::operator=(const CDouDiZhuGameLogic& other) {
  if (this != &other) {
    std::memcpy(m_cbAllCardData, other.m_cbAllCardData, sizeof m_cbAllCardData);
    std::memcpy(m_cbLandScoreCardData, other.m_cbLandScoreCardData,
                sizeof m_cbLandScoreCardData);
    std::memcpy(m_cbUserCardCount, other.m_cbUserCardCount, sizeof m_cbUserCardCount);
    m_wBankerUser = other.m_wBankerUser;
    m_lBankerOutCardCount = other.m_lBankerOutCardCount;
  }
  return *this;
}

// The workspace goes back to the thread's pool with the member; the records go to its spares.
CDouDiZhuGameLogic::~CDouDiZhuGameLogic() {
  GiveBackSearchStates(m_ActiveStates);
  GiveBackSearchStates(m_StatePool);
}

// ---------------------------------------------------------------------------------------------
// Rules

bool CDouDiZhuGameLogic::AnalyseBlocks(const uint8_t* cards, uint8_t count,
                                       CardAnalyseResult& out) const {
  // Zeroed first so the counts start at 0 and a rejected list returns an empty result.
  std::memset(&out, 0, sizeof out);
  if (!ValidList(cards, count)) return false;
  for (int i = 0; i < count;) {
    const uint8_t v = Logic(cards[i]);
    if (v < 1) return false;
    int s = 1;
    while (i + s < count && Logic(cards[i + s]) == v) ++s;
    switch (s) {
      case 1: out.singleCards[out.singleCount++] = cards[i]; break;
      case 2:
        // pairCount is read before the increment, so the second pair lands at bytes 2..3.
        std::memcpy(out.pairCards + 2 * out.pairCount++, cards + i, 2);
        break;
      case 3:
        std::memcpy(out.threeCards + 3 * out.threeCount++, cards + i, 3);
        break;
      case 4:
        std::memcpy(out.fourCards + 4 * out.fourCount++, cards + i, 4);
        break;
      default: break;
    }
    i += s;
  }
  return true;
}

namespace {

// Type of a list of 3 or more cards from its blocks.
uint8_t TypeOfBlocks(int count, const BlockValues& b) {
  if (b.four > 0) {
    // Two fours in one list are never a play here.
    if (b.four != 1) return CT_INVALID;
    if (count == 4) return CT_BOMB_CARD;
    // Four with two single cards; four plus a pair leaves pair=1 and single=0, so it is invalid.
    if (b.single == 2 && count == 6) return CT_FOUR_TAKE_ONE;
    if (b.pair == 2 && count == 8) return CT_FOUR_TAKE_TWO;
    return CT_INVALID;
  }
  if (b.three > 0) {
    const int m = b.three;
    if (m == 1 && count == 3) return CT_THREE;
    if (m >= 2 && !Consecutive(b.threeValue, m)) return CT_INVALID;
    if (count == 3 * m) return CT_THREE_LINE;
    // Example: 8,8,8,7,7,7,5,4 gives m=2 with 8 and 7 consecutive and count 8 = 4*2, so
    // three-take-one.
    if (count == 4 * m) return CT_THREE_TAKE_ONE;
    if (count == 5 * m && b.pair == m) return CT_THREE_TAKE_TWO;
    return CT_INVALID;
  }
  // Three or more consecutive pairs with nothing else.
  if (b.pair >= 3) {
    if (!Consecutive(b.pairValue, b.pair)) return CT_INVALID;
    return count == 2 * b.pair ? CT_DOUBLE_LINE : CT_INVALID;
  }
  if (b.single >= 5 && b.single == count && Consecutive(b.singleValue, b.single))
    return CT_SINGLE_LINE;
  return CT_INVALID;
}

// Logic value of every byte, with kNoCard added for a byte that is no card.
constexpr uint8_t kNoCard = 0x80;
struct LogicTable {
  uint8_t v[256];
};
// Runs at compile time; TypeAndKey takes the value from the low five bits and the kNoCard bit
// marks a non-card byte.
constexpr LogicTable MakeLogicTable() {
  LogicTable t{};
  for (int b = 0; b < 256; ++b) {
    const uint8_t card = static_cast<uint8_t>(b);
    t.v[b] = static_cast<uint8_t>(cards::StandardLogicValue(card) |
                                  (cards::IsValidCard(card) ? 0 : kNoCard));
  }
  return t;
}
constexpr LogicTable kLogicTable = MakeLogicTable();

constexpr int kNotCards = -1;

// Index of the highest set bit; __builtin_clz is undefined for 0, so callers pass only nonzero
// masks.
inline int Top(uint32_t mask) { return 31 - __builtin_clz(mask); }

// A run of values v, v-1, .. as a mask of value bits, topped below the two.
inline bool ConsecutiveMask(uint32_t mask) {
  // Shifting out the trailing zeros leaves the run at bit 0, and low & (low+1) is 0 only for
  // contiguous bits. Example: bits 7,8,9 give low=0b111, and 0b111 & 0b1000 = 0 is true; bits 7,9
  // give 0b101 & 0b110 = 0b100, which is false.
  const uint32_t low = mask >> __builtin_ctz(mask);
  return Top(mask) < 15 && (low & (low + 1)) == 0;
}

// Type of a list and the value its plays of one type are compared by (the highest three for
// threes with attachments, the four for four with two, else the first card). With kCheck a byte
// that is no card gives kNotCards. A list whose values never rise (a sorted list) is typed from
// the counts of its values, whose runs are then its blocks; any other list walks its runs.
template <bool kCheck>
int TypeAndKey(const uint8_t* cards, int count, uint8_t& key) {
  key = 0;
  if (count == 0) return CT_INVALID;
  // Masks of the values held at least 1, 2, 3 and 4 times, and of those held more often.
  uint32_t c1 = 0, c2 = 0, c3 = 0, c4 = 0, over = 0;
  uint32_t rising = 0, bad = 0;
  // 0xFF is above any masked value, so the first card never counts as rising.
  uint32_t prev = 0xFF;
  for (int i = 0; i < count; ++i) {
    const uint32_t entry = kLogicTable.v[cards[i]];
    bad |= entry;
    const uint32_t v = entry & 0x1F;
    rising |= v > prev;
    prev = v;
    const uint32_t bit = uint32_t{1} << v;
    // The promotions run from the highest mask down, so the k-th copy of a value sets only c_k.
    // Three 5s set bit 5 in c1, then c2, then c3.
    over |= c4 & bit;
    c4 |= c3 & bit;
    c3 |= c2 & bit;
    c2 |= c1 & bit;
    c1 |= bit;
  }
  // Without kCheck the kNoCard bit is ignored and the value comes from the low bits only.
  if (kCheck && (bad & kNoCard)) return kNotCards;
  // Default key is the first card's value, which is the highest one in a sorted list.
  key = Logic(cards[0]);
  if (count == 1) return CT_SINGLE;
  if (count == 2) {
    // The big joker must come first, as in sorted order.
    if (cards[0] == cards::kBigJoker && cards[1] == cards::kSmallJoker) return CT_MISSILE_CARD;
    return Logic(cards[0]) == Logic(cards[1]) ? CT_DOUBLE : CT_INVALID;
  }
  // An unsorted list, or a value seen more than four times, falls back to the run walk. The key
  // then follows the block values.
  if (rising | over) {
    BlockValues b;
    AnalyseValues(cards, count, b);
    const uint8_t type = TypeOfBlocks(count, b);
    if (type == CT_THREE_TAKE_ONE || type == CT_THREE_TAKE_TWO) key = b.threeValue[0];
    if (type == CT_FOUR_TAKE_ONE || type == CT_FOUR_TAKE_TWO) key = b.fourValue[0];
    return type;
  }
  // Exact-count masks: for example, threes holds values seen exactly three times.
  const uint32_t fours = c4, threes = c3 & ~c4, pairs = c2 & ~c3, singles = c1 & ~c2;
  if (fours) {
    if (fours & (fours - 1)) return CT_INVALID;
    key = static_cast<uint8_t>(Top(fours));
    if (count == 4) {
      // A bomb keeps the first card's value, which equals Top(fours) in a sorted list.
      key = Logic(cards[0]);
      return CT_BOMB_CARD;
    }
    // Two equal leftover cards would form one pair rather than two singles, so four plus a pair is
    // rejected.
    if (count == 6 && __builtin_popcount(singles) == 2) return CT_FOUR_TAKE_ONE;
    if (count == 8 && __builtin_popcount(pairs) == 2) return CT_FOUR_TAKE_TWO;
    return CT_INVALID;
  }
  if (threes) {
    const int m = __builtin_popcount(threes);
    if (m == 1 && count == 3) return CT_THREE;
    if (m >= 2 && !ConsecutiveMask(threes)) return CT_INVALID;
    if (count == 3 * m) return CT_THREE_LINE;
    // A three line keeps the first-card key; attachments take the top three value instead.
    key = static_cast<uint8_t>(Top(threes));
    if (count == 4 * m) return CT_THREE_TAKE_ONE;
    if (count == 5 * m && __builtin_popcount(pairs) == m) return CT_THREE_TAKE_TWO;
    return CT_INVALID;
  }
  const int p = __builtin_popcount(pairs);
  if (p >= 3) return ConsecutiveMask(pairs) && count == 2 * p ? CT_DOUBLE_LINE : CT_INVALID;
  if (count >= 5 && __builtin_popcount(singles) == count && ConsecutiveMask(singles))
    return CT_SINGLE_LINE;
  return CT_INVALID;
}

// Whether `next` of type nt and key nk beats `first` of type ft and key fk.
bool Decide(int ft, uint8_t fk, int firstCount, int nt, uint8_t nk, int nextCount) {
  // Order matters: a missile beats everything, even another missile, and a bomb beats any
  // non-bomb. Otherwise type and card count must both match, so a 5-card single line never meets a
  // 6-card one. Only then do keys decide, e.g. a pair of tens (key 10) beats a pair of nines.
  if (nt == CT_INVALID) return false;
  if (nt == CT_MISSILE_CARD) return true;
  if (ft == CT_MISSILE_CARD) return false;
  if (nt == CT_BOMB_CARD && ft != CT_BOMB_CARD) return true;
  if (ft != nt || firstCount != nextCount) return false;
  return nk > fk;
}

// The list limits of every public rule: at most 20 cards, a pointer when there are any.
inline bool FitsList(const uint8_t* list, int count) {
  // A zero count is allowed with a null pointer.
  return count <= kMaxCards && (count == 0 || list != nullptr);
}

}  // namespace

uint8_t CDouDiZhuGameLogic::GetCardType(const uint8_t* cards, uint8_t count) const {
  if (!FitsList(cards, count)) return CT_INVALID;
  uint8_t key;
  const int type = TypeAndKey<true>(cards, count, key);
  // A non-card byte is reported as CT_INVALID, the same as a non-play.
  return type == kNotCards ? uint8_t{CT_INVALID} : static_cast<uint8_t>(type);
}

// Unchecked: the caller must already have validated the list. kNotCards cannot come back because
// kCheck is false.
uint8_t CDouDiZhuGameLogic::TypeOf(const uint8_t* cards, int count) const {
  uint8_t key;
  return static_cast<uint8_t>(TypeAndKey<false>(cards, count, key));
}

bool CDouDiZhuGameLogic::CompareCard(const uint8_t* first, const uint8_t* next,
                                     uint8_t firstCount, uint8_t nextCount) const {
  if (!FitsList(first, firstCount) || !FitsList(next, nextCount)) return false;
  uint8_t fk, nk;
  const int nt = TypeAndKey<true>(next, nextCount, nk);
  const int ft = TypeAndKey<true>(first, firstCount, fk);
  if (nt == kNotCards || ft == kNotCards) return false;
  return Decide(ft, fk, firstCount, nt, nk, nextCount);
}

bool CDouDiZhuGameLogic::Beats(const uint8_t* first, int firstCount, const uint8_t* next,
                               int nextCount) const {
  uint8_t fk, nk;
  const int nt = TypeAndKey<false>(next, nextCount, nk);
  // Returning early on an invalid next saves typing first; Decide would give false anyway.
  if (nt == CT_INVALID) return false;
  const int ft = TypeAndKey<false>(first, firstCount, fk);
  return Decide(ft, fk, firstCount, nt, nk, nextCount);
}

void CDouDiZhuGameLogic::SortCards(uint8_t* cards, int count) const {
  // Sorting is skipped when the list is already in standard order.
  if (!InStandardOrder(cards, count)) cards::SortCardsByOrder(cards, count, cards::kStandardOrder);
}

void CDouDiZhuGameLogic::SortCardList(uint8_t* cards, uint8_t count, uint8_t mode) const {
  if (count == 0 || !FitsList(cards, count)) return;
  // A list holding a byte that is no card stays as it is.
  if (!cards::SortValidCards(cards, count, cards::kStandardOrder) || mode != 1) return;
  CardAnalyseResult r;
  // The list was just sorted, so each block array is highest first. Example: 9,9,9,K,5,5 is
  // rewritten as 9,9,9,5,5,K.
  AnalyseBlocks(cards, count, r);
  int at = 0;
  std::memcpy(cards + at, r.fourCards, 4 * r.fourCount);
  at += 4 * r.fourCount;
  std::memcpy(cards + at, r.threeCards, 3 * r.threeCount);
  at += 3 * r.threeCount;
  std::memcpy(cards + at, r.pairCards, 2 * r.pairCount);
  at += 2 * r.pairCount;
  std::memcpy(cards + at, r.singleCards, r.singleCount);
}

bool CDouDiZhuGameLogic::RemoveCard(const uint8_t* remove, uint8_t removeCount, uint8_t* from,
                                    uint8_t fromCount) const {
  // Same removal as RemoveCardFromDeck, but limited to a 20-card hand instead of the 54-card deck.
  return cards::RemoveCards(remove, removeCount, from, fromCount, kMaxCards);
}

bool CDouDiZhuGameLogic::RemoveCardFromDeck(const uint8_t* remove, uint8_t removeCount,
                                            uint8_t* from, uint8_t fromCount) const {
  return cards::RemoveCards(remove, removeCount, from, fromCount, kDeckCount);
}

// ---------------------------------------------------------------------------------------------
// Dealing

void CDouDiZhuGameLogic::RandCardList(uint8_t* out, uint8_t count) {
  // Below 4 cards the cut arithmetic divides by zero; above 54 there is no deck to cut.
  if (out == nullptr || count < 4 || count > kDeckCount) return;
  // Every call starts from the unshuffled deck; only the seeds vary the result.
  uint8_t deck[kDeckCount];
  std::memcpy(deck, cards::kDeck, sizeof deck);
  const int n = count;
  // Example n=54: a0=9 and span=26, so each cut starts at a in 9..34. len is below n-a-1, so e
  // stays at most n-2.
  const int a0 = n / 6;
  const int span = n / 2 - 1;
  // Each pass seeds twice from its own pair of seeds above the deal's first; the first is a seed
  // word plus the deal count, which moves on past all 80.
  const uint32_t t = cards::DealSeed(kShuffleSeeds);
  uint8_t work[kDeckCount];
  for (int p = 0; p < kShufflePasses; ++p) {
    cards::Srand(t + 2u * p);
    const int a = a0 + cards::Rand() % span;
    cards::Srand(t + 2u * p + 1u);
    const int len = cards::Rand() % (n - a - 1);
    const int e = a + len;
    int w = 0;
    // The middle block [a,e) moves to the front or to the back, and the rest keep their order.
    if (cards::Rand() % 2 == 0) {  // B A C
      for (int i = a; i < e; ++i) work[w++] = deck[i];
      for (int i = 0; i < a; ++i) work[w++] = deck[i];
      for (int i = e; i < n; ++i) work[w++] = deck[i];
    } else {  // A C B
      for (int i = 0; i < a; ++i) work[w++] = deck[i];
      for (int i = e; i < n; ++i) work[w++] = deck[i];
      for (int i = a; i < e; ++i) work[w++] = deck[i];
    }
    std::memcpy(deck, work, n);
  }
  // A partial deck simply hands back its first n shuffled cards.
  if (n != kDeckCount) {
    std::memcpy(out, deck, n);
    return;
  }
  // k in 1..5 sets the chunk size: 17, 8, 5, 4 or 3. Each round gives every seat `take`
  // consecutive deck cards. When fewer than two chunks remain, the whole remainder goes in one
  // round. Example with chunk 5: left goes 17, 12, 7, so the rounds take 5, 5 and 7.
  const int k = cards::Rand() % 5 + 1;
  const int chunk = 17 / k;
  int left = 17;
  int r = 0;
  int filled = 0;
  while (left > 0) {
    const int take = (left / chunk < 2) ? left : chunk;
    for (int seat = 0; seat < 3; ++seat) {
      std::memcpy(out + seat * 17 + filled, deck + r, take);
      r += take;
    }
    filled += take;
    left -= take;
  }
  // After the three seats' 17 cards, r is 51; the last three cards go to out[51..53].
  std::memcpy(out + 51, deck + 51, 3);
}

// Draws with replacement, so repeated calls can return the same card.
uint8_t CDouDiZhuGameLogic::RandCard() { return cards::kDeck[cards::Rand() % kDeckCount]; }

namespace {

// Draw without replacement: with r left, pick rand() % r and move the last one into its place.
void DrawAll(uint8_t* pool, int poolCount, uint8_t* out, int drawCount) {
  int r = poolCount;
  // Stops when the pool is used up, leaving later out bytes unwritten.
  for (int i = 0; i < drawCount && r > 0; ++i) {
    const int at = cards::Rand() % r;
    out[i] = pool[at];
    pool[at] = pool[r - 1];
    --r;
  }
}

}  // namespace

void CDouDiZhuGameLogic::RandHighCardList(uint8_t* out) {
  if (out == nullptr) return;
  uint8_t pool[38] = {0x01, 0x02, 0x11, 0x12, 0x21, 0x22, 0x31, 0x32, 0x4E, 0x4F,
                      0x07, 0x08, 0x09, 0x17, 0x18, 0x19, 0x27, 0x28, 0x29, 0x37,
                      0x38, 0x39, 0x0A, 0x0B, 0x0C, 0x0D, 0x1A, 0x1B, 0x1C, 0x1D,
                      0x2A, 0x2B, 0x2C, 0x2D, 0x3A, 0x3B, 0x3C, 0x3D};
  // 20 distinct cards from the 38-card pool above.
  DrawAll(pool, 38, out, 20);
}

void CDouDiZhuGameLogic::DealShapedHand(uint8_t* hand, uint8_t* rest) {
  if (hand == nullptr || rest == nullptr) return;
  // A generator stuck on one value must not hang the deal: after this many draws the first
  // eligible card is taken.
  constexpr int kMaxDraws = 10000;
  // Indexed by card byte, colour*16 + value.
  bool taken[64] = {};
  int h = 0;
  // s is a low-card offset (value s+3). x and y each exclude one offset from the hand: x covers
  // values 4..6 and y covers 7..9.
  const int x = cards::Rand() % 3 + 1;
  const int y = cards::Rand() % 3 + 4;
  auto freeColours = [&](int value) {
    int n = 0;
    for (int c = 0; c < 4; ++c) n += !taken[c * 16 + value];
    return n;
  };
  auto lowOk = [&](int c, int s) {
    const int card = c * 16 + s + 3;
    // The count includes the candidate itself, so no value can give the hand a fourth copy.
    return s != x && s != y && !taken[card] && freeColours(s + 3) >= 2;
  };
  for (int draws = 0; h < 12; ++draws) {
    int c = 0, s = 0;
    if (draws < kMaxDraws) {
      c = cards::Rand() % 4;
      s = cards::Rand() % 8;
      if (!lowOk(c, s)) continue;
    } else {
      bool found = false;
      for (int ss = 0; ss < 8 && !found; ++ss)
        for (int cc = 0; cc < 4 && !found; ++cc)
          if (lowOk(cc, ss)) c = cc, s = ss, found = true;
      if (!found) break;
    }
    const int card = c * 16 + s + 3;
    taken[card] = true;
    hand[h++] = static_cast<uint8_t>(card);
  }
  uint8_t pool[37];
  int r = 0;
  for (int c = 0; c < 4; ++c)
    for (int v = 3; v <= 10; ++v)
      if (!taken[c * 16 + v]) pool[r++] = static_cast<uint8_t>(c * 16 + v);
  // 25%: the small joker joins the hand. 25%: one random two joins it. Otherwise neither does. The
  // cards not taken go to the pool.
  const int roll = cards::Rand() % 100;
  const uint8_t twos[4] = {0x02, 0x12, 0x22, 0x32};
  if (roll < 25) {
    hand[h++] = cards::kSmallJoker;
    pool[r++] = cards::kBigJoker;
    for (uint8_t two : twos) pool[r++] = two;
  } else if (roll < 50) {
    pool[r++] = cards::kSmallJoker;
    pool[r++] = cards::kBigJoker;
    const int c = cards::Rand() % 4;
    for (int i = 0; i < 4; ++i) {
      if (i == c)
        hand[h++] = twos[i];
      else
        pool[r++] = twos[i];
    }
  } else {
    pool[r++] = cards::kSmallJoker;
    pool[r++] = cards::kBigJoker;
    for (uint8_t two : twos) pool[r++] = two;
  }
  const uint8_t highValue[4] = {0x0B, 0x0C, 0x0D, 0x01};
  // Quotas per high value cap how many of each the hand gets while it fills to 17.
  const int quota[4] = {3, 3, 2, 2};
  int got[4] = {};
  auto highOk = [&](int c, int q) { return !taken[c * 16 + highValue[q]] && got[q] < quota[q]; };
  for (int draws = 0; h < 17; ++draws) {
    int c = 0, q = 0;
    if (draws < kMaxDraws) {
      c = cards::Rand() % 4;
      q = cards::Rand() % 4;
      if (!highOk(c, q)) continue;
    } else {
      bool found = false;
      for (int qq = 0; qq < 4 && !found; ++qq)
        for (int cc = 0; cc < 4 && !found; ++cc)
          if (highOk(cc, qq)) c = cc, q = qq, found = true;
      if (!found) break;
    }
    taken[c * 16 + highValue[q]] = true;
    ++got[q];
    hand[h++] = static_cast<uint8_t>(c * 16 + highValue[q]);
  }
  // With every draw met, the pool ends at 37 cards. In the joker case that is 20 low + 5 + 12
  // high; otherwise it is 20 + 6 + 11.
  for (int c = 0; c < 4; ++c)
    for (int q = 0; q < 4; ++q)
      if (!taken[c * 16 + highValue[q]] && r < 37) pool[r++] = static_cast<uint8_t>(c * 16 + highValue[q]);
  // rest receives the r pool cards in random order.
  DrawAll(pool, r, rest, r);
}

// ---------------------------------------------------------------------------------------------
// Stored table state

void CDouDiZhuGameLogic::SetUserCard(int16_t seat, const uint8_t* cards, uint8_t count) {
  // Replaces the seat's whole hand.
  if (!IsValidSeat(seat) || !ValidList(cards, count)) return;
  std::memcpy(m_cbAllCardData[seat], cards, count);
  m_cbUserCardCount[seat] = count;
  SortCards(m_cbAllCardData[seat], count);
}

void CDouDiZhuGameLogic::SetBackCard(int16_t seat, const uint8_t* cards, uint8_t count) {
  if (!IsValidSeat(seat) || !ValidList(cards, count)) return;
  const int have = m_cbUserCardCount[seat];
  // Example: a 17-card hand plus 3 back cards makes 20, which is accepted; anything beyond 20
  // leaves the state unchanged.
  if (have + count > kMaxCards) return;
  std::memcpy(m_cbAllCardData[seat] + have, cards, count);
  m_cbUserCardCount[seat] = static_cast<uint8_t>(have + count);
  SortCards(m_cbAllCardData[seat], have + count);
}

void CDouDiZhuGameLogic::SetLandScoreCardData(const uint8_t* cards, uint8_t count) {
  // Only a full 20-card list is stored.
  if (count != kMaxCards || !ValidList(cards, count)) return;
  std::memcpy(m_cbLandScoreCardData, cards, kMaxCards);
  SortCards(m_cbLandScoreCardData, kMaxCards);
}

void CDouDiZhuGameLogic::SetBanker(int16_t seat) {
  if (!IsValidSeat(seat)) return;
  m_wBankerUser = seat;
  // A new banker restarts the banker's play count.
  m_lBankerOutCardCount = 0;
}

void CDouDiZhuGameLogic::RemoveUserCardData(int16_t seat, const uint8_t* cards, uint8_t count) {
  if (!IsValidSeat(seat) || !ValidList(cards, count)) return;
  // The count drops only when RemoveCards reports success, which keeps hand and count in step.
  if (cards::RemoveCards(cards, count, m_cbAllCardData[seat], m_cbUserCardCount[seat], kMaxCards))
    m_cbUserCardCount[seat] = static_cast<uint8_t>(m_cbUserCardCount[seat] - count);
}

const uint8_t* CDouDiZhuGameLogic::GetUserCards(int16_t seat) const {
  // Points into the object's storage, so later Set or Remove calls change what it shows.
  return IsValidSeat(seat) ? m_cbAllCardData[seat] : nullptr;
}

uint8_t CDouDiZhuGameLogic::GetUserCardCount(int16_t seat) const {
  return IsValidSeat(seat) ? m_cbUserCardCount[seat] : 0;
}

}  // namespace GAME_LOGIC_DOUDIZHU
