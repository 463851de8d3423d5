# The engine's worker pool: real threads, the real scheduler, joins at restart and at exit.
cc_test(test_worker_pool
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_worker_pool.cpp
  LIBS platform_engine)
