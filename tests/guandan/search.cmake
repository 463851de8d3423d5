cc_test(test_search_guandan
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_search_cases.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_search_soak.cpp
  LIBS guandan_rules)
