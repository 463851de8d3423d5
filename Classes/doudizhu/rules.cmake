# Dou Di Zhu rules: typing, comparison, dealing, stored table state, play search, look-ahead,
# plain search and bid.
cc_library(ddz_rules
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DouDiZhuGameLogic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DouDiZhuSearch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DouDiZhuLookAhead.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DouDiZhuPlainSearch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DouDiZhuRobot.cpp
  LIBS card_common)
