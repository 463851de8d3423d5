# Physics step cost from script against the same scene on bare libchipmunk, quiet and beside one
# spinning process per core.
cc_bench(chipmunk_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/chipmunk_bench.cpp LIBS scripthost chipmunk_bindings)
add_dependencies(chipmunk_bench busy_core)
target_compile_definitions(chipmunk_bench PRIVATE CC_BENCH_BUSY_CORE="$<TARGET_FILE:busy_core>")
