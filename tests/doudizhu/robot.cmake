cc_test(test_ddz_robot
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_robot_play.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_robot_soak.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_robot_memo.cpp
  LIBS ddz_rules)
