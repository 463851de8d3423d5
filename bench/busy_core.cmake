# The spinning process the network benchmarks start once per core for their "loaded" rows.
add_executable(busy_core ${CMAKE_CURRENT_LIST_DIR}/busy_core.c)
set_target_properties(busy_core PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(busy_core PRIVATE cc_warnings)
