# A frame of 500 sprites and 50 labels through the engine against bare GL drawing the same quads.
cc_bench(renderer_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_bench.cpp LIBS platform_renderer)
