# A frame of 500 sprites and 50 labels through the engine against bare GL drawing the same quads; the
# idle sample table against a bare loop of its draws; Chinese text every frame and in a new scene.
cc_bench(renderer_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_bench.cpp LIBS platform_renderer platform_ui)
target_compile_definitions(renderer_bench PRIVATE CC_BENCH_BUSY_CORE="$<TARGET_FILE:busy_core>")
add_dependencies(renderer_bench busy_core)
