cc_library(guandan_rules
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GuanDanGameLogic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GuanDanAIHelper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GuanDanSearch.cpp
  LIBS card_common)
