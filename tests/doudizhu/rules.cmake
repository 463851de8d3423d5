cc_test(test_ddz_rules
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_rules_types.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_rules_search.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_rules_plain.cpp
  LIBS ddz_rules)
