# Dou Di Zhu controlled dealer.
cc_library(ddz_dealer SOURCES ${CMAKE_CURRENT_LIST_DIR}/DouDiZhuCardDealer.cpp LIBS card_common)
