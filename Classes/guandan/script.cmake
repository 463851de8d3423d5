# Script class JSBUtil4GuanDan over the Guan Dan rules, dealer and robot.
cc_library(guandan_bindings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/JSBUtil4GuanDan.cpp
  LIBS card_script_args guandan_rules guandan_dealer guandan_robot scripthost)
