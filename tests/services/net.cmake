cc_test(test_net_channels SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_net_channels.cpp LIBS net_channels)

# The adapter test reads the address from inside a network namespace through this probe.
add_executable(net_probe ${CMAKE_CURRENT_LIST_DIR}/net_probe.cpp)
set_target_properties(net_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(net_probe PRIVATE platform_os cc_warnings)
cc_test(test_net_info SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_net_info.cpp LIBS platform_os)
add_dependencies(test_net_info net_probe)
target_compile_definitions(test_net_info PRIVATE NET_PROBE_PATH="$<TARGET_FILE:net_probe>")
