cc_bench(ddz_rules_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ddz_rules_bench.cpp LIBS ddz_rules)
