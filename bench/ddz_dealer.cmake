cc_bench(ddz_dealer_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ddz_dealer_bench.cpp LIBS ddz_dealer)
