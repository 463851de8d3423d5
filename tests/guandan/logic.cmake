cc_test(test_logic_guandan
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_logic_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_logic_analysis.cpp
  LIBS guandan_rules)
