cc_bench(guandan_robot_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/guandan_robot_bench.cpp LIBS guandan_robot)
