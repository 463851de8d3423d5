# Lai Zi Dou Di Zhu rules and play search.
cc_bench(laizi_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/laizi_bench.cpp
  LIBS laizi_rules)
