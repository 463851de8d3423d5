# Guan Dan robot: lead and following play over the hand analysis.
cc_library(guandan_robot
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GuanDanRobotAI.cpp
  LIBS guandan_rules card_common)
