# Lai Zi Dou Di Zhu rules and play search.
cc_library(laizi_rules
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/LaiZiGameLogic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LaiZiGameLogicScan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LaiZiGameLogicSearch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LaiZiGameLogicSearchDirect.cpp
  LIBS ddz_rules card_common)
