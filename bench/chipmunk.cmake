cc_bench(chipmunk_bench SOURCES chipmunk_bench.cpp LIBS scripthost chipmunk_bindings)
