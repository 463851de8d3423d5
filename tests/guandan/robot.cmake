cc_test(test_robot_guandan
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_robot_lead.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_robot_follow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_robot_soak.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_robot_input.cpp
  LIBS guandan_robot)
