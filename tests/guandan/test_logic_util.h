// Card notation for the Guan Dan rule tests: "K0 T3 22 SJ BJ" is the king of
// colour 0x00, the ten of colour 0x30, the two of colour 0x20 and the jokers.
#pragma once

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Classes/guandan/GuanDanGameLogic.h"

namespace gdtest {

using Cards = std::vector<uint8_t>;

inline uint8_t Card(const std::string& token) {
  if (token == "SJ") return 0x4E;
  if (token == "BJ") return 0x4F;
  static const std::string kFaces = "A23456789TJQK";
  const size_t face = kFaces.find(token.at(0));
  if (token.size() != 2 || face == std::string::npos || token[1] < '0' || token[1] > '3') {
    throw std::invalid_argument("bad card token " + token);
  }
  return static_cast<uint8_t>((face + 1) | ((token[1] - '0') << 4));
}

inline Cards Parse(const std::string& text) {
  Cards out;
  std::istringstream in(text);
  std::string token;
  while (in >> token) out.push_back(Card(token));
  return out;
}

inline Cards Sorted(const CGuanDanGameLogic& logic, const std::string& text) {
  Cards cards = Parse(text);
  logic.SortCardList(cards.data(), static_cast<uint8_t>(cards.size()), 0);
  return cards;
}

inline uint8_t N(const Cards& cards) { return static_cast<uint8_t>(cards.size()); }

}  // namespace gdtest
