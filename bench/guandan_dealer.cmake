cc_bench(guandan_dealer_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/guandan_dealer_bench.cpp
  LIBS guandan_dealer)
