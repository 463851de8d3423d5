# 1 KiB echo round trips against a WebSocket echo server in plain C (its own process, built with
# the benchmarks): the script class WebSocket, and a plain C client on bare sockets (the floor).
pkg_check_modules(CC_BENCH_CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
add_executable(ws_echo_server ${CMAKE_CURRENT_LIST_DIR}/ws_echo_server.c)
set_target_properties(ws_echo_server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(ws_echo_server PRIVATE PkgConfig::CC_BENCH_CRYPTO cc_warnings)
cc_bench(websocket_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/websocket_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/ws_raw_client.c
  LIBS websocket_bindings scripthost)
add_dependencies(websocket_bench ws_echo_server busy_core)
target_compile_definitions(websocket_bench PRIVATE CC_WS_ECHO_SERVER="$<TARGET_FILE:ws_echo_server>"
  CC_BENCH_BUSY_CORE="$<TARGET_FILE:busy_core>")
