// The reading scan behind the Lai Zi type mask, comparison and substitution.
//
// A play of c cards with n wildcards (1 <= n <= 4, n < c) is read by a scan that visits every
// reading in which each wildcard stands for a value from ace to king, many of them repeatedly
// (about 194,000 evaluations for 20 cards with four wildcards in front). The type of a reading
// (c >= 3) depends only on the multiset of values its wildcards stand for, and the scan reaches
// every such multiset, so the mask and the strongest key of each type come from one pass over the
// distinct multisets (1,820 for four wildcards). The scan itself is replayed only to find the
// first reading of a type in scan order, which decides what the substitution shows.
#pragma once

#include <cstdint>

#include "Classes/doudizhu/LaiZiGameLogic.h"

namespace GAME_LOGIC_LAIZIDOUDIZHU {
namespace laizi_detail {

enum Kind : int { kFour = 0, kThree = 1, kPair = 2, kSingle = 3 };

// Mask of the play plus, for every type, the highest logic value of each kind of block over its
// readings (0 when no reading of the type holds that kind).
struct PlaySummary {
  uint32_t mask = 0;
  uint8_t kindMax[15][4] = {};
  uint8_t key[15] = {};  // the compared kind of each type
};

void Summarize(const CLaiZiDouDiZhuGameLogic& logic, const uint8_t* cards, int count,
               PlaySummary& out);
// True when the play summarised by `next` beats the one summarised by `first`.
bool Beats(const PlaySummary& first, int firstCount, const PlaySummary& next, int nextCount);
void Enumerate(const CLaiZiDouDiZhuGameLogic& logic, const uint8_t* cards, int count, int type,
               LaiZiReadings& out);

}  // namespace laizi_detail
}  // namespace GAME_LOGIC_LAIZIDOUDIZHU
