cc_test(test_dealer_guandan
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_dealer_draws.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_dealer_deal.cpp
  LIBS guandan_dealer)
