cc_bench(kwutil_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/kwutil_bench.cpp LIBS kwutil_bindings ddz_rules scripthost)
