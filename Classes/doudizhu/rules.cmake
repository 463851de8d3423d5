# Dou Di Zhu rules: typing, comparison, dealing, stored table state, play search, look-ahead,
# plain search and bid, and the decisions' working memory pooled per thread.
cc_library(ddz_rules
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DouDiZhuGameLogic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DouDiZhuSearch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DouDiZhuLookAhead.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DouDiZhuPlainSearch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DouDiZhuRobot.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DouDiZhuWorkspace.cpp
  LIBS card_common)
