# The binder's call overhead against a hand-written native.
cc_bench(binder_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/binder_bench.cpp LIBS scripthost engine_bindings)
