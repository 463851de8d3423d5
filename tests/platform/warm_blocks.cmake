# The stock of warm body blocks that the HTTP client and XMLHttpRequest write large bodies into.
cc_test(test_warm_blocks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_warm_blocks.cpp
  LIBS platform_http)
