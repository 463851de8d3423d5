# How long work handed to the engine thread waits before the run loop runs it.
cc_bench(engine_loop_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_loop_bench.cpp
  LIBS platform_engine)
