# Guan Dan controlled dealer: planted straight flushes and bombs, the rest shuffled, hands ranked.
cc_library(guandan_dealer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GuanDanCardDealer.cpp
  LIBS guandan_rules card_common)
