# 1 KiB echo round trips: the script class WebSocket against a C client on the same library,
# both to the Node.js echo server of the network tests.
cc_bench(websocket_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/websocket_bench.cpp LIBS websocket_bindings scripthost)
target_include_directories(websocket_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_include_directories(websocket_bench PRIVATE ${CMAKE_BINARY_DIR}/generated)
