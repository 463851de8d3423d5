cc_bench(ddz_robot_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ddz_robot_bench.cpp LIBS ddz_rules)
