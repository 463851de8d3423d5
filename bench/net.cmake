cc_bench(net_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_bench.cpp LIBS net_channels)
