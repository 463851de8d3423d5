// Shared set-up for the Guan Dan robot tests: a robot wired to a game logic
// at a chosen level, and plays read back as card lists.
#pragma once

#include <algorithm>
#include <string>

#include "Classes/guandan/GuanDanGameLogic.h"
#include "Classes/guandan/GuanDanRobotAI.h"
#include "tests/guandan/test_logic_util.h"

namespace gdtest {

inline Cards ResultCards(const OutCardResult& r) {
  return Cards(r.cards, r.cards + std::min<int>(r.count, kGuanDanMaxCards));
}

// Order-free comparison of plays.
inline Cards Bag(Cards cards) {
  std::sort(cards.begin(), cards.end());
  return cards;
}

inline std::string Show(const Cards& cards) {
  static const std::string kFaces = "A23456789TJQK";
  std::string s;
  for (uint8_t c : cards) {
    if (!s.empty()) s += ' ';
    if (c == 0x4E) {
      s += "SJ";
    } else if (c == 0x4F) {
      s += "BJ";
    } else if ((c & 0x0F) >= 1 && (c & 0x0F) <= 13) {
      s += kFaces[(c & 0x0F) - 1];
      s += static_cast<char>('0' + (c >> 4));
    } else {
      s += "??";
    }
  }
  return s;
}

struct RobotSetup {
  explicit RobotSetup(uint8_t level = 2) {
    logic.SetMainValue(level);
    robot.SetGameLogic(&logic);
  }
  CGuanDanGameLogic logic;
  CGuanDanRobotAI robot;
};

}  // namespace gdtest
