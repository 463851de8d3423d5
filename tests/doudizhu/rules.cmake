cc_test(test_ddz_rules
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_rules_types.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_rules_search.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_rules_plain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_rules_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_rules_lookahead.cpp
  LIBS ddz_rules ddz_dealer)
