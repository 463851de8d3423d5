# The skeleton runtime stand-in: reading descriptions, posing, and tracks with queues and mixes.
cc_test(test_spine_runtime
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_spine_runtime.cpp
  LIBS platform_spine)
