# The run loop with work handed to the engine thread from other threads and from the HTTP
# client's poll (no window).
cc_test(test_engine_loop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_loop.cpp
  LIBS platform_engine platform_http)
