cc_test(ddz_dealer_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_dealer_analysis.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_dealer_trades.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_dealer_deal.cpp
  LIBS ddz_dealer)

# Shaped deals played out by the rules' plain search.
cc_test(ddz_dealer_soak_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dealer_soak.cpp
  LIBS ddz_dealer ddz_rules)
