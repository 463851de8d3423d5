// Where the Guan Dan rules, analysis and their users draw random numbers.
#pragma once

#include <cstdlib>
#include <ctime>

namespace guandan_random {

inline int Rand() { return std::rand(); }
inline void Srand(unsigned seed) { std::srand(seed); }
inline long long NowSeconds() { return static_cast<long long>(std::time(nullptr)); }

}  // namespace guandan_random
