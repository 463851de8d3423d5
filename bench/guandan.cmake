cc_bench(guandan_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/guandan_bench.cpp LIBS guandan_rules)
