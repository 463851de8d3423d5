# An evening of play through the real client: resident memory and CPU each minute, and the growth.
cc_bench(long_play_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/long_play_bench.cpp)
target_include_directories(long_play_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_BINARY_DIR}/generated)
add_dependencies(long_play_bench cardclient)
