# Lai Zi Dou Di Zhu rules and play search.
cc_test(test_laizi_rules
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_laizi_rules.cpp
  LIBS laizi_rules ddz_rules)
cc_test(test_laizi_search
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_laizi_search.cpp
  LIBS laizi_rules ddz_rules)
